/*
 * Builds the parameters of visual effects and hands them on by two routes. Sparks, dust, shards,
 * skid marks and splashes go by name to a creator on the effects' world object, with positions
 * relative to it, and nothing is made while that object is missing. Puffs, scatters and preset
 * effects go as an FxRequest with an absolute position to lmiffxCreate. fxInit installs the
 * callbacks through which lists and single records come back into the preset route, and fxShutdown
 * destroys the effects before closing the layer below.
 */
#include "com/action/fx.h"

#include <cmath>
#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qstring.h"
#include "com/qge/LmIF/lmapp.h"
#include "com/qge/LmIF/lmiffx.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/qactor.h"
#include "platform/vsltrap.h"

RiderRec* gFxRider;
int32_t   gFxActive;
// The casts drop the functions' signatures, so the compiler will not notice here if the parameters
// of one of them change.
void* const gFxHandlerTable[3] = {reinterpret_cast<void*>(fxCallbackEmit), reinterpret_cast<void*>(fxNop1),
                                  reinterpret_cast<void*>(fxNop2)};
int32_t (*gFxLightCallback)();
void (*gFxListCallback)(const FxListRecord* records, int32_t count);

const int8_t gFxBurstBlockGroup[17] = {0, -5, 0, 4, 0, -4, 0, 3, 0, -3, 0, 2, 0, 2, 0, -1, -128};

namespace {
// The request kind that carries a preset; fxCreateFromList accepts no other.
constexpr uint32_t kPresetKind = 7;

// Whole numbers from -128 to 127.
float randomByte() { return float(int32_t(qmathRandom() & 0xFF) - 128); }

// The position relative to the effects' world object, or false without one.
bool relative(const QVec3* point, float* out)
{
    QObj* node = lmiffxGetNode();
    if (!node)
        return false;
    const QVec3* at = qobjGetPosition(node);
    out[0] = point->x - at->x;
    out[1] = point->y - at->y;
    out[2] = point->z - at->z;
    out[3] = 0.0f;
    return true;
}

// Copies the bits, not the value: 8.0f gives 0x41000000. It is for parameter fields declared as
// integers that are to carry a float.
uint32_t wordOf(float v)
{
    uint32_t w;
    std::memcpy(&w, &v, sizeof w);
    return w;
}

void create(const char* name, void* record)
{
    if (QObj* node = lmiffxGetNode())
        qstrNameTable2Call(name, node, record);
}

const FxPreset& presetOf(uint32_t preset, int line)
{
    // The preset is checked before it indexes the table; the line argument serves only the error
    // report.
    if (preset >= uint32_t(kFxPresets))
        vslFatalError("type out of range", "fx", line, 0);
    return gFxPresets[preset];
}
}  // namespace

int32_t fxInit()
{
    gFxLightCallback = fxCallbackLight;
    gFxListCallback  = fxCreateFromList;
    qfxRegisterFuncTable(gFxHandlerTable);
    gFxActive = 1;
    lmiffxRegisterHandlers();
    return 0;
}

void fxShutdown()
{
    qfxDestroyAll();
    gFxActive = 0;
    lmiffxShutdown();
}

void fxStopAll() { qfxDestroyAll(); }
void fxStopAllMode() { qfxDestroyAll(); }
void fxSetRider(RiderRec* rider) { gFxRider = rider; }

void fxBurst() { lmifpsxSetup(gFxBurstBlockGroup); }

void fxSpawn(const QVec3* point, const QActor*)
{
    FxSparkParams p{};
    if (!relative(point, p.offset))
        return;
    // Sideways speed lies between -4 and just under 4, and the y speed between 0 and about -1.98.
    // The draws run x, z, y; reordering them would change which random number each one gets.
    p.velocity[0] = randomByte() * 0.03125f;
    p.velocity[2] = randomByte() * 0.03125f;
    p.velocity[1] = float(qmathRandom() & 0x7F) * -0.015625f;
    p.size        = 2.0f;
    p.spread      = 2.0f;
    p.lifetime    = 2000;
    p.colour      = wordOf(8.0f);
    p.material    = 0;
    create("spark", &p);
}

