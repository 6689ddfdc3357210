/*
 * Spawns, ages and draws the particle effects, and also turns fan textures on scene props and fits
 * the draw distance to the frame rate. A creator completes a parameter record and applies a named
 * emitter type to an object; the type's table then leads to a spawn function that fills particles,
 * an update that ages them and a render function that sends lines, quads or triangles to the
 * engine. lmiffxRegisterHandlers fills the name tables and looks up the textures, so it comes
 * before the creators are used. It begins with lmiffxShutdown, so it can be run again for a new
 * scene.
 */
#include "com/qge/LmIF/lmiffx.h"

#include <cmath>
#include <cstring>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwprim.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/Com/QglTw/qtwworldfx.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobjgeom.h"
#include "Qge/QgeMods/qprop.h"
#include "Qge/QgeMods/qscene.h"
#include "Qge/QgeMods/qstring.h"
#include "com/qge/LmIF/lmif.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/LmIF/lmifqres.h"
#include "platform/vslpatch.h"

// The current draw distance; lmiffxAdaptQuality moves it between 60 and 200, and it starts at the
// upper end.
float    gFxQuality = 200.0f;
// A time of 0 means that no measuring window has been opened yet.
uint32_t gFxQualityTime, gFxFrames, gFxAdjusting;
float    gFxFpsGroup, gFxQualityStepGroup;

uint32_t gFxSparkTexture, gFxSkidTexture, gFxRippleTexture, gFxSplashTexture;
uint32_t gFxDustTexturesGroup[16];
QObj*    gFxWorldObject;

FxSkid         gFxSkids[kFxMaxSkids];
int32_t        gFxSkidCount;
QtwUpdateNode* gFxSkidNode;

