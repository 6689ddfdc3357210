/*
 * Swaps the drawer's engine slots for functions that write each call down in a PrimCall instead of
 * drawing. The constructor saves the old slots and the destructor puts them back, while the free
 * functions reach the live recorder through gRecorder. Texture sizes are answered from the
 * `textures` map, which the test fills in.
 */
#include "support/primrecord.h"

#include <cstring>

namespace {
PrimRecorder*   gRecorder;
LmifEngineSlots gPrevious;

PrimCall& add(int kind, uint32_t flags, uint32_t material, int32_t count)
{
    // The new record starts zeroed, so vertices or a rectangle that a kind does not use stay 0.
    // The reference returned holds only until the next call is added.
    gRecorder->calls.push_back({});
    PrimCall& c = gRecorder->calls.back();
    c.kind = kind, c.flags = flags, c.material = material, c.count = count;
    return c;
}

int triangles(uint32_t flags, const QtwPrimTriangle* t, int32_t count, const QMatrix*)
{
    // One record stands for the whole batch: with a count of 3, the material and vertices are
    // those of the first triangle.
    PrimCall& c = add(0, flags, t->material, count);
    for (int i = 0; i < 3; ++i)
        c.v[i] = *t->v[i];
    return 1;
}

int quads(uint32_t flags, const QtwPrimQuad* q, int32_t count, const QMatrix*)
{
    PrimCall& c = add(1, flags, q->material, count);
    for (int i = 0; i < 4; ++i)
        c.v[i] = *q->v[i];
    return 1;
}

int lines(uint32_t flags, const QtwPrimLine* l, int32_t count, const QMatrix*)
{
    PrimCall& c = add(2, flags, l->material, count);
    for (int i = 0; i < 2; ++i)
        c.v[i] = *l->v[i];
    return 1;
}

void viewport(const float* r)
{
    // A null rectangle clears the viewport: kind 4, with rect left at 0.
    PrimCall& c = add(r ? 3 : 4, 0, 0, 1);
    for (int i = 0; r && i < 4; ++i)
        c.rect[i] = r[i];
}

int textureSize(uint32_t material, int32_t* w, int32_t* h)
{
    auto it = gRecorder->textures.find(material);
    // An unlisted material gives 0 and leaves *w and *h untouched.
    if (it == gRecorder->textures.end())
        return 0;
    *w = it->second.first;
    *h = it->second.second;
    return 1;
}
}  // namespace

PrimRecorder::PrimRecorder()
{
    gRecorder   = this;
    gPrevious   = gLmifEngine;
    gLmifEngine = {triangles, quads, lines, viewport, textureSize};
}

PrimRecorder::~PrimRecorder()
{
    gLmifEngine = gPrevious;
    gRecorder   = nullptr;
}

void primFreshFrame()
{
    std::memset(gLmifPrimBufferGroup, 0, sizeof gLmifPrimBufferGroup);
    std::memset(gLmifPrim3DBufferGroup, 0, sizeof gLmifPrim3DBufferGroup);
    gStripScale0   = 640.0f;
    gLmifScreenH   = 480.0f;
    gLmifPrimStart = gLmifPrimBufferGroup + 12;
    lmifBegin();
}
