/*
 * Lets an atomic switch between up to ten geometries each time it is rendered. The atomic carries
 * one pointer to a TpLodAtomicData. While that data is hooked, tpLodAtomicRender stands in the
 * atomic's renderCallBack, asks the selector for a level, sets that level's geometry and hands
 * over to the saved callback. lodRead and atomicCopy create the data from a free list made in
 * moduleOpen, and a filled level holds its own geometry reference. TpLODAtomicPluginAttach has to
 * run first, since it yields the slot offset.
 */
#include "tessel/geometry/tplodatomic.h"

#include "tessel/camera/twcamera.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"
#include "tessel/geometry/tpchunk.h"
#include "tessel/geometry/tpgeometry.h"

namespace {
constexpr int32_t  kPluginId   = 0x112;
constexpr uint32_t kRecordSize = 64;

int32_t     gOffset = -1;
TwFreeList* gDataList;
TwCamera*   gCamera;

TpLodAtomicData*& slot(void* atomic, int32_t offset)
{
    // The plugin's share of an atomic is just this pointer; null means the atomic has no level
    // data.
    return *reinterpret_cast<TpLodAtomicData**>(static_cast<char*>(atomic) + offset);
}

void bump(TpAtomic* a) { a->changeCounter = uint8_t(a->changeCounter + 1); }

void setDefaults(TpLodAtomicData* d)
{
    *d         = {};
    d->range   = -1.0f;
    d->factor  = -1.0f;
    d->current = -1;
}

TpLodAtomicData* createData()
{
    if (!gDataList) return nullptr;
    TpLodAtomicData* d = static_cast<TpLodAtomicData*>(TwFreeListAlloc(gDataList));
    if (d) setDefaults(d);
    return d;
}

void hook(TpAtomic* a, TpLodAtomicData* d)
{
    // Hooking twice would save tpLodAtomicRender as its own savedRender, and rendering would then
    // call itself without end.
    if (d->hooked) return;
    d->savedRender    = a->renderCallBack;
    a->renderCallBack = tpLodAtomicRender;
    bump(a);
    d->hooked = 1;
}

void unhook(TpAtomic* a, TpLodAtomicData* d)
{
    if (!d->hooked) return;
    a->renderCallBack = d->savedRender;
    bump(a);
    d->hooked = 0;
}

void destroyData(TpAtomic* a, TpLodAtomicData* d)
{
    // Must come before setDefaults, which clears the savedRender that unhook puts back.
    unhook(a, d);
    for (TpGeometry* g : d->geometries)
        if (g) TpGeometryDestroy(g);
    setDefaults(d);
    TwFreeListFree(gDataList, d);
}

void* atomicCtor(void* a, int32_t offset, int32_t)
{
    slot(a, offset) = nullptr;
    return a;
}

void* atomicDtor(void* a, int32_t offset, int32_t)
{
    if (TpLodAtomicData* d = slot(a, offset)) destroyData(static_cast<TpAtomic*>(a), d);
    slot(a, offset) = nullptr;
    return a;
}

void* atomicCopy(void* dst, const void* src, int32_t offset, int32_t)
{
    const TpLodAtomicData* s = slot(const_cast<void*>(src), offset);
    if (!s) return dst;
    TpLodAtomicData*& d = slot(dst, offset);
    if (!d && !(d = createData())) return nullptr;
    // The target's old references go before the new ones are taken; a geometry shared with the
    // source survives because the source holds its own reference.
    for (TpGeometry* g : d->geometries)
        if (g) TpGeometryDestroy(g);
    // The hook state is copied as plain fields: hook() is not called, so the target's
    // renderCallBack and changeCounter are left alone here.
    d->hooked      = s->hooked;
    d->savedRender = s->savedRender;
    d->selector    = s->selector;
    d->range       = s->range;
    d->factor      = s->factor;
    d->current     = s->current;
    for (int32_t i = 0; i < kTpLodLevels; ++i) {
        d->geometries[i] = s->geometries[i];
        if (d->geometries[i]) TpGeometryAddRef(d->geometries[i]);
    }
    return dst;
}

void failVersion() { _twErrorRecord(kPluginId, kTwErrChunkVersion); }

// The level geometries come from inside this chunk's body: a flagged level
// whose geometry chunk the body does not hold stays empty, and nothing is
// looked for past the body.
TwStream* lodRead(TwStream* s, int32_t, void* object, int32_t offset, int32_t)
{
    TpAtomic* a    = static_cast<TpAtomic*>(object);
    uint32_t  size = 0, version = 0;
    if (!TwStreamFindChunk(s, tpchunk::kStruct, &size, &version)) return nullptr;
    if (!tpchunk::versionOk(version)) {
        failVersion();
        return nullptr;
    }
    uint8_t rec[kRecordSize];
    if (size < kRecordSize || !tpchunk::readRecord(s, size, rec, kRecordSize)) return nullptr;
    // The record is 64 bytes: six words, then ten level flags from byte 24. The first three words,
    // at 0, 4 and 8, are not read back, because selector and hook are set afresh below.
    const int32_t current = int32_t(tpchunk::u32(rec + 20));
    if (current < -1 || current >= kTpLodLevels) {
        _twErrorRecord(kTwIdCore, kTwErrBadValue);
        return nullptr;
    }
    TpLodAtomicData* d = createData();
    if (!d) return nullptr;
    d->range   = tpchunk::f32(rec + 12);
    d->factor  = tpchunk::f32(rec + 16);
    d->current = current;
    bool ok    = true;
    bool ended = false;  // the body holds no further geometry chunk
    for (int32_t i = 0; ok && i < kTpLodLevels; ++i) {
        // The current level is flagged but has no chunk of its own, as its geometry is the one the
        // atomic already has; it is filled in after the loop.
        if (!tpchunk::u32(rec + 24 + 4 * i) || i == current || ended) continue;
        uint32_t gsize = 0, gversion = 0;
        if (tpchunk::remaining(s) < tpchunk::kHeader || !TwStreamFindChunk(s, tpchunk::kGeometry, &gsize, &gversion)) {
            ended = true;
            continue;
        }
        if (!tpchunk::versionOk(gversion)) {
            failVersion();
            ok = !gsize || TwStreamSkip(s, gsize);  // the level stays empty; the next one is read in step
            continue;
        }
        tpchunk::Body body(s, gsize);
        d->geometries[i] = TpGeometryStreamRead(s);
        // close() is called even when the geometry read gave null. If close() fails after a good
        // read, the geometry is already in the table and the cleanup below releases it.
        ok               = body.close() && d->geometries[i];
    }
    if (!ok) {
        for (TpGeometry* g : d->geometries)
            if (g) TpGeometryDestroy(g);
        setDefaults(d);
        TwFreeListFree(gDataList, d);
        return nullptr;
    }
    // Needs the atomic's geometry to be set before this plugin data is read; otherwise the current
    // level stays empty.
    if (current >= 0 && a->geometry) d->geometries[current] = TpGeometryAddRef(a->geometry);
    d->selector = tpLodAtomicSelectLevel;
    // The old data goes first, so its unhook restores the original callback before hook() saves
    // it. In the other order the new data would lose its place in renderCallBack.
    if (TpLodAtomicData*& old = slot(object, offset)) destroyData(a, old);
    hook(a, d);
    slot(object, offset) = d;
    return s;
}

int32_t lodSize(const void* object, int32_t offset, int32_t)
{
    const TpLodAtomicData* d = slot(const_cast<void*>(object), offset);
    if (!d) return 0;
    // 76 is the 64-byte record plus a 12-byte chunk header. With levels 0, 1 and 2 filled, level 1
    // current, and sizes 500 and 200 for the other two, the result is 76 + 512 + 212 = 800.
    int32_t n = 76;
    for (int32_t i = 0; i < kTpLodLevels; ++i)
        if (d->geometries[i] && i != d->current) n += TpGeometryStreamGetSize(d->geometries[i]) + 12;
    return n;
}

TwStream* lodWrite(TwStream* s, int32_t, const void* object, int32_t offset, int32_t)
{
    const TpLodAtomicData* d = slot(const_cast<void*>(object), offset);
    uint8_t                rec[kRecordSize] = {};
    // Pointers are written only as 0 or 1. The selection rule must match lodSize and lodRead: the
    // current level gets a flag, but its geometry is not written.
    tpchunk::putU32(rec, uint32_t(d->hooked));
    tpchunk::putU32(rec + 4, d->savedRender ? 1 : 0);
    tpchunk::putU32(rec + 8, d->selector ? 1 : 0);
    uint32_t bits;
    __builtin_memcpy(&bits, &d->range, 4);
    tpchunk::putU32(rec + 12, bits);
    __builtin_memcpy(&bits, &d->factor, 4);
    tpchunk::putU32(rec + 16, bits);
    tpchunk::putU32(rec + 20, uint32_t(d->current));
    for (int32_t i = 0; i < kTpLodLevels; ++i) tpchunk::putU32(rec + 24 + 4 * i, d->geometries[i] ? 1 : 0);
    if (!_twStreamWriteVersionedChunkHeader(s, tpchunk::kStruct, kRecordSize, kTwLibraryVersion) ||
        !TwStreamWrite(s, rec, kRecordSize))
        return nullptr;
    for (int32_t i = 0; i < kTpLodLevels; ++i)
        if (d->geometries[i] && i != d->current && !TpGeometryStreamWrite(d->geometries[i], s)) return nullptr;
    return s;
}

void* moduleOpen(void* instance, int32_t, int32_t)
{
    gDataList = TwFreeListCreate(int32_t(sizeof(TpLodAtomicData)), 64, 0);
    return gDataList ? instance : nullptr;
}

void* moduleClose(void* instance, int32_t, int32_t)
{
    if (gDataList) TwFreeListDestroy(gDataList);
    gDataList = nullptr;
    return instance;
}
}  // namespace

