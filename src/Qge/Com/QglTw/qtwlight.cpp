/*
 * Manages engine lights as pooled records that each own a library light and its frame.
 * qtwLightCreate builds the light, gives it defaults and adds it to gQtwWorld; the setters convert
 * engine colours, positions, angles and lengths and pass them on. Destroying a light undoes this
 * in release and returns the record to the pool. qtwLightSystemInitialize must run before the
 * first light is created.
 */
#include "Qge/Com/QglTw/qtwlight.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwparam.h"
#include "tessel/world/tpworldobj.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"
#include "tessel/geometry/tplight.h"
#include "tessel/maths/twframe.h"

const QglLightInterface gQglLightInterface = {
    qtwLightCreate,      qtwLightDestroy,      qtwLightSetColor,     qtwLightSetFlags,
    qtwLightSetPosition, qtwLightSetDirection, qtwLightSetConeAngle, qtwLightSetRadius,
};
const QglLightInterface2 gQglLightInterface2 = {qtwLightSystemInitialize, qtwLightShutdown};

namespace {
QmemFreeList* gPool;

// Indexed by the engine's light type, so the order must stay as it is.
const int32_t kTessel[5] = {kTpLightDirectional, kTpLightAmbient, kTpLightPoint, kTpLightSpot, kTpLightSoftSpot};

TwRGBAReal real(const uint8_t* c)
{
    const float k = 0.003921568859368563f;  // 1 / 255 in single precision
    return TwRGBAReal{c[0] * k, c[1] * k, c[2] * k, c[3] * k};
}

void release(void* payload)
{
    QtwLight* r = static_cast<QtwLight*>(payload);
    // Makes a second call on the same record harmless: qtwLightDestroy calls this directly, and
    // the pool is also given it as its callback.
    if (!r->light)
        return;
    if (TpWorld* world = TpLightGetWorld(r->light))
        TpWorldRemoveLight(world, r->light);
    // The frame is fetched before it is detached, since the light no longer leads to it
    // afterwards, and detached before it is destroyed.
    TwFrame* frame = TpLightGetFrame(r->light);
    TpLightSetFrame(r->light, nullptr);
    if (frame)
        TwFrameDestroy(frame);
    TpLightDestroy(r->light);
    r->light = nullptr;
}
}  // namespace

int qtwLightSystemInitialize()
{
    QGE_ASSERT(!gPool, "Already initialized");
    gPool = qmemFreeListCreate(sizeof(QtwLight), 2, release);
    return 1;
}

int qtwLightShutdown()
{
    if (gPool)
        qmemFreeListDestroy(gPool);
    gPool = nullptr;
    return 1;
}

QtwLight* qtwLightCreate(int32_t type, const uint8_t* rgba)
{
    QtwLight* r = static_cast<QtwLight*>(qmemFreeListAlloc(gPool));
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->kind = 2;
    // callers pass 0 to 4; anything else gets no light rather than a stray table read
    r->light = type >= 0 && type < 5 ? TpLightCreate(kTessel[type]) : nullptr;
    // The record goes back to the pool with a null light, so release has nothing to undo.
    if (!r->light) {
        qmemFreeListFree(gPool, r);
        return nullptr;
    }
    TpLightSetRadius(r->light, gQtwWorldScaleRecip * 0.02f);
    // A quarter of pi, 45 degrees.
    TpLightSetConeAngle(r->light, 0.7853981852531433f);
    qtwLightSetColor(r, rgba);
    TwFrame* frame = TwFrameCreate();
    TwFrameSetIdentity(frame);
    TpLightSetFrame(r->light, frame);
    // The light starts at the world's centre until qtwLightSetPosition replaces the translation.
    TwFrameTranslate(frame, &gQtwWorldCenter, twCombineReplace);
    TpLightSetFlags(r->light, kTpLightAtomics | kTpLightWorld);
    TpWorldAddLight(gQtwWorld, r->light);
    return r;
}

int qtwLightDestroy(QtwLight* record)
{
    release(record);
    qmemFreeListFree(gPool, record);
    return 1;
}

QtwLight* qtwLightSetColor(QtwLight* record, const uint8_t* rgba)
{
    const TwRGBAReal c = real(rgba);
    TpLightSetColor(record->light, &c);
    return record;
}

QtwLight* qtwLightSetFlags(QtwLight* record, uint32_t flags)
{
    // Only the low two bits reach the library; higher ones are dropped.
    TpLightSetFlags(record->light, int32_t(flags & 3));
    return record;
}

QtwLight* qtwLightSetPosition(QtwLight* record, const QVec3* position)
{
    const TwV3d p = qtwFromEngine(*position);
    // Replaces the old translation, so repeated calls do not add up.
    TwFrameTranslate(TpLightGetFrame(record->light), &p, twCombineReplace);
    return record;
}

QtwLight* qtwLightSetDirection(QtwLight* record, const QVec3* direction)
{
    TwMatrix* m = TwFrameGetMatrix(TpLightGetFrame(record->light));
    // The y and z axes point the other way in library space: (1, 2, 3) becomes (1, -2, -3). The
    // matrix is edited in place, so the library has to be told through TwMatrixUpdate.
    m->at       = TwV3d{direction->x, -direction->y, -direction->z};
    TwMatrixUpdate(m);
    return record;
}

QtwLight* qtwLightSetConeAngle(QtwLight* record, QAngle angle)
{
    // The factor is 2 pi / 65536, so 8192 gives about 0.785 radians. Through the int16 cast,
    // angles from 0x8000 up become negative.
    TpLightSetConeAngle(record->light, float(int16_t(angle)) * 9.58738e-5f);
    return record;
}

QtwLight* qtwLightSetRadius(QtwLight* record, float radius)
{
    TpLightSetRadius(record->light, radius / gQtwWorldScale);
    return record;
}
