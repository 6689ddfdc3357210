#pragma once
// Query shapes for the collision tests.
#include "tessel/world/tpcollision.h"

inline TpIntersection intersectLine(TwV3d p, TwV3d q)
{
    TpIntersection is{};
    is.type   = kTpIntersectLine;
    is.t.line = {p, q};
    return is;
}
inline TpIntersection intersectSphere(TwV3d c, float r)
{
    TpIntersection is{};
    is.type     = kTpIntersectSphere;
    is.t.sphere = {c, r};
    return is;
}
inline TpIntersection intersectBox(TwV3d inf, TwV3d sup)
{
    TpIntersection is{};
    is.type  = kTpIntersectBox;
    is.t.box = {sup, inf};  // the box keeps sup first
    return is;
}
