/*
 * Declares an axis-aligned box held as two corners and grown point by point from a first point.
 */
#pragma once
#include <cstdint>

#include "tessel/maths/twvector.h"

struct TwBBox {
    TwV3d sup;  // maximum corner
    TwV3d inf;  // minimum corner
};
static_assert(sizeof(TwBBox) == 24);

TwBBox* TwBBoxCalculate(TwBBox* box, const TwV3d* points, int32_t count);
void    twBBoxInitialize(TwBBox* box, const TwV3d* point);
void    twBBoxAddPoint(TwBBox* box, const TwV3d* point);