int32_t TpLODAtomicPluginAttach()
{
    gCamera = nullptr;
    if (TwEngineRegisterPlugin(0, kPluginId, moduleOpen, moduleClose) < 0) return 0;
    // A negative offset also makes tpLodAtomicData return null, so rendering falls back to the
    // default callback.
    gOffset = TpAtomicRegisterPlugin(int32_t(sizeof(TpLodAtomicData*)), kPluginId, atomicCtor, atomicDtor, atomicCopy);
    if (gOffset < 0) return 0;
    TpAtomicRegisterPluginStream(kPluginId, lodRead, lodWrite, lodSize);
    return 1;
}

void TpLODAtomicSetCamera(TwCamera* camera) { gCamera = camera; }

TpLodAtomicData* tpLodAtomicData(const TpAtomic* atomic)
{
    return gOffset < 0 ? nullptr : slot(const_cast<TpAtomic*>(atomic), gOffset);
}

int32_t tpLodAtomicSelectLevel(TpAtomic* atomic, TpLodAtomicData* data)
{
    TwCamera* camera = TwCameraGetCurrentCamera();
    if (gOffset < 0 || !camera || !data) return -1;
    TwFrame* cf = TwCameraGetFrame(camera);
    TwFrame* af = TpAtomicGetFrame(atomic);
    if (!cf || !af) return -1;
    const TwMatrix* c = TwFrameGetLTM(cf);
    const TwMatrix* m = TwFrameGetLTM(af);
    // Distance along the camera's at vector, not straight-line distance: moving sideways does not
    // change the level, and points behind the camera give a negative value if factor is positive.
    const float     d = c->at.x * (m->pos.x - c->pos.x) + c->at.y * (m->pos.y - c->pos.y) + c->at.z * (m->pos.z - c->pos.z);
    const double    value = double(data->factor) * double(d);
    if (value > -1.0 && value < 1.0) return 0;
    // Truncates and caps at 9: with factor 0.1, a distance of 35 gives level 3 and 250 gives level
    // 9. Negative values give 0. A NaN fails the comparisons and ends at 9. Capping before the
    // cast keeps the integer conversion in range.
    const double level = value < 0 ? 0.0 : double(int64_t(value < 9.0 ? value : 9.0));
    return int32_t(level);
}

// A level below 0 (no selection and no current level) leaves the atomic with
// its own geometry rather than reading before the level table.
TpAtomic* tpLodAtomicRender(TpAtomic* a)
{
    TpLodAtomicData* d = tpLodAtomicData(a);
    if (!d) return tpAtomicRenderCallback(a);
    int32_t level = d->selector ? d->selector(a, d) : -1;
    // -1 from the selector means no decision, so the level drawn last is kept.
    if (level == -1) level = d->current;
    if (level > kTpLodLevels - 1) level = kTpLodLevels - 1;
    TpAtomicCallBackRender render = d->savedRender ? d->savedRender : tpAtomicRenderCallback;
    if (level < 0) return a->geometry ? render(a) : nullptr;
    // An empty level sets a null geometry and still becomes current; the atomic is then not drawn,
    // and null is returned.
    if (d->geometries[level] != a->geometry) TpAtomicSetGeometry(a, d->geometries[level], 0);
    d->current = level;
    return d->geometries[level] ? render(a) : nullptr;
}