void fxImpactSparks(const QVec3* point, const QVec3* velocity)
{
    // The dust starts 20 units lower in y than the given point and takes half the given velocity.
    const QVec3 at = {point->x, point->y - 20.0f, point->z};
    FxDustParams p{};
    if (!relative(&at, p.offset))
        return;
    p.velocity[0] = velocity->x * 0.5f;
    p.velocity[1] = velocity->y * 0.5f;
    p.velocity[2] = velocity->z * 0.5f;
    p.size        = 20.0f;
    p.lifetime    = 1000;
    create("dust", &p);
}

void fxShards(const QVec3* point, const QVec3* velocity)
{
    float base[4];
    // The relative position is worked out once for all the shards, and without a world object no
    // random numbers are used up.
    if (!relative(point, base))
        return;
    const float v[3] = {velocity->x, velocity->y, velocity->z};
    for (int n = 0; n < 32; n++) {
        FxShardParams p{};
        // Each axis is scattered by -300 to 299 units around the point.
        for (int i = 0; i < 3; i++)
            p.offset[i] = base[i] + float(int32_t(qmathRandom() % 600) - 300);
        for (int i = 0; i < 3; i++)
            p.velocity[i] = v[i] - float(qmathRandom() & 0x1F) * 0.005f;
        for (int i = 0; i < 3; i++)
            p.spin[i] = float(qmathRandom() % 1000);
        // Sizes run from 5 to 84 and lifetimes from 1000 to 2999.
        p.size     = float(qmathRandom() % 80 + 5);
        p.lifetime = qmathRandom() % 2000 + 1000;
        p.colour   = 0x70D08080u;
        p.material = 0;
        create("shard", &p);
    }
}

void fxSkidMark(const QVec3* from, const QVec3* to, const QVec3* normal)
{
    // Skips marks that are too short. It also keeps the division below from meeting a zero length:
    // a sum of at least 4 means a length of at least about 2.3.
    if (std::fabs(from->x - to->x) + std::fabs(from->y - to->y) + std::fabs(from->z - to->z) < 4.0f)
        return;
    QVec3 d = {from->x - to->x, from->y - to->y, from->z - to->z};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    d = {d.x / len, d.y / len, d.z / len};
    // The cross product of direction and normal points across the mark. With a unit normal at
    // right angles to the path it has length 1, so the mark is 2 units wide.
    const QVec3 s  = {d.y * normal->z - d.z * normal->y, d.z * normal->x - d.x * normal->z,
                      d.x * normal->y - d.y * normal->x};
    // Lifts the mark half a normal off the surface, so that it does not lie in the same plane.
    const QVec3 up = {normal->x * 0.5f, normal->y * 0.5f, normal->z * 0.5f};
    // Ends and signs pair up to walk round the outline: from plus, from minus, to minus, to plus.
    // Another order could make the sides cross.
    const QVec3* ends[4] = {from, from, to, to};
    const float  sign[4] = {1.0f, -1.0f, -1.0f, 1.0f};
    FxPosterParams p{};
    for (int i = 0; i < 4; i++) {
        const QVec3 c = {ends[i]->x + s.x * sign[i] + up.x, ends[i]->y + s.y * sign[i] + up.y,
                         ends[i]->z + s.z * sign[i] + up.z};
        if (!relative(&c, p.corner[i]))
            return;
    }
    p.lifetime = 5000;
    p.colour   = 0x7F7F7F7Fu;
    p.material = 0;
    create("skid", &p);
}