namespace {
constexpr uint16_t kSkidConfig = 0x031E;  // count 3, rate 30 a second
const char* const  kSkidFrameNames[3] = {"FAN1", "FAN2", "FAN3"};

// Render-state words.
constexpr uint32_t kAdditive       = 0x2202;
constexpr uint32_t kAdditiveNoZ    = 0x2203;
constexpr uint32_t kSubtractive    = 0x4102;
constexpr uint32_t kAlphaBlend     = 0x6502;

const FxSparkParams     kSparkCreatorDefault = {{0, 0, 0, 0}, {0, -10, 0, 0}, 0.5f, 0.25f, 2000, 0x70FFFFFF, 0};
const FxSparkParams     kSparkSpawnDefault   = {{}, {}, 10.0f, 10.0f, 2000, 0x70FFFFFF, 0};
const FxShardParams     kShardDefault        = {{}, {}, {}, 8.0f, 2000, 0x70AF3F3F, 0};
const FxDustParams      kDustDefault         = {{}, {0, -10, 0, 0}, 1.0f, 2000};
const FxPosterParams    kPosterDefault       = {{}, 5000, 0x70FFFFFF, 0};
const FxRippleParams    kRippleDefault       = {{}, 3000, 10.0f, 5.0f, 0x70FFFFFF, 0};
const FxLightningParams kLightningDefault    = {{}, {0, 100, 0, 0}, 8, 1.0f, 10.0f, 0};

// Shards fall faster than sparks.
float gFxShardGravity[4] = {0.0f, 16.0f, 0.0f, 0.0f};

// A low byte of the shared random generator, centred on 0.
int32_t randomByte() { return int32_t(qmathRandom() & 0xFF) - 128; }

// Without an object the effect's offsets count from the world origin.
QVec3 nodePosition(QObj* object)
{
    return object ? *qobjGetPosition(object) : QVec3{0, 0, 0};
}

QVec3 offsetFrom(const QVec3& node, const float* offset)
{
    return {float(double(node.x) + offset[0]), float(double(node.y) + offset[1]), float(double(node.z) + offset[2])};
}

// A particle born now, at rest.
QObjParticle* takeParticle(QObjPEmitter* emitter, const QVec3& position)
{
    // Null when the emitter has no particle to give; the spawn functions then stop early and keep
    // what they have already filled.
    QObjParticle* p = qobjPEmitTake(emitter);
    if (!p)
        return nullptr;
    *p          = QObjParticle{};
    p->birth    = qtwTimeGetTime();
    // With both ends equal a streak has no length until the particle moves; lightning overwrites
    // previous with the start of its segment.
    p->position = p->previous = position;
    return p;
}

// Milliseconds left, unsigned: a particle past its end wraps to a huge number. Born at 1000 with a
// lifetime of 500, at 1510 it gives 4294967286. Several renderers therefore treat more than 30000
// (shards 40000) as expired, which also limits the lifetimes that those effects can use.
uint32_t remaining(const QObjParticle* p) { return p->birth + p->lifetime - qtwTimeGetTime(); }

// The drawing camera's axes in world space: the columns of its view rotation.
struct CameraAxes {
    QVec3 right, up, forward, eye;
};

// A null camera means the current one; with no current camera either, the world axes stand in so
// that the renderers still get unit vectors.
CameraAxes cameraAxes(void* camera)
{
    QtwCamera* record = camera ? static_cast<QtwCamera*>(camera) : qtwCameraGetCurrent();
    if (!record)
        return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    const QMatrix* m = qtwCameraGetViewMatrix(record);
    return {{m->m[0][0], m->m[1][0], m->m[2][0]},
            {m->m[0][1], m->m[1][1], m->m[2][1]},
            {m->m[0][2], m->m[1][2], m->m[2][2]},
            {m->m[3][0], m->m[3][1], m->m[3][2]}};
}

QVec3 toCamera(const CameraAxes& c, const QVec3& p)
{
    const double d[3] = {double(p.x) - c.eye.x, double(p.y) - c.eye.y, double(p.z) - c.eye.z};
    auto         dot  = [&](const QVec3& a) { return float(d[0] * a.x + d[1] * a.y + d[2] * a.z); };
    return {dot(c.right), dot(c.up), dot(c.forward)};
}

// Moves p by sa along a and sb along b. Callers that need one axis pass a zero vector and 0 for
// the other.
QVec3 along(const QVec3& p, const QVec3& a, float sa, const QVec3& b, float sb)
{
    return {float(p.x + double(a.x) * sa + double(b.x) * sb), float(p.y + double(a.y) * sa + double(b.y) * sb),
            float(p.z + double(a.z) * sa + double(b.z) * sb)};
}

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7; the top byte is ignored
// because alpha comes separately. 0x70AF3F3F gives red 0xAF, green and blue 0x3F.
void setVertex(QtwPrimVertex* v, const QVec3& p, float u, float t, uint32_t rgb, uint8_t alpha)
{
    *v   = QtwPrimVertex{};
    v->x = p.x, v->y = p.y, v->z = p.z;
    v->u = u, v->v = t;
    v->r = uint8_t(rgb >> 16), v->g = uint8_t(rgb >> 8), v->b = uint8_t(rgb), v->a = alpha;
}

// A quad of four corners in ring order, texture corners (0,0) (0,1) (1,1) (1,0).
void drawQuad(uint32_t state, uint32_t material, const QVec3* corner, uint32_t rgb, uint8_t alpha)
{
    static const float kUV[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    QtwPrimVertex      v[4];
    for (int i = 0; i < 4; i++)
        setVertex(&v[i], corner[i], kUV[i][0], kUV[i][1], rgb, alpha);
    const QtwPrimQuad quad = {material, {&v[0], &v[1], &v[2], &v[3]}};
    // The vertices and the quad live on this stack frame, so the engine must be done with them
    // when the call returns.
    gLmifEngine.quads(state, &quad, 1, nullptr);
}

// Material 0 makes this an untextured line; the spark and lightning renderers use it when a
// particle has no material.
void drawLine(uint32_t state, const QVec3& a, const QVec3& b, uint32_t rgb, uint8_t alpha)
{
    QtwPrimVertex v[2];
    setVertex(&v[0], a, 0, 0, rgb, alpha);
    setVertex(&v[1], b, 1, 1, rgb, alpha);
    const QtwPrimLine line = {0, {&v[0], &v[1]}};
    gLmifEngine.lines(state, &line, 1, nullptr);
}

// A camera-facing square of half-side `size` at p.
void drawFacing(uint32_t state, const CameraAxes& c, const QObjParticle* p, uint32_t material, uint32_t word)
{
    const float s         = p->size;
    const QVec3 corner[4] = {along(p->position, c.right, -s, c.up, -s), along(p->position, c.right, -s, c.up, s),
                             along(p->position, c.right, s, c.up, s), along(p->position, c.right, s, c.up, -s)};
    // The top byte of the word doubles as alpha, so 0x80808080 is mid grey at alpha 0x80.
    drawQuad(state, material, corner, word, uint8_t(word >> 24));
}

// Walks the live list by index, so fn must not add or remove particles.
template <typename Fn>
void forEachParticle(QObjPEmitter* emitter, Fn fn)
{
    for (int32_t i = 0; i < emitter->particles->count; i++)
        fn(static_cast<QObjParticle*>(emitter->particles->items[i]));
}

// The material is found through the hash of its texture's name and turned into the 32-bit handle
// that parameter records and primitives carry.
Slot32Handle textureHandle(const char* name)
{
    return lmifqresMaterialHandle(qtwmatFindByTextureHash(qstrHash(name), 0));
}

// The creators' application of their type; null when there is nothing to hang it on.
void* apply(void* object, FxEmitterType* type, const char* name, int32_t count, void* record)
{
    // A creator's result is the emitter type on success and null otherwise, not the new emitter.
    // The records passed in are often locals of the creator, so they must not be needed after
    // qtwworldApplyEffect returns.
    if (!object)
        return nullptr;
    return qtwworldApplyEffect(static_cast<QObj*>(object), name, count, 0, record) ? type : nullptr;
}

}  // namespace

// Sparks use the shared emitter functions and bring only their own spawn and render. The tables
// are filled statically, so destroyEffect can be called before the first registration.
FxEmitterType gFxSpark = {qobjPEmitEffectDestroy, qobjPEmitAddModifier, qobjPEmitAddModifierByName,
                          qobjPEmitClearModifiers, qobjPEmitCreate, qobjPEmitDestroy, lmiffxSparkSpawn,
                          qobjPEmitUpdate, lmiffxSparkRender, {}};
FxEmitterType gFxShard = {qobjPEmitEffectDestroy, qobjPEmitAddModifier, qobjPEmitAddModifierByName,
                          qobjPEmitClearModifiers, qobjPEmitCreate, qobjPEmitDestroy, lmiffxShardSpawn,
                          qobjPEmitUpdate, lmiffxShardRender, {}};
// Splashes are born exactly like sparks but are drawn as camera-facing squares instead of streaks.
FxEmitterType gFxSplash = {qobjPEmitEffectDestroy, qobjPEmitAddModifier, qobjPEmitAddModifierByName,
                           qobjPEmitClearModifiers, qobjPEmitCreate, qobjPEmitDestroy, lmiffxSparkSpawn,
                           qobjPEmitUpdate, lmiffxSplashRender, {}};
FxEmitterType gFxDust = {qobjPEmitEffectDestroy, qobjPEmitAddModifier, qobjPEmitAddModifierByName,
                         qobjPEmitClearModifiers, qobjPEmitCreate, qobjPEmitDestroy, lmiffxDustSpawn,
                         qobjPEmitUpdate, lmiffxDustRender, {}};
// Posters need their own create function because their particles are larger: each carries four
// corners.
FxEmitterType gFxPoster = {qobjPEmitEffectDestroy, qobjPEmitAddModifier, qobjPEmitAddModifierByName,
                           qobjPEmitClearModifiers, lmiffxPosterCreate, qobjPEmitDestroy, lmiffxPosterSpawn,
                           qobjPEmitUpdate, lmiffxPosterRender, {}};
// Ripples take the update in this file because it makes a particle's size grow with time; the
// shared update serves the other types.
FxEmitterType gFxRipple = {qobjPEmitEffectDestroy, qobjPEmitAddModifier, qobjPEmitAddModifierByName,
                           qobjPEmitClearModifiers, qobjPEmitCreate, qobjPEmitDestroy, lmiffxRippleSpawn,
                           lmiffxUpdateEmitter, lmiffxRippleRender, {}};
FxEmitterType gFxLightning = {qobjPEmitEffectDestroy, qobjPEmitAddModifier, qobjPEmitAddModifierByName,
                              qobjPEmitClearModifiers, qobjPEmitCreate, qobjPEmitDestroy, lmiffxLightningSpawn,
                              qobjPEmitUpdate, lmiffxLightningRender, {}};

// Applied with no parameter to sparks and splashes, and with gFxShardGravity to shards.
FxModifier gFxGravity   = {qtwWorldNop, qtwParticleAccelerate};
FxModifier gFxFloorColl = {qtwParticleNop, qtwParticleFloorBounce};

namespace {
// Ties an emitter type to the name it is registered under; the creators apply it by the same name.
struct Named {
    FxEmitterType* type;
    const char*    name;
};
const Named kTypes[] = {{&gFxDust, "dust"},     {&gFxSplash, "splash"},       {&gFxShard, "shard"},
                        {&gFxRipple, "ripple"}, {&gFxPoster, "poster"},       {&gFxLightning, "lightning"},
                        {&gFxSpark, "spark"}};
// The order the shutdown destroys them in.
FxEmitterType* const kShutdownOrder[] = {&gFxSpark,  &gFxDust,   &gFxPoster, &gFxLightning,
                                         &gFxRipple, &gFxSplash, &gFxShard};

// A creator takes the object to hang the effect on and an optional parameter record.
struct Creator {
    void* (*function)(void*, void*);
    const char* name;
};
// "skid" has a creator but no emitter type of its own: it is applied as a poster.
const Creator kCreators[] = {{lmiffxCreateSpark, "spark"},   {lmiffxCreateShard, "shard"},
                             {lmiffxCreateSplash, "splash"}, {lmiffxCreateLightning, "lightning"},
                             {lmiffxCreateDust, "dust"},     {lmiffxCreatePoster, "poster"},
                             {lmiffxCreateSkid, "skid"},     {lmiffxCreateRipple, "ripple"}};

// The scene's node of a kind and name, or null: what the finders would otherwise stop the program for.
bool sceneHas(int32_t kind, const char* name)
{
    const uint32_t hash = qstrHash(name);
    // The open scene is searched first, then the common one, so a node in either counts.
    return qsceneFindNode(qsceneOpenScene(), kind, hash) || qsceneFindNode(qsceneCommon(), kind, hash);
}
}  // namespace

// The order matters: old state goes first, then the tables are set up and filled, and only then
// are modifiers attached by name. Scene-bound work is skipped when no scene is open, so the
// texture handles are looked up in both cases but the world object and the fans wait for a level.
// Returns 1 in every case.
int lmiffxRegisterHandlers()
{
    lmiffxShutdown();  // a second start begins from empty registries and lists
    qstrNameTablesInit();
    for (const Named& t : kTypes)
        qstrNameTable0Add(t.type, t.name);
    qstrNameTable1Add(&gFxGravity, "gravity");
    qstrNameTable1Add(&gFxFloorColl, "floorcoll");
    for (const Creator& c : kCreators)
        qstrNameTable2Add(c.function, c.name);
    // These look the modifiers up by name, so they must follow the two registrations above.
    gFxSpark.addModifierByName(&gFxSpark, "gravity", nullptr);
    gFxSplash.addModifierByName(&gFxSplash, "gravity", nullptr);
    gFxShard.addModifierByName(&gFxShard, "gravity", gFxShardGravity);
    gFxShard.addModifierByName(&gFxShard, "floorcoll", nullptr);

    // The application start runs before any scene is open; a level's start has one.
    const bool scene = qsceneOpenScene() != nullptr;
    // Checked first because the finder stops the program when the model is missing.
    if (scene && sceneHas(1, "SFXCube"))
        qobjSetVisible(qsceneFindModel(0, "SFXCube"), 0);
    // Kept for the creators, which copy them into the callers' records; they are looked up anew at
    // each registration.
    gFxSparkTexture  = textureHandle("SPARK");
    gFxSkidTexture   = textureHandle("SKID");
    gFxRippleTexture = textureHandle("RIPPLE");
    gFxSplashTexture = textureHandle("SPLASH");
    for (int i = 0; i < 16; i++) {
        // Builds DUST01 to DUST16 with two digits: i = 0 gives 0 and 1, i = 9 gives 1 and 0, i =
        // 15 gives 1 and 6.
        char name[8] = {'D', 'U', 'S', 'T', char('0' + (i + 1) / 10), char('0' + (i + 1) % 10), 0, 0};
        gFxDustTexturesGroup[i] = textureHandle(name);
    }
    if (scene) {
        gFxWorldObject = qsceneAddWorldObject(0);
        uint32_t time;
        // The animation goes on the update list only when the scene has at least one fan object.
        if (!gFxSkidNode && lmiffxFindSkidObjects(&time))
            gFxSkidNode = qtwRegisterUpdateFunction(8, lmiffxAnimateSkids, nullptr, 0);
    }
    return 1;
}

// Also runs at the start of every registration, the first included, so it must cope with nothing
// having been set up.
void lmiffxShutdown()
{
    // Taken off the list before the count is cleared, and the handle is nulled below so that a
    // second shutdown does not unregister it again.
    if (gFxSkidNode)
        qtwUnregisterUpdateFunction(gFxSkidNode);
    gFxSkidNode  = nullptr;
    gFxSkidCount = 0;
    for (FxEmitterType* t : kShutdownOrder)
        t->destroyEffect(t);
    qstrNameTablesShutdown();
    gFxWorldObject = nullptr;  // the scene frees it with its emitters
}

QObj* lmiffxGetNode() { return gFxWorldObject; }

// A caller's record has its material overwritten with the spark texture. Without a record the
// default keeps material 0, and the sparks are drawn as plain lines.
void* lmiffxCreateSpark(void* object, void* record)
{
    FxSparkParams defaults = kSparkCreatorDefault;
    FxSparkParams* r       = record ? static_cast<FxSparkParams*>(record) : &defaults;
    if (record)
        r->material = gFxSparkTexture;
    return apply(object, &gFxSpark, "spark", 2, r);
}

void* lmiffxCreateShard(void* object, void* record)
{
    // A local copy, because the effect takes a pointer to writable data and the shared default is
    // constant.
    FxShardParams defaults = kShardDefault;
    return apply(object, &gFxShard, "shard", 1, record ? record : &defaults);
}

// A caller's record gives 32 particles with the splash texture, written into that record; without
// one there are 2 particles with material 0.
void* lmiffxCreateSplash(void* object, void* record)
{
    if (!record) {
        FxSparkParams defaults = kSparkCreatorDefault;
        return apply(object, &gFxSplash, "splash", 2, &defaults);
    }
    static_cast<FxSparkParams*>(record)->material = gFxSplashTexture;
    return apply(object, &gFxSplash, "splash", 32, record);
}

void* lmiffxCreateDust(void* object, void* record)
{
    FxDustParams defaults = kDustDefault;
    return apply(object, &gFxDust, "dust", 1, record ? record : &defaults);
}

void* lmiffxCreatePoster(void* object, void* record)
{
    FxPosterParams defaults = kPosterDefault;
    return apply(object, &gFxPoster, "poster", 1, record ? record : &defaults);
}

// In a caller's record material 0 and 1 are selectors, for the skid and the ripple texture; any
// other value is taken as a ready handle. The chosen handle is written back into the record.
void* lmiffxCreateSkid(void* object, void* record)
{
    FxPosterParams defaults = kPosterDefault;
    if (!record)
        return apply(object, &gFxPoster, "poster", 1, &defaults);
    FxPosterParams* r = static_cast<FxPosterParams*>(record);
    if (r->material == 0)
        r->material = gFxSkidTexture;
    else if (r->material == 1)
        r->material = gFxRippleTexture;
    return apply(object, &gFxPoster, "poster", 1, r);
}

void* lmiffxCreateRipple(void* object, void* record)
{
    if (!record) {
        FxRippleParams defaults = kRippleDefault;
        return apply(object, &gFxRipple, "ripple", 1, &defaults);
    }
    // three rings, each lower, longer-lived and slower than the one before
    struct Ring {
        float    drop;
        uint32_t lifetime;
        float    size, growth;
    };
    static const Ring kRings[3] = {{0, 1000, 30, 250}, {5, 1250, 20, 200}, {15, 1500, 10, 150}};
    FxRippleParams*   r         = static_cast<FxRippleParams*>(record);
    // Kept because the loop rewrites offset[1]; each drop counts from the original height and not
    // from the ring before.
    const float       y         = r->offset[1];
    void*             result    = nullptr;
    r->material                 = gFxRippleTexture;
    // The same record is reused for the three rings, so the caller gets it back with the last
    // ring's values, and the result is that of the last ring alone. At the end of their lives the
    // half-sides are 30 + 250 * 1 = 280, 20 + 200 * 1.25 = 270 and 10 + 150 * 1.5 = 235.
    for (const Ring& ring : kRings) {
        r->offset[1] = y - ring.drop;
        r->lifetime  = ring.lifetime;
        r->size      = ring.size;
        r->growth    = ring.growth;
        result       = apply(object, &gFxRipple, "ripple", 1, r);
    }
    return result;
}

// The record argument is ignored. The bolt starts at the object and ends at a random point up to
// 128 units away on each axis; material stays 0, so its segments are drawn as lines.
void* lmiffxCreateLightning(void* object, void*)
{
    FxLightningParams r = {};
    for (int i = 0; i < 3; i++)
        r.end[i] = float(randomByte());
    r.segments = 8;
    r.width    = 5.0f;
    r.jitter   = 10.0f;
    return apply(object, &gFxLightning, "lightning", 1, &r);
}

// Also serves splashes. The same null check picks the default record and, further down, the way
// the velocity is scattered.
void lmiffxSparkSpawn(FxEmitterType*, QObj* object, QObjPEmitter* emitter, int32_t count, int32_t, void* record)
{
    const FxSparkParams* r    = record ? static_cast<const FxSparkParams*>(record) : &kSparkSpawnDefault;
    const QVec3          node = nodePosition(object);
    for (int32_t n = 0; n < count; n++) {
        QObjParticle* p = takeParticle(emitter, offsetFrom(node, r->offset));
        if (!p)
            return;
        p->flags    = kQobjParticleMoving;
        p->colour   = r->colour;
        p->size     = r->size;
        p->lifetime = r->lifetime;
        p->material = r->material;
        // Treats x, y and z as three consecutive floats, which QVec3 must keep to.
        float* v    = &p->velocity.x;
        for (int k = 0; k < 3; k++) {
            const int32_t d = randomByte();
            // With a record the spread is scaled by d / 128: spread 10 and d = 64 add 5. Without
            // one the velocity is d / 32, from -4 to just under 4 on each axis.
            v[k] = record ? float(double(r->velocity[k]) + double(r->spread) * d / 128.0) : float(d / 32.0);
        }
    }
}

void lmiffxShardSpawn(FxEmitterType*, QObj* object, QObjPEmitter* emitter, int32_t count, int32_t, void* record)
{
    const FxShardParams* r    = record ? static_cast<const FxShardParams*>(record) : &kShardDefault;
    const QVec3          node = nodePosition(object);
    for (int32_t n = 0; n < count; n++) {
        QObjParticle* p = takeParticle(emitter, offsetFrom(node, r->offset));
        if (!p)
            return;
        p->flags    = kQobjParticleMoving | kQobjParticleSpinning;
        p->velocity = {r->velocity[0], r->velocity[1], r->velocity[2]};
        // spinning about the axis across the flight: z unless it flies mostly along z
        const float vx = r->velocity[0], vz = r->velocity[2];
        // Velocity x 2 and z 3 choose the z axis; x 3 and z 2, or no movement in x and z, choose
        // the x axis.
        const bool  z  = (vx != 0.0f || vz != 0.0f) && std::fabs(vz) >= std::fabs(vx);
        p->spin        = z ? QVec3{0, 0, 1} : QVec3{1, 0, 0};
        // The cast to an integer drops any fraction of the record's spin.
        for (int k = 0; k < 3; k++)
            p->spinSteps[k] = QAngle(int32_t(r->spin[k]));
        p->size     = r->size;
        p->lifetime = r->lifetime;
        p->colour   = r->colour;
        p->material = r->material;
    }
}

// Adds one particle per call whatever the count, and the colour is fixed and not taken from the
// record.
void lmiffxDustSpawn(FxEmitterType*, QObj* object, QObjPEmitter* emitter, int32_t, int32_t, void* record)
{
    const FxDustParams* r = record ? static_cast<const FxDustParams*>(record) : &kDustDefault;
    QObjParticle*       p = takeParticle(emitter, offsetFrom(nodePosition(object), r->offset));
    if (!p)
        return;
    p->flags    = kQobjParticleMoving;
    p->velocity = {r->velocity[0], r->velocity[1], r->velocity[2]};
    p->size     = r->size;
    p->lifetime = r->lifetime;
    p->colour   = 0x7F7F7F7F;
    // Only a starting value: the dust renderer picks its texture from the time left and does not
    // read this.
    p->material = gFxDustTexturesGroup[0];
}

QObjPEmitter* lmiffxPosterCreate(FxEmitterType* type, int32_t count)
{
    // The spawn and render functions cast to FxPosterParticle, so a smaller size here would make
    // them write and read past the particle.
    return qobjPEmitCreateSized(type, count, sizeof(FxPosterParticle));
}

void lmiffxPosterSpawn(FxEmitterType*, QObj* object, QObjPEmitter* emitter, int32_t, int32_t, void* record)
{
    const FxPosterParams* r    = record ? static_cast<const FxPosterParams*>(record) : &kPosterDefault;
    const QVec3           node = nodePosition(object);
    // The first corner serves as the particle's position; the drawing uses the four stored
    // corners.
    QObjParticle*         p    = takeParticle(emitter, offsetFrom(node, r->corner[0]));
    if (!p)
        return;
    FxPosterParticle* poster = reinterpret_cast<FxPosterParticle*>(p);
    // The corners are stored in world space, so the poster stays where it was placed when the
    // object moves on. takeParticle clears just the base part, so all four must be set here.
    for (int i = 0; i < 4; i++)
        poster->corner[i] = offsetFrom(node, r->corner[i]);
    p->lifetime = r->lifetime;
    p->colour   = r->colour;
    p->material = r->material;
}

void lmiffxRippleSpawn(FxEmitterType*, QObj* object, QObjPEmitter* emitter, int32_t, int32_t, void* record)
{
    const FxRippleParams* r = record ? static_cast<const FxRippleParams*>(record) : &kRippleDefault;
    QObjParticle*         p = takeParticle(emitter, offsetFrom(nodePosition(object), r->offset));
    if (!p)
        return;
    // The x velocity is borrowed for the growth in units per second. No moving flag is set, so
    // lmiffxUpdateEmitter enlarges the ring without shifting it.
    p->velocity.x = r->growth;
    p->size       = r->size;
    p->lifetime   = r->lifetime;
    p->colour     = r->colour;
    p->material   = r->material;
}

// Makes one particle per segment, with previous as its start and position as its end. A record
// with 0 segments gives nothing.
void lmiffxLightningSpawn(FxEmitterType*, QObj* object, QObjPEmitter* emitter, int32_t count, int32_t,
                          void* record)
{
    const FxLightningParams* r    = record ? static_cast<const FxLightningParams*>(record) : &kLightningDefault;
    const QVec3              node = nodePosition(object);
    for (int32_t bolt = 0; bolt < count; bolt++) {
        QVec3 from = {r->start[0], r->start[1], r->start[2]};
        // k is the number of segments still to place, this one included; with k = 1 the point is
        // the exact end, without jitter.
        for (uint32_t k = r->segments, segment = 0; k >= 1; k--, segment++) {
            QVec3 to = {r->end[0], r->end[1], r->end[2]};
            if (k > 1) {
                const float* a = &from.x;
                float*       b = &to.x;
                for (int c = 0; c < 3; c++) {
                    const int32_t d = randomByte();
                    // Goes 1/k of the way that is left and then adds jitter, so a stray point is
                    // corrected by the later steps. From 0 to 80 in 8 segments the first step is
                    // 10; if jitter puts that point at 14, the next step is (80 - 14) / 7, about
                    // 9.4.
                    b[c] = float(a[c] + (double(r->end[c]) - a[c]) / k + double(r->jitter) * d / 128.0);
                }
            }
            QObjParticle* p = takeParticle(emitter, offsetFrom(node, &to.x));
            if (!p)
                return;
            p->previous = offsetFrom(node, &from.x);
            p->colour   = 0xFFAF1010;
            // Each segment outlives the one before by 10 ms, so the bolt fades from its start
            // towards its end: 8 segments live from 300 to 370 ms.
            p->lifetime = 300 + 10 * segment;
            p->size     = r->width;
            p->material = r->material;
            from        = to;
        }
    }
}

// Returns the number of particles visited, including those that end in this call.
int32_t lmiffxUpdateEmitter(FxEmitterType* type, QObjPEmitter* emitter)
{
    const uint32_t now = qtwTimeGetTime();
    // The unsigned difference stays right when the millisecond clock wraps.
    const double   dt  = double(uint32_t(now - emitter->lastUpdate));
    // The bounds start inside out, so the first moving particle sets both ends.
    emitter->boundsMin = {99999.0f, 99999.0f, 99999.0f};
    emitter->boundsMax = {-99999.0f, -99999.0f, -99999.0f};
    QList*  list       = emitter->particles;
    int32_t visited    = 0;
    for (int32_t i = 0; i < list->count;) {
        QObjParticle* p = static_cast<QObjParticle*>(list->items[i]);
        visited++;
        if (p->flags & kQobjParticleMoving) {
            float*       c  = &p->position.x;
            const float* v  = &p->velocity.x;
            float*       lo = &emitter->boundsMin.x;
            float*       hi = &emitter->boundsMax.x;
            for (int k = 0; k < 3; k++) {
                c[k] = float(c[k] + double(v[k]) * dt / 1000.0);
                if (c[k] > hi[k])
                    hi[k] = c[k];
                if (c[k] < lo[k])
                    lo[k] = c[k];
            }
        }
        p->size = float(p->size + double(p->velocity.x) * dt / 1000.0);  // ripples grow
        // The index stays put when the particle was removed, because the next one to visit is then
        // in the same slot.
        if (!qobjPEmitAge(emitter, i, now))
            i++;
    }
    qobjPEmitRunModifiers(type, emitter);
    // Uses the time read at the top, so the time spent in this call counts in the next step.
    emitter->lastUpdate = now;
    return visited;
}

// The colour is held and only alpha fades, over the last 512 ms: 300 ms left give 150. Streaks run
// from the previous to the current position.
void lmiffxSparkRender(FxEmitterType*, QObjPEmitter* emitter, void* camera)
{
    const CameraAxes c = cameraAxes(camera);
    forEachParticle(emitter, [&](QObjParticle* p) {
        const uint32_t left  = remaining(p);
        const uint8_t  alpha = left < 512 ? uint8_t(left / 2) : 255;
        if (!p->material) {
            drawLine(kAdditive, p->previous, p->position, p->colour, alpha);
            return;
        }
        // across the streak, square to the view; a streak seen end on (or not yet moved) lies along the view's x
        QVec3       seg = {p->position.x - p->previous.x, p->position.y - p->previous.y, p->position.z - p->previous.z};
        QVec3       w;
        // The cross product with the view direction is at right angles to both, which turns the
        // streak's flat side to the viewer.
        qvec3Cross(&w, &seg, &c.forward);
        const double l  = qvec3Length(&w);
        if (l > 1e-6)
            w = {float(w.x / l), float(w.y / l), float(w.z / l)};
        else
            w = c.right;
        const QVec3 none      = {0, 0, 0};
        // Half the width, since the corners lie at +s and -s: a size of 10 draws a streak 20 wide.
        const float s         = p->size;
        const QVec3 corner[4] = {along(p->previous, w, s, none, 0), along(p->position, w, s, none, 0),
                                 along(p->position, w, -s, none, 0), along(p->previous, w, -s, none, 0)};
        drawQuad(kAdditive, p->material, corner, p->colour, alpha);
    });
}

void lmiffxSplashRender(FxEmitterType*, QObjPEmitter* emitter, void* camera)
{
    const CameraAxes c = cameraAxes(camera);
    forEachParticle(emitter, [&](QObjParticle* p) {
        const uint32_t left = remaining(p);
        // Grey and alpha fall together over the last 1024 ms: 800 ms left give 100, so 0x64646464.
        // The particle's own colour is not used.
        const uint32_t word = left > 30000 ? 0 : left < 1024 ? (left >> 3) * 0x01010101u : 0x80808080u;
        drawFacing(kAdditive, c, p, p->material, word);
    });
}

void lmiffxDustRender(FxEmitterType*, QObjPEmitter* emitter, void* camera)
{
    const CameraAxes c = cameraAxes(camera);
    forEachParticle(emitter, [&](QObjParticle* p) {
        const uint32_t left  = remaining(p);
        const uint32_t m     = left < 1000 ? left : 1000;
        // Holds frame 0 until the last second, then steps through the textures: 500 ms left give
        // 7500 >> 3 = 937, and 937 / 125 = 7. Capping m at 1000 keeps the subtraction from going
        // below 0, and frame 15 comes at 0 ms or after the end.
        const uint32_t frame = left > 30000 ? 15 : ((15000 - 15 * m) >> 3) / 125;
        drawFacing(kAdditive, c, p, gFxDustTexturesGroup[frame], p->colour);
    });
}

void lmiffxPosterRender(FxEmitterType*, QObjPEmitter* emitter, void*)
{
    forEachParticle(emitter, [&](QObjParticle* p) {
        const uint32_t left  = remaining(p);
        // Full alpha until 1023 ms are left, then a quarter of the time: 600 gives 150.
        const uint8_t  alpha = left > 30000 ? 0 : left > 1023 ? 255 : uint8_t(left / 4);
        drawQuad(kSubtractive, p->material, reinterpret_cast<FxPosterParticle*>(p)->corner, p->colour, alpha);
    });
}

void lmiffxRippleRender(FxEmitterType*, QObjPEmitter* emitter, void*)
{
    forEachParticle(emitter, [&](QObjParticle* p) {
        const uint32_t left = remaining(p);
        // Fades over the last 2048 ms, so a ring that lives 1000 ms never reaches full strength:
        // it begins at 1000 / 8 = 125.
        const uint32_t word = left > 30000 ? 0 : left > 2047 ? 0xFFFFFFFFu : (left / 8) * 0x01010101u;
        const QVec3    x = {1, 0, 0}, z = {0, 0, 1};
        const float    s = p->size;
        // The square lies flat in the x-z plane and does not turn to the camera; size is half its
        // side.
        const QVec3    corner[4] = {along(p->position, x, -s, z, -s), along(p->position, x, -s, z, s),
                                    along(p->position, x, s, z, s), along(p->position, x, s, z, -s)};
        drawQuad(kAdditiveNoZ, p->material, corner, word, uint8_t(word >> 24));
    });
}

void lmiffxShardRender(FxEmitterType*, QObjPEmitter* emitter, void*)
{
    forEachParticle(emitter, [&](QObjParticle* p) {
        const uint32_t left  = remaining(p);
        // Half alpha until 256 ms are left, then down to 0: 200 ms give 100.
        const uint8_t  alpha = left > 40000 ? 0 : left >= 256 ? 128 : uint8_t(left / 2);
        QMatrix        m;
        const QVec3    z = {0, 0, 1};
        qobjAxisMatrix(&m, &z, &p->spin);
        // The position goes into the translation row after the rotation has been built, so the
        // corners below turn about the shard's own centre.
        m.m[3][0] = p->position.x, m.m[3][1] = p->position.y, m.m[3][2] = p->position.z;
        const float   s       = p->size;
        const QVec3   local[3] = {{0, -s, 0}, {s, s, 0}, {-s, s, 0}};
        QtwPrimVertex v[3];
        for (int i = 0; i < 3; i++) {
            QVec3 w;
            qmatrixTransformPoint(&w, &m, &local[i]);
            setVertex(&v[i], w, 0, 0, p->colour, alpha);
        }
        // both windings, so that no culling hides a face
        const QtwPrimTriangle front = {p->material, {&v[0], &v[1], &v[2]}};
        const QtwPrimTriangle back  = {p->material, {&v[0], &v[2], &v[1]}};
        gLmifEngine.triangles(kAlphaBlend, &front, 1, nullptr);
        gLmifEngine.triangles(kAlphaBlend, &back, 1, nullptr);
    });
}

// Textured segments become ribbons built in camera space, where the width can be laid across the
// segment as it appears on the screen.
void lmiffxLightningRender(FxEmitterType*, QObjPEmitter* emitter, void* camera)
{
    const CameraAxes c = cameraAxes(camera);
    forEachParticle(emitter, [&](QObjParticle* p) {
        const uint32_t left  = remaining(p);
        const uint8_t  alpha = left < 255 ? uint8_t(left) : 255;
        if (!p->material) {
            drawLine(kAdditive, p->previous, p->position, p->colour, alpha);
            return;
        }
        const QVec3  a = toCamera(c, p->previous), b = toCamera(c, p->position);
        // Depth is left out: only the direction across the screen matters for the ribbon's width.
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, l = std::sqrt(dx * dx + dy * dy);
        QVec3        n  = {0, float(p->size), 0};
        // The screen direction turned by a right angle and scaled to the size: dx 3, dy 4 and size
        // 5 give (-4, 3). A segment seen end on has no direction and keeps the upright default,
        // which avoids a division by zero.
        if (l > 1e-6)
            n = {float(-dy / l * p->size), float(dx / l * p->size), 0};
        const QVec3 none = {0, 0, 0};
        // keep the ribbon's turn the same whichever way the segment runs across the screen
        const float sgn       = dx < 0 ? -1.0f : 1.0f;
        const QVec3 corner[4] = {along(a, n, sgn, none, 0), along(b, n, sgn, none, 0), along(b, n, -sgn, none, 0),
                                 along(a, n, -sgn, none, 0)};
        // The corners are already in camera space, and the flag tells the engine so.
        drawQuad(kAdditive | kQtwPrimCamera, p->material, corner, p->colour, alpha);
    });
}

// Fills gFxSkids from the list of objects and returns 1 if it found any. It stops at kFxMaxSkids,
// so further fan objects stay still.
int32_t lmiffxFindSkidObjects(uint32_t* time)
{
    const uint32_t now = qtwTimeGetTime();
    gFxSkidCount       = 0;
    QtwList* list      = qobjTreeObjectList();
    for (QtwListNode* n = list ? list->first : nullptr; n && gFxSkidCount < kFxMaxSkids; n = n->next) {
        // The cast relies on the list node being at the very start of QpropDef.
        QpropDef* def = reinterpret_cast<QpropDef*>(n);
        if (def->id != qstrHash("ANIM"))
            continue;
        FxSkid& s = gFxSkids[gFxSkidCount++];
        s         = FxSkid{};
        s.object  = def;
        s.count   = uint8_t(kSkidConfig >> 8);
        s.rate    = uint8_t(kSkidConfig);
        // each object turns its own model's materials; the global ones by texture name only stand in
        for (int i = 0; i < 3; i++) {
            const uint32_t hash = qstrHash(kSkidFrameNames[i]);
            QtwMaterial*   own  = def->model ? qtwModelFindMaterial(def->model, hash) : nullptr;
            s.material[i]       = own ? own : qtwmatFindByTextureHash(hash, 0);
        }
        s.fan1 = s.material[0];
        // All entries get the same start time, so the fans turn in step.
        s.time = now;
    }
    if (time)
        *time = now;
    return gFxSkidCount > 0;
}

// Moves each fan on by at most one step per call; after a long pause it does not catch up on
// missed steps.
int32_t lmiffxAnimateSkids(void*)
{
    const uint32_t now = qtwTimeGetTime();
    for (int32_t i = 0; i < gFxSkidCount; i++) {
        FxSkid& s = gFxSkids[i];
        // At a rate of 30 a step is due after 1000 / 30 = 33 ms. Neither rate nor count may be 0,
        // as both are used as divisors.
        if (uint32_t(now - s.time) < uint32_t(1000 / s.rate))
            continue;
        s.frame = uint8_t((s.frame + 1) % s.count);
        s.time  = now;
        bool all = true;
        for (QtwMaterial* m : s.material)
            all = all && m && m->passCount > 0;
        // The frame and time have already moved on, but the textures are left alone unless all
        // three materials exist and have a pass to take a texture from.
        if (!all)
            continue;
        // the three textures rotate; the first is held while it is out of every material
        QtwTexture* kept = qtwmatGetTexture(s.material[0], 0);
        qtwTextureAddRef(kept);
        // Each material takes the texture of the next and the last takes the held one, so after
        // three steps they are back where they began.
        qtwmatReplaceTexture(s.material[0], qtwmatGetTexture(s.material[1], 0), 0);
        qtwmatReplaceTexture(s.material[1], qtwmatGetTexture(s.material[2], 0), 0);
        qtwmatReplaceTexture(s.material[2], kept, 0);
        qtwTextureRelease(kept);
    }
    return 1;
}

int32_t lmiffxLoadAnimTable(const char* name, QanimRecord** table, int32_t size)
{
    // Gives 0 for a missing animation; without this check the finder would stop the program.
    if (!sceneHas(2, name))
        return 0;
    QSceneEntry* set = qsceneFindAnim(0, name);
    return set ? qsceneAnimTable(set, table, size) : 0;
}

float lmiffxGetDebugFloat() { return gLmElapsed; }

void lmiffxNop() {}

// Creates nothing and returns null; a non-zero flag only adds a debug message.
void* lmiffxCreate(int32_t flag, void*)
{
    if (flag)
        gQdebugPrint("%s %d %s\n", __FILE__, __LINE__, "qfxCreate : Unsupported effect");
    return nullptr;
}

// The "draw distance" patch set replaces this entry with the full distance.
VSL_PATCHABLE void lmiffxAdaptQuality(float)
{
    const uint32_t now = qtwTimeGetTime();
    // The first call applies the starting distance and opens the window; its frame is not counted.
    if (gFxQualityTime == 0) {
        lmiffxSetQuality(gFxQuality);
        gFxQualityTime = now;
        return;
    }
    gFxFrames++;
    const uint32_t ms = now - gFxQualityTime;
    // Rates are taken over at least 100 ms, so a single slow frame weighs less.
    if (ms < 100)
        return;
    // Frames divided by seconds: 3 frames in 100 ms make 30.
    const double fps = double(int16_t(gFxFrames)) / (double(int16_t(ms)) * double(0.001f));
    gFxFrames        = 0;
    gFxQualityTime   = now;
    gFxFpsGroup      = float(fps);
    // Fast enough and within 10 of the full distance: nothing is changed, and the next drop in
    // speed gets the large first step again.
    if (fps > 26.0 && std::fabs(gFxQuality - 200.0f) < 10.0f) {
        gFxAdjusting = 0;
        return;
    }
    const float f = float(fps);
    float       step;
    // The first step is coarse: 20 frames a second give (20 - 28) * 10 = -80, from 200 to 120.
    // Later steps are fine: the same rate then gives -1.6, while at 26 or more the distance
    // regains 1/75 of what is missing, about 1.07 from 120.
    if (gFxAdjusting)
        step = f >= 26.0f ? (200.0f - gFxQuality) * 0.013333333f : (f - 28.0f) * 0.2f;
    else
        step = (f - 28.0f) * 10.0f;
    gFxQualityStepGroup = step;
    gFxQuality += step;
    gFxAdjusting = 1;
    if (gFxQuality >= 200.0f)
        gFxQuality = 200.0f;
    else if (!(gFxQuality > 60.0f))
        gFxQuality = 60.0f;
    lmiffxSetQuality(gFxQuality);
}

// Does nothing before the camera object exists. gFxQuality is not changed here, so a distance set
// directly lasts only until lmiffxAdaptQuality next applies its own.
void lmiffxSetQuality(float distance)
{
    if (!gLmCamera)
        return;
    float far = distance;
    qtwSetParameter(5, qobjGetModel(gLmCamera), &far);
}