void fxWaterSplash(const QActor* actor, const QVec3* point)
{
    QVec3 at = *point;
    // With an actor, the point is an offset added to its position, without turning it by the
    // actor's rotation; without one, it is already a world position.
    if (actor)
        at = {actor->position.x + point->x, actor->position.y + point->y, actor->position.z + point->z};
    FxRippleParams ripple{};
    if (!relative(&at, ripple.offset))
        return;
    ripple.lifetime = 1000;
    ripple.size     = 30.0f;
    ripple.growth   = 250.0f;
    ripple.colour   = 0xFFFFFFFFu;
    create("ripple", &ripple);
    FxSparkParams splash{};
    // The result can be ignored, since the same call for the ripple has just succeeded.
    relative(&at, splash.offset);
    splash.velocity[1] = -7.0f;
    splash.size        = 20.0f;
    splash.spread      = 4.0f;
    splash.lifetime    = 1000;
    splash.colour      = wordOf(8.0f);
    create("splash", &splash);
}

void fxPuff(const QVec3* position)
{
    FxRequest r{};
    r.kind     = 1;
    r.position = *position;
    lmiffxCreate(int32_t(r.kind), &r);
}

void fxScatter(uint32_t kind, const QVec3* position, int32_t angle)
{
    const float c = float(qmathCos(angle)), s = float(qmathSin(angle));
    // Each table offset is turned by the angle about the vertical axis, then shifted by -16 to 15
    // in x and z. With cosine 0 and sine 1, an offset of 10, 0 lands at x 0, z 10 before the
    // shift; the height stays that of the position.
    for (const int16_t* o : gFxScatterOffsets) {
        const float jx = float(int32_t(qmathRandom() & 0x1F) - 16);
        const float jz = float(int32_t(qmathRandom() & 0x1F) - 16);
        const float x  = float(o[0]) * c - float(o[1]) * s;
        const float z  = float(o[0]) * s + float(o[1]) * c;
        FxRequest r{};
        r.kind     = kind;
        r.position = {position->x + x + jx, position->y, position->z + z + jz};
        lmiffxCreate(int32_t(kind), &r);
    }
}

void fxEmit(uint32_t emitter, uint32_t value, const QVec3* position, uint32_t preset)
{
    FxRequest r{};
    r.kind    = kPresetKind;
    r.emitter = emitter;
    r.value   = value;
    // The preset is copied into the request, so later changes to the request leave the table
    // alone.
    r.preset  = presetOf(preset, 1071);
    r.position = *position;
    lmiffxCreate(int32_t(r.kind), &r);
}

void fxCreate(uint32_t preset, const QVec3* position, const void* data)
{
    FxRequest r{};
    r.kind     = kPresetKind;
    r.preset   = presetOf(preset, 1100);
    r.position = *position;
    // Only the pointer is stored, so the data must stay valid for as long as the request's
    // receiver uses it.
    r.data     = data;
    lmiffxCreate(int32_t(r.kind), &r);
}

void fxCreateFromList(const FxListRecord* records, int32_t count)
{
    for (int32_t i = 0; i < count; i++) {
        const FxListRecord& e = records[i];
        // An unknown kind is logged and passed over; the records after it are still created.
        if (e.kind != kPresetKind) {
            gQdebugPrint("fx: Don't know how to create:%d\n", int(e.kind));
            continue;
        }
        const QVec3 at = {e.position[0], e.position[1], e.position[2]};
        // The record itself goes along as the effect's data, so the pointer leads into the
        // caller's list, not to a copy.
        fxCreate(e.preset, &at, &e);
    }
}

void fxCallbackEmit(const FxListRecord* record, uint32_t preset)
{
    const QVec3 at = {record->position[0], record->position[1], record->position[2]};
    // Records arriving through the handler table carry no emitter or value of their own here; they
    // get 0 and 255.
    fxEmit(0, 255, &at, preset);
}

int32_t fxCallbackLight() { return 0; }
void    fxNop() {}
void    fxNop1() {}
void    fxNop2() {}
