/*
 * Checks the particle effects on a scene and a clock that the tests move by hand: what
 * registration puts in the name tables, what the creators spawn, how particles move and expire,
 * and what gets drawn. A typical test opens a scene, registers the handlers, which makes the world
 * object that lmiffxGetNode returns, creates effects on that object and reads the particles back
 * from its emitters. Setting gMsClock changes the time but runs nothing, so a test sets it first
 * and then ticks or renders. Effect types, texture handles and animation slots are globals filled
 * by registration, so textures have to be loaded before it. The last tests cover turning textures
 * on animated objects and a draw distance that follows the frame rate.
 */
#include "com/qge/LmIF/lmiffx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/Com/QglTw/qtwworldfx.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobjcam.h"
#include "Qge/QgeMods/qprop.h"
#include "Qge/QgeMods/qscene.h"
#include "Qge/QgeMods/qstring.h"
#include "com/qge/LmIF/lmif.h"
#include "support/bmpwriter.h"
#include "support/debugprint.h"
#include "support/gamefolder.h"
#include "support/msclock.h"
#include "support/primrecord.h"
#include "support/qtwengine.h"

namespace {


// Collects the nodes in list order, which the tests rely on when they index the result: for
// shards, gravity is 0 and the floor is 1. The cast holds because the list node sits at the start
// of FxModifierNode.
std::vector<const FxModifierNode*> modifiersOf(const FxEmitterType& type)
{
    std::vector<const FxModifierNode*> out;
    for (const QtwListNode* n = type.modifiers.first; n; n = n->next)
        out.push_back(reinterpret_cast<const FxModifierNode*>(n));
    return out;
}

// The engine on a clock of our own (engine time = 5000 + the clock), with a level's scene open.
class LmiffxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock goes in before the engine starts, so the engine's first reading already comes
        // from it.
        msClockInstall(5000);
        ASSERT_TRUE(engine.start());
    }
    void TearDown() override
    {
        // Runs while the engine is still up: the engine is a member and is destroyed after
        // TearDown. The clock is removed last.
        lmiffxShutdown();
        msClockRemove();
    }
    // The scene must be open before the handlers are registered, or no world object is made. A
    // failed ASSERT leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
    // as well.
    void openLevel()
    {
        ASSERT_EQ(qsceneOpen(GameFolder::kScene), 1);
        ASSERT_EQ(lmiffxRegisterHandlers(), 1);
        ASSERT_NE(lmiffxGetNode(), nullptr);
    }
    // Sets an absolute time, not a step: at(1000) makes the engine time 6000 whatever it was
    // before.
    static void at(uint32_t ms) { gMsClock = ms; }
    // A 2 x 2 sprite texture whose pass-0 name is `name`.
    static QtwMaterial* texture(const char* name)
    {
        BmpSpec spec;
        spec.width = spec.height = 2;
        spec.data                = bmpRows(2, 2, 24, [](int, int) { return 0xFF808080u; });
        const std::string bmp    = bmpFile(spec);
        return qtwmatLoadSpriteTexture(bmp.data(), uint32_t(bmp.size()), name, 0);
    }
    // Finds the emitter by the address of its type and returns the first match, or null when the
    // object has no world effect or nothing of that type has been created on it.
    static QObjPEmitter* emitterOf(const FxEmitterType* type)
    {
        QtwWorldEffect* w = qtwworldEffectOf(lmiffxGetNode());
        for (int32_t i = 0; w && i < w->emitters->count; i++)
            if (static_cast<QObjPEmitter*>(w->emitters->items[i])->effect == type)
                return static_cast<QObjPEmitter*>(w->emitters->items[i]);
        return nullptr;
    }
    // The result is a snapshot of pointers. An update can remove particles and move others into
    // their places, so tests fetch it again after a tick. With no emitter it is empty.
    static std::vector<QObjParticle*> particles(const FxEmitterType* type)
    {
        std::vector<QObjParticle*> out;
        if (QObjPEmitter* e = emitterOf(type))
            for (int32_t i = 0; i < e->particles->count; i++)
                out.push_back(static_cast<QObjParticle*>(e->particles->items[i]));
        return out;
    }
    // Runs the engine's updates at the time last set, without moving the clock itself.
    static void tick() { qtwRunUpdateList(8); }

    QtwTestEngine engine;
};

TEST_F(LmiffxTest, RegistersTypesModifiersAndCreatorsByName)
{
    ASSERT_EQ(lmiffxRegisterHandlers(), 1);
    struct Type {
        const char* name;
        FxEmitterType* type;
        size_t modifiers;
    };
    // The last column is how many modifiers registration attaches to the type.
    const Type kTypes[] = {{"dust", &gFxDust, 0},     {"splash", &gFxSplash, 1},       {"shard", &gFxShard, 2},
                           {"ripple", &gFxRipple, 0}, {"poster", &gFxPoster, 0},       {"lightning", &gFxLightning, 0},
                           {"spark", &gFxSpark, 1}};
    for (const Type& t : kTypes) {
        EXPECT_EQ(qstrNameTable0Find(t.name), t.type) << t.name;
        EXPECT_EQ(modifiersOf(*t.type).size(), t.modifiers) << t.name;
        // The stored count and the length found by walking the links are checked separately, so a
        // list whose count drifts from its nodes is caught.
        EXPECT_EQ(t.type->modifiers.count, t.modifiers) << t.name;
    }
    EXPECT_EQ(qstrNameTable0Find("Dust"), nullptr);  // names are case-sensitive
    EXPECT_EQ(qstrNameTable1Find("gravity"), &gFxGravity);
    EXPECT_EQ(qstrNameTable1Find("floorcoll"), &gFxFloorColl);

    // Sparks and splashes fall with the default acceleration, shards with their own and bounce.
    EXPECT_EQ(modifiersOf(gFxSpark)[0]->modifier, &gFxGravity);
    EXPECT_EQ(modifiersOf(gFxSpark)[0]->data, nullptr);
    EXPECT_EQ(modifiersOf(gFxSplash)[0]->modifier, &gFxGravity);
    const std::vector<const FxModifierNode*> shard = modifiersOf(gFxShard);
    EXPECT_EQ(shard[0]->modifier, &gFxGravity);
    ASSERT_NE(shard[0]->data, nullptr);
    EXPECT_EQ(static_cast<const float*>(shard[0]->data)[1], 16.0f);
    EXPECT_EQ(shard[1]->modifier, &gFxFloorColl);
    // An unknown modifier name returns null and, as the count below shows, leaves the shard's list
    // at two.
    EXPECT_EQ(gFxShard.addModifierByName(&gFxShard, "wind", nullptr), nullptr);

    // No scene is open at the application start: no world object, and the creators make nothing.
    EXPECT_EQ(lmiffxGetNode(), nullptr);
    // Eight creators serve seven types: "skid" has no type of its own and makes posters.
    for (const char* name : {"spark", "shard", "splash", "lightning", "dust", "poster", "skid", "ripple"})
        EXPECT_EQ(qstrNameTable2Call(name, lmiffxGetNode(), nullptr), nullptr) << name;
    EXPECT_EQ(qstrNameTable2Call("smoke", nullptr, nullptr), nullptr);

    // Started again, nothing is attached twice.
    ASSERT_EQ(lmiffxRegisterHandlers(), 1);
    // Registration can run many times in one process, so a second run must not append gravity and
    // the floor again, which would make shards fall twice as fast.
    EXPECT_EQ(gFxShard.modifiers.count, 2u);
    EXPECT_EQ(qstrNameTable0Find("spark"), &gFxSpark);
}

// Nothing is registered in the test body, so what it finds was put there by the engine start in
// SetUp.
TEST_F(LmiffxTest, TheApplicationStartRegistersThem)
{
    EXPECT_EQ(qstrNameTable0Find("poster"), &gFxPoster);
    EXPECT_EQ(qstrNameTable1Find("gravity"), &gFxGravity);
    EXPECT_EQ(gFxSpark.modifiers.count, 1u);
}

TEST_F(LmiffxTest, CreatorsApplyTheirTypeWithTheirCountsAndTextures)
{
    // Loaded before the level opens because registration looks the textures up by name and stores
    // their handles.
    QtwMaterial* spark  = texture("SPARK");
    QtwMaterial* splash = texture("SPLASH");
    QtwMaterial* ripple = texture("RIPPLE");
    QtwMaterial* skid   = texture("SKID");
    ASSERT_TRUE(spark && splash && ripple && skid);
    ASSERT_NO_FATAL_FAILURE(openLevel());
    EXPECT_EQ(gFxSparkTexture, spark->handle);
    EXPECT_EQ(gFxSplashTexture, splash->handle);
    EXPECT_EQ(gFxRippleTexture, ripple->handle);
    EXPECT_EQ(gFxSkidTexture, skid->handle);
    EXPECT_NE(gFxSparkTexture, 0u);
    QObj* node = lmiffxGetNode();

    // The order of the fields is offset, velocity, size, spread, lifetime, colour, material.
    // Material 0 leaves the choice of texture to the creator.
    FxSparkParams s = {{}, {0, -10, 0, 0}, 1, 1, 1000, 0x70FFFFFF, 0};
    EXPECT_EQ(lmiffxCreateSplash(node, &s), &gFxSplash);
    std::vector<QObjParticle*> p = particles(&gFxSplash);
    ASSERT_EQ(p.size(), 32u);
    EXPECT_EQ(p[31]->material, gFxSplashTexture);
    EXPECT_EQ(lmiffxCreateSplash(node, nullptr), &gFxSplash);
    p = particles(&gFxSplash);
    // 32 particles with a record and 2 more without one. Both sets sit in the same emitter, so the
    // second call's last particle is at index 33.
    ASSERT_EQ(p.size(), 34u) << "one emitter per type, reused";
    // Without a record the particle gets defaults: no texture, size 0.5 and a life of 2000 ms.
    EXPECT_EQ(p[33]->material, 0u);
    EXPECT_EQ(p[33]->size, 0.5f);
    EXPECT_EQ(p[33]->lifetime, 2000u);

    EXPECT_EQ(lmiffxCreateSpark(node, &s), &gFxSpark);
    // The creator writes into the record it is given, so a record used again carries the handle of
    // the last creator that filled it in.
    EXPECT_EQ(s.material, gFxSparkTexture) << "the caller's record takes the texture";
    EXPECT_EQ(particles(&gFxSpark).size(), 2u);

    // Skids: material 0 takes the skid texture, 1 the ripple's, others stay; posters keep their corners.
    FxPosterParams poster = {{{1, 0, 0, 0}, {2, 0, 0, 0}, {2, 0, 3, 0}, {1, 0, 3, 0}}, 5000, 0x7F7F7F7F, 0};
    const QVec3    place  = {100, 200, 300};
    // Moved away from the origin to show that corners are relative to the object: corner 2 at (2,
    // 0, 3) ends up at x 102 and z 303.
    qobjSetPosition(node, &place);
    EXPECT_EQ(lmiffxCreateSkid(node, &poster), &gFxPoster);
    poster.material = 1;
    lmiffxCreateSkid(node, &poster);
    poster.material = 9;
    lmiffxCreateSkid(node, &poster);
    p = particles(&gFxPoster);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0]->material, gFxSkidTexture);
    EXPECT_EQ(p[1]->material, gFxRippleTexture);
    EXPECT_EQ(p[2]->material, 9u);
    // Poster particles are larger than the common record and begin with it, so this cast is valid
    // just for particles of the poster emitter.
    const FxPosterParticle* pp = reinterpret_cast<const FxPosterParticle*>(p[2]);
    EXPECT_EQ(pp->corner[2].x, 102.0f);
    EXPECT_EQ(pp->corner[2].z, 303.0f);
    EXPECT_EQ(p[2]->position.x, 101.0f);
    EXPECT_EQ(p[2]->flags, 0u);

    // Ripples: three rings, each lower; the caller's record keeps the last.
    FxRippleParams r = {{5, 10, 5, 0}, 1, 1, 1, 0x70FFFFFF, 0};
    EXPECT_EQ(lmiffxCreateRipple(node, &r), &gFxRipple);
    p = particles(&gFxRipple);
    ASSERT_EQ(p.size(), 3u);
    // The columns are height, lifetime in ms, starting size and growth rate. With the object at y
    // 200 the offsets used are 10, 5 and -5, so the drops are 5 and then 10. The sizes and
    // lifetimes in the caller's record are replaced.
    const float kRing[3][4] = {{210, 1000, 30, 250}, {205, 1250, 20, 200}, {195, 1500, 10, 150}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(p[i]->position.y, kRing[i][0]) << i;
        EXPECT_EQ(p[i]->lifetime, uint32_t(kRing[i][1])) << i;
        EXPECT_EQ(p[i]->size, kRing[i][2]) << i;
        EXPECT_EQ(p[i]->velocity.x, kRing[i][3]) << i;
        EXPECT_EQ(p[i]->material, gFxRippleTexture) << i;
    }
    EXPECT_EQ(r.offset[1], -5.0f);
    EXPECT_EQ(r.lifetime, 1500u);

    // A dust puff's first frame; lightning makes eight segments.
    QtwMaterial* dust1 = texture("DUST01");
    // DUST01 was loaded after the level opened, so its handle is picked up by registering again.
    // That also makes a new world object, which is why the calls below ask for the node afresh
    // instead of using the one saved earlier.
    ASSERT_EQ(lmiffxRegisterHandlers(), 1);
    EXPECT_EQ(gFxDustTexturesGroup[0], dust1->handle);
    lmiffxCreateDust(lmiffxGetNode(), nullptr);
    p = particles(&gFxDust);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0]->material, dust1->handle);
    EXPECT_EQ(p[0]->colour, 0x7F7F7F7Fu);
    // Up is negative y here, so the puff rises.
    EXPECT_EQ(p[0]->velocity.y, -10.0f);
    lmiffxCreateLightning(lmiffxGetNode(), nullptr);
    EXPECT_EQ(particles(&gFxLightning).size(), 8u);
    qsceneClose();
}

TEST_F(LmiffxTest, SparksMoveFallAndExpireOnTheClock)
{
    ASSERT_NO_FATAL_FAILURE(openLevel());
    QObj*       node = lmiffxGetNode();
    const QVec3 place = {0, 20, 30};
    qobjSetPosition(node, &place);
    at(1000);
    // A spread of 0 cancels the random part of the velocity, so both sparks move exactly alike and
    // their values can be checked to the last bit.
    FxSparkParams s = {{1, 2, 3, 0}, {105.75f, 0, 0, 0}, 0.5f, 0.0f, 500, 0x70FFFFFF, 0};
    ASSERT_EQ(qstrNameTable2Call("spark", node, &s), &gFxSpark);
    std::vector<QObjParticle*> p = particles(&gFxSpark);
    ASSERT_EQ(p.size(), 2u);
    for (QObjParticle* q : p) {
        EXPECT_EQ(q->flags, 1u);
        EXPECT_EQ(q->birth, 6000u);
        // Engine time at creation, 5000 + 1000. With a life of 500 ms the particle is due at 6500,
        // which is 1500 on the test clock.
        EXPECT_EQ(q->position.x, 1.0f);
        // The object's place plus the record's offset: 20 + 2, and likewise 30 + 3 for z.
        EXPECT_EQ(q->position.y, 22.0f);
        EXPECT_EQ(q->position.z, 33.0f);
        EXPECT_EQ(q->velocity.x, 105.75f);
    }

    // 33 ms: velocity x dt x the single-precision 0.001 in double, rounded once,
    // then the velocity once more; gravity then adds 9.81 x dt x 0.001.
    at(1033);
    tick();
    p = particles(&gFxSpark);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0]->previous.x, 1.0f);
    uint32_t bits;
    std::memcpy(&bits, &p[0]->position.x, 4);
    EXPECT_EQ(bits, 0x42dc7ac1u) << p[0]->position.x;  // 110.23975; an exact 0.001 gives 110.23974
    // The move uses the velocity from before gravity is added. That was 0 in y, so the height is
    // unchanged after the first update although the fall speed is not.
    EXPECT_EQ(p[0]->position.y, 22.0f);
    EXPECT_FLOAT_EQ(p[0]->velocity.y, 9.81f * 0.033f);
    const QObjPEmitter* e = emitterOf(&gFxSpark);
    EXPECT_EQ(e->boundsMax.x, p[0]->position.x);
    EXPECT_EQ(e->lastUpdate, 6033u);

    at(1499);
    tick();
    // At an age of 499 ms the sparks are still there, and at 500 they go: the end of the lifetime
    // is exclusive.
    EXPECT_EQ(particles(&gFxSpark).size(), 2u);
    at(1500);
    tick();
    EXPECT_EQ(particles(&gFxSpark).size(), 0u) << "both go in one update, the second moved into the first's place";
    qsceneClose();
    bool live = false;
    // The node is compared as an address and not followed, since its object should be gone by now.
    for (QmemFreeNode* n = qmemFreeListFirst(gQobjPool); n; n = qmemFreeNodeNext(n))
        live = live || qmemFreeNodePayload(n) == node;
    EXPECT_FALSE(live) << "the world object goes with the scene, its emitters with it";
}

TEST_F(LmiffxTest, SpawnsDrawTheirRandomValuesInOrder)
{
    ASSERT_NO_FATAL_FAILURE(openLevel());
    QObj*        node  = lmiffxGetNode();
    // Made directly and not through the world object, so the test owns this emitter and must
    // destroy it itself.
    QObjPEmitter* e    = gFxSpark.createEmitter(&gFxSpark, 16);
    // Saving the generator's state lets the test draw six values in advance, put the state back,
    // and have the two spawns draw the same six.
    const uint32_t saved = gQmathTables.random;
    int32_t      r[6];
    for (int32_t& v : r)
        v = int32_t(qmathRandom() & 0xFF) - 128;
    gQmathTables.random = saved;
    // without a record: (r - 128) / 32 on each axis, x then y then z
    gFxSpark.spawn(&gFxSpark, node, e, 1, 0, nullptr);
    FxSparkParams s = {{}, {1, 2, 3, 0}, 1, 3.0f, 100, 0, 0};
    gFxSpark.spawn(&gFxSpark, node, e, 1, 0, &s);
    const QObjParticle* a = static_cast<QObjParticle*>(e->particles->items[0]);
    const QObjParticle* b = static_cast<QObjParticle*>(e->particles->items[1]);
    // Without a record a draw of 64 gives a speed of 2, and the range is -4 to just under 4.
    EXPECT_EQ(a->velocity.x, r[0] / 32.0f);
    EXPECT_EQ(a->velocity.z, r[2] / 32.0f);
    EXPECT_EQ(a->size, 10.0f);
    // With a record the draw is scaled by the spread and added to the given velocity: 64 gives 1 +
    // 3 x 64 / 128 = 2.5. The sum is made in double and rounded once to float.
    EXPECT_EQ(b->velocity.x, float(1 + 3.0 * r[3] / 128));
    EXPECT_EQ(b->velocity.y, float(2 + 3.0 * r[4] / 128));
    EXPECT_EQ(b->velocity.z, float(3 + 3.0 * r[5] / 128));
    gQmathTables.random = saved;
    for (int i = 0; i < 6; i++)
        qmathRandom();
    // Six draws must leave the generator where a spawn of two particles leaves it. One extra draw
    // would change the random values of whatever is created next.
    const uint32_t after = gQmathTables.random;
    gQmathTables.random  = saved;
    gFxSpark.spawn(&gFxSpark, node, e, 2, 0, &s);
    EXPECT_EQ(gQmathTables.random, after) << "three values per particle";
    gFxSpark.destroyEmitter(&gFxSpark, e);
    qsceneClose();
}

TEST_F(LmiffxTest, ShardsSpinAcrossTheirFlightAndBounceOnTheFloor)
{
    ASSERT_NO_FATAL_FAILURE(openLevel());
    QObj*        node = lmiffxGetNode();
    struct Case {
        float v[3];
        float spinAxis[3];
    };
    // In these cases the spin is about z when the velocity's x is below its z, with the sign
    // counted (-3 is below 3), and about x otherwise, including when both are 0.
    const Case kCases[] = {{{1, 0, 5}, {0, 0, 1}}, {{5, 0, 1}, {1, 0, 0}}, {{-3, 7, 3}, {0, 0, 1}}, {{0, 9, 0}, {1, 0, 0}}};
    for (const Case& c : kCases) {
        FxShardParams s = {{}, {c.v[0], c.v[1], c.v[2], 0}, {1000.7f, -1.5f, 70000, 0}, 2, 1000, 0x70AF3F3F, 0};
        lmiffxCreateShard(node, &s);
    }
    std::vector<QObjParticle*> p = particles(&gFxShard);
    ASSERT_EQ(p.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(p[i]->flags, 3u);
        EXPECT_EQ(p[i]->spin.x, kCases[i].spinAxis[0]) << i;
        EXPECT_EQ(p[i]->spin.z, kCases[i].spinAxis[2]) << i;
    }
    // The steps lose their fraction and keep the low 16 bits: 1000.7 becomes 1000, -1.5 becomes -1
    // and so 0xFFFF, and 70000 becomes 4464.
    EXPECT_EQ(p[0]->spinSteps[0], 1000);
    EXPECT_EQ(p[0]->spinSteps[1], 0xFFFF);
    EXPECT_EQ(p[0]->spinSteps[2], QAngle(70000 & 0xFFFF));

    // The floor: a shard at y 0.5 falling at 2 ends on it going up at 1.6.
    QObjPEmitter* e = emitterOf(&gFxShard);
    QObjParticle  q = {};
    q.position.y    = 0.5f;
    q.velocity.y    = 2.0f;
    void* saved     = e->particles->items[0];
    // A local particle stands in for the first one so that the step can be tried on known values.
    // The real pointer must go back before the scene closes, or the emitter would be left pointing
    // into this stack frame.
    e->particles->items[0] = &q;
    gFxFloorColl.step(&gFxFloorColl, e, nullptr);
    EXPECT_EQ(q.position.y, 0.0f);
    // The speed is reversed and keeps 0.8 of its size: 2 becomes -1.6.
    EXPECT_FLOAT_EQ(q.velocity.y, -1.6f);
    e->particles->items[0] = saved;
    qsceneClose();
}

TEST_F(LmiffxTest, LightningChainsItsSegmentsFromStartToEnd)
{
    ASSERT_NO_FATAL_FAILURE(openLevel());
    QObj*        node = lmiffxGetNode();
    const QVec3  place = {10, 0, 0};
    qobjSetPosition(node, &place);
    QObjPEmitter*     e = gFxLightning.createEmitter(&gFxLightning, 8);
    // The fields are start, end, segment count, thickness, jitter and material. The count starts
    // at 0 for the empty case.
    FxLightningParams l = {{0, 0, 0, 0}, {40, 80, 0, 0}, 0, 2, 6, 0};
    const uint32_t    saved = gQmathTables.random;
    gFxLightning.spawn(&gFxLightning, node, e, 1, 0, &l);
    EXPECT_EQ(e->particles->count, 0) << "no segments, nothing";
    // The empty case must not draw random values either, so the generator's state is unchanged.
    EXPECT_EQ(gQmathTables.random, saved);
    l.segments = 4;
    gFxLightning.spawn(&gFxLightning, node, e, 1, 0, &l);
    // One bolt of four segments takes four places in the emitter, so an emitter's capacity has to
    // be counted in segments and not in bolts.
    ASSERT_EQ(e->particles->count, 4);
    for (int i = 0; i < 4; i++) {
        const QObjParticle* s = static_cast<QObjParticle*>(e->particles->items[i]);
        // Each segment outlives the one before it by 10 ms, so the bolt goes out from its start to
        // its end.
        EXPECT_EQ(s->lifetime, uint32_t(300 + 10 * i));
        EXPECT_EQ(s->colour, 0xFFAF1010u);
        EXPECT_EQ(s->size, 2.0f);
        EXPECT_EQ(s->flags, 0u);
        if (i > 0) {
            const QObjParticle* before = static_cast<QObjParticle*>(e->particles->items[i - 1]);
            // A segment runs from previous to position, so starting where the one before ended
            // leaves no gap even though the joints are jittered.
            EXPECT_EQ(s->previous.x, before->position.x) << i;
            EXPECT_EQ(s->previous.y, before->position.y) << i;
        }
    }
    const QObjParticle* first = static_cast<QObjParticle*>(e->particles->items[0]);
    const QObjParticle* last  = static_cast<QObjParticle*>(e->particles->items[3]);
    EXPECT_EQ(first->previous.x, 10.0f);
    // The end point is relative to the object, 40 + 10, and has no jitter, so an exact comparison
    // works.
    EXPECT_EQ(last->position.x, 50.0f) << "the last segment ends on the end";
    EXPECT_EQ(last->position.y, 80.0f);
    // a quarter of the way, give or take the jitter of 6
    EXPECT_NEAR(first->position.x, 20.0f, 6.0f);
    // The start is (10, 0) and the end (50, 80), so the unjittered first joint is (20, 20).
    EXPECT_NEAR(first->position.y, 20.0f, 6.0f);
    gFxLightning.destroyEmitter(&gFxLightning, e);
    qsceneClose();
}

TEST_F(LmiffxTest, RipplesGrowAtTheirRateAndGoWhenTheirTimeIsUp)
{
    ASSERT_NO_FATAL_FAILURE(openLevel());
    at(0);
    FxRippleParams r = {{0, 0, 0, 0}, 1, 1, 1, 0x70FFFFFF, 0};
    lmiffxCreateRipple(lmiffxGetNode(), &r);
    at(500);
    tick();
    std::vector<QObjParticle*> p = particles(&gFxRipple);
    ASSERT_EQ(p.size(), 3u);
    // Ripples use the x velocity as a growth rate in units per second: 250 x 0.5 s = 125 on top of
    // the starting 30.
    EXPECT_EQ(p[0]->size, 30 + 125.0f);
    EXPECT_EQ(p[1]->size, 20 + 100.0f);
    EXPECT_EQ(p[2]->size, 10 + 75.0f);
    EXPECT_EQ(p[0]->position.x, 0.0f) << "ripples stay where they are";
    at(999);
    tick();
    // The rings live 1000, 1250 and 1500 ms, so the first is due at 1000 and not a millisecond
    // sooner.
    EXPECT_EQ(particles(&gFxRipple).size(), 3u);
    at(1000);
    tick();
    p = particles(&gFxRipple);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0]->lifetime, 1500u) << "the last ring took the first one's place";
    at(2000);
    tick();
    EXPECT_EQ(particles(&gFxRipple).size(), 0u);
    qsceneClose();
}

// What each type draws with the time a particle has left.
// Shards draw both windings; the default bolt has eight segments, the first one checked.
struct RenderCase {
    const char* type;
    uint32_t    left;  // ms
    int         kind;  // primitive: 0 triangle, 1 quad, 2 line
    size_t      calls;
    uint32_t    state;
    uint8_t     rgba[4];
};
// Rows come in pairs on either side of a cap where the type has one. In the spark rows alpha is
// half the time left, so 400 gives 200 and 600 stops at 255. Posters use a quarter. Splashes and
// ripples use an eighth on all four channels, 500 giving 62. Shards use half but stop at 128, and
// the lightning row uses the time itself.
const RenderCase kRenderCases[] = {
    {"spark", 400, 2, 1, 0x2202, {0xFF, 0xFF, 0xFF, 200}},
    {"spark", 600, 2, 1, 0x2202, {0xFF, 0xFF, 0xFF, 255}},
    {"splash", 500, 1, 1, 0x2202, {62, 62, 62, 62}},
    {"splash", 1500, 1, 1, 0x2202, {0x80, 0x80, 0x80, 0x80}},
    {"poster", 800, 1, 1, 0x4102, {0xFF, 0xFF, 0xFF, 200}},
    {"poster", 2000, 1, 1, 0x4102, {0xFF, 0xFF, 0xFF, 255}},
    {"ripple", 1000, 1, 1, 0x2203, {125, 125, 125, 125}},
    {"ripple", 2500, 1, 1, 0x2203, {255, 255, 255, 255}},
    {"shard", 200, 0, 2, 0x6502, {0xAF, 0x3F, 0x3F, 100}},
    {"shard", 300, 0, 2, 0x6502, {0xAF, 0x3F, 0x3F, 128}},
    {"lightning", 100, 2, 8, 0x2202, {0xAF, 0x10, 0x10, 100}},
    {"dust", 1500, 1, 1, 0x2202, {0x7F, 0x7F, 0x7F, 0x7F}},
};

TEST_F(LmiffxTest, EachTypeFadesByTheTimeLeft)
{
    ASSERT_NO_FATAL_FAILURE(openLevel());
    for (const RenderCase& c : kRenderCases) {
        // Back to 0 before creating, so the particle is born at the clock's origin and its age
        // equals the clock's value.
        at(0);
        ASSERT_EQ(lmiffxRegisterHandlers(), 1);  // a fresh world object each time
        FxEmitterType* type = static_cast<FxEmitterType*>(qstrNameTable0Find(c.type));
        ASSERT_NE(type, nullptr);
        ASSERT_EQ(qtwworldApplyEffect(lmiffxGetNode(), c.type, 1, 0, nullptr), 1);
        // The bounds-checked access throws if nothing was spawned, instead of reading past an
        // empty vector.
        QObjParticle* p = particles(type).at(0);
        // With a birth at 0, setting the clock to lifetime - left leaves exactly that many ms.
        at(p->lifetime - c.left);
        PrimRecorder rec;
        // Rendered directly without an update, so the particle is neither moved nor removed
        // between setting the clock and reading its colour.
        type->render(type, emitterOf(type), nullptr);
        ASSERT_EQ(rec.calls.size(), c.calls) << c.type;
        const PrimCall& call = rec.calls[0];
        EXPECT_EQ(call.kind, c.kind) << c.type;
        EXPECT_EQ(call.flags, c.state) << c.type;
        const QtwPrimVertex& v = call.v[0];
        EXPECT_EQ(v.r, c.rgba[0]) << c.type << " " << c.left;
        EXPECT_EQ(v.g, c.rgba[1]) << c.type << " " << c.left;
        EXPECT_EQ(v.b, c.rgba[2]) << c.type << " " << c.left;
        EXPECT_EQ(v.a, c.rgba[3]) << c.type << " " << c.left;
    }
    qsceneClose();
}

TEST_F(LmiffxTest, ShapesFaceTheCameraOrLieOnTheGround)
{
    // Must exist before registration: with a texture a spark is drawn as a quad, while the table
    // above expects a line without one.
    QtwMaterial* spark = texture("SPARK");
    ASSERT_NE(spark, nullptr);
    ASSERT_NO_FATAL_FAILURE(openLevel());
    QObj* node = lmiffxGetNode();
    at(0);
    QtwWorldEffect* w = qtwworldEffectOf(node);
    ASSERT_NE(w, nullptr);
    // a ripple of size 10 at the origin: the square (+/-10, 0, +/-10)
    ASSERT_EQ(qtwworldApplyEffect(node, "ripple", 1, 0, nullptr), 1);
    PrimRecorder rec;
    // Updates and draws in one call, so the recorder has to be in place before it.
    qtwworldUpdateEffects(node);
    ASSERT_FALSE(rec.calls.empty());
    const PrimCall& q = rec.calls.back();
    EXPECT_EQ(q.v[0].x, -10.0f);
    EXPECT_EQ(q.v[0].z, -10.0f);
    EXPECT_EQ(q.v[2].x, 10.0f);
    EXPECT_EQ(q.v[2].z, 10.0f);
    EXPECT_EQ(q.v[1].y, 0.0f);
    EXPECT_EQ(q.v[1].v, 1.0f);
    EXPECT_EQ(q.v[3].u, 1.0f);

    // A textured spark streak is a quad of half-width = size across its segment, square to the view.
    QtwCamera cam = {};
    // The remaining entries are already zero, which makes the view's rotation the identity.
    for (int i = 0; i < 3; i++)
        cam.view.m[i][i] = 1.0f;  // looking along z
    FxSparkParams s = {{}, {0, 0, 0, 0}, 2.0f, 0.0f, 1000, 0x70FFFFFF, 0};
    lmiffxCreateSpark(node, &s);
    for (QObjParticle* p : particles(&gFxSpark)) {
        // Placed by hand as a segment 10 long up the y axis. Its width must be square both to that
        // and to the view along z, so it lies along x.
        p->previous = {0, 0, 5};
        p->position = {0, 10, 5};
    }
    // Drops the ripple's calls so that the index below refers to the streak.
    rec.calls.clear();
    gFxSpark.render(&gFxSpark, emitterOf(&gFxSpark), &cam);
    ASSERT_EQ(rec.calls.size(), 2u) << "each particle its own quad";
    const PrimCall& k = rec.calls[0];
    EXPECT_EQ(k.kind, 1);
    EXPECT_EQ(k.material, gFxSparkTexture);
    // Which side comes first depends on the order of the cross product, so the size is checked
    // here and the opposite signs further down.
    EXPECT_FLOAT_EQ(std::fabs(k.v[0].x), 2.0f);
    EXPECT_EQ(k.v[0].y, 0.0f);
    EXPECT_EQ(k.v[1].y, 10.0f);
    EXPECT_FLOAT_EQ(k.v[2].x, -k.v[1].x);
    EXPECT_EQ(k.v[2].z, 5.0f);
    qsceneClose();
}

TEST_F(LmiffxTest, DustTurnsThroughItsSixteenFrames)
{
    QtwMaterial* frames[16];
    for (int i = 0; i < 16; i++) {
        char name[8];
        snprintf(name, sizeof name, "DUST%02d", i + 1);
        frames[i] = texture(name);
        ASSERT_NE(frames[i], nullptr);
    }
    ASSERT_NO_FATAL_FAILURE(openLevel());
    struct Case {
        uint32_t left;
        int      frame;
    };
    // The expected frame is 15 x (1000 - left) / 1000 without its fraction, and 0 while more than
    // a second is left. 500 gives 7.5 and so 7, 134 gives 12.99 and so 12, and 0 gives 15.
    const Case kCases[] = {{2000, 0}, {1000, 0}, {999, 0}, {500, 7}, {134, 12}, {1, 14}, {0, 15}};
    at(0);
    lmiffxCreateDust(lmiffxGetNode(), nullptr);
    QObjParticle* p = particles(&gFxDust).at(0);
    for (const Case& c : kCases) {
        at(p->lifetime - c.left);
        PrimRecorder rec;
        gFxDust.render(&gFxDust, emitterOf(&gFxDust), nullptr);
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0].material, frames[c.frame]->handle) << c.left;
    }
    // Without a cap the index would go past the sixteenth texture here. The last frame is kept
    // until an update removes the particle.
    at(p->lifetime + 1);  // past its time, before the update takes it
    PrimRecorder rec;
    gFxDust.render(&gFxDust, emitterOf(&gFxDust), nullptr);
    EXPECT_EQ(rec.calls.at(0).material, frames[15]->handle);
    qsceneClose();
}

TEST_F(LmiffxTest, AnimObjectsTurnTheirThreeTexturesThirtyTimesASecond)
{
    QtwMaterial* fan[3] = {texture("FAN1"), texture("FAN2"), texture("FAN3")};
    ASSERT_TRUE(fan[0] && fan[1] && fan[2]);
    QtwTexture* t[3];
    for (int i = 0; i < 3; i++)
        t[i] = qtwmatGetTexture(fan[i], 0);
    // Opened without openLevel because the animated object must be in the list before
    // registration, which is when the slots are filled.
    ASSERT_EQ(qsceneOpen(GameFolder::kScene), 1);
    // It has no model, so the textures turned are those of the global FAN materials.
    QpropDef anim = {};
    anim.id       = qstrHash("ANIM");
    qtwListAdd(qobjTreeObjectList(), &anim);
    at(100);
    ASSERT_EQ(lmiffxRegisterHandlers(), 1);
    ASSERT_EQ(gFxSkidCount, 1);
    ASSERT_NE(gFxSkidNode, nullptr);
    EXPECT_EQ(gFxSkids[0].object, &anim);
    EXPECT_EQ(gFxSkids[0].time, 5100u);
    EXPECT_EQ(gFxSkids[0].count, 3);
    EXPECT_EQ(gFxSkids[0].rate, 30);

    // The step is due after 33 ms, which is 1000 / 30 in whole numbers. The slot started at 100 on
    // the test clock.
    at(132);  // 32 ms: not yet
    tick();
    EXPECT_EQ(qtwmatGetTexture(fan[0], 0), t[0]);
    at(133);
    tick();
    EXPECT_EQ(gFxSkids[0].frame, 1);
    // Each material takes the texture of the next one and the last takes the first's, so the
    // materials stay and their textures rotate.
    EXPECT_EQ(qtwmatGetTexture(fan[0], 0), t[1]);
    EXPECT_EQ(qtwmatGetTexture(fan[1], 0), t[2]);
    EXPECT_EQ(qtwmatGetTexture(fan[2], 0), t[0]);
    // Two more steps at 166 and 199 bring the frame count from 1 through 2 back to 0.
    for (uint32_t ms = 166; ms <= 199; ms += 33) {
        at(ms);
        tick();
    }
    EXPECT_EQ(gFxSkids[0].frame, 0);
    EXPECT_EQ(qtwmatGetTexture(fan[0], 0), t[0]) << "three steps bring them back";
    EXPECT_STREQ(qtwTextureGetName(qtwmatGetTexture(fan[2], 0)), "FAN3");

    // The slot points at a local object, so the slots are dropped first and the object is then
    // taken off the list, both before it goes out of scope.
    lmiffxShutdown();
    EXPECT_EQ(gFxSkidNode, nullptr);
    qtwListRemove(qobjTreeObjectList(), &anim);
    qsceneClose();
}

TEST_F(LmiffxTest, EachAnimObjectTurnsItsOwnModelsTextures)
{
    QtwMaterial* fan[3] = {texture("FAN1"), texture("FAN2"), texture("FAN3")};
    ASSERT_TRUE(fan[0] && fan[1] && fan[2]);
    QtwTexture* t[3];
    for (int i = 0; i < 3; i++)
        t[i] = qtwmatGetTexture(fan[i], 0);
    ASSERT_EQ(qsceneOpen(GameFolder::kScene), 1);
    // three objects, each with a model of its own materials: a shared set would turn three times and stand still
    constexpr int kObjects = 3;
    QpropDef      anim[kObjects] = {};
    QtwModel      model[kObjects] = {};
    QtwMaterial*  own[kObjects][3];
    for (int k = 0; k < kObjects; k++) {
        model[k].materials = qlistCreate(4);
        for (int i = 0; i < 3; i++) {
            // A clone starts with the same texture as its source but is a separate material, so
            // changing its texture leaves the source and the other objects' clones alone.
            own[k][i] = qtwmatClone(fan[i]);
            qlistInsert(model[k].materials, own[k][i]);
        }
        anim[k].id    = qstrHash("ANIM");
        anim[k].model = &model[k];
        qtwListAdd(qobjTreeObjectList(), &anim[k]);
    }
    at(100);
    ASSERT_EQ(lmiffxRegisterHandlers(), 1);
    ASSERT_EQ(gFxSkidCount, kObjects);
    at(133);
    tick();
    for (int k = 0; k < kObjects; k++) {
        // After one step each object must be exactly one texture on, whichever place it has in the
        // list.
        EXPECT_EQ(qtwmatGetTexture(own[k][0], 0), t[1]) << k;
        EXPECT_EQ(qtwmatGetTexture(own[k][1], 0), t[2]) << k;
        EXPECT_EQ(qtwmatGetTexture(own[k][2], 0), t[0]) << k;
    }
    EXPECT_EQ(qtwmatGetTexture(fan[0], 0), t[0]) << "the global materials are not the objects'";
    lmiffxShutdown();
    // The models and definitions are local, so they leave the object list and their material lists
    // are destroyed after the shutdown has dropped the slots.
    for (int k = 0; k < kObjects; k++) {
        qtwListRemove(qobjTreeObjectList(), &anim[k]);
        qlistDestroy(model[k].materials);
    }
    qsceneClose();
}

TEST_F(LmiffxTest, UnsupportedKindsOnlyLog)
{
    DebugPrintCapture print;
    // Kind 0 returns null without a message, while an unknown kind such as 7 returns null and
    // logs.
    EXPECT_EQ(lmiffxCreate(0, nullptr), nullptr);
    EXPECT_FALSE(print.has("Unsupported"));
    EXPECT_EQ(lmiffxCreate(7, nullptr), nullptr);
    EXPECT_TRUE(print.has("qfxCreate : Unsupported effect"));
    EXPECT_EQ(lmiffxLoadAnimTable("NoSuchSet", nullptr, 0), 0);
}

// The draw distance after measurements of (frames, ms), from a distance and an adjusting state.
struct QualityCase {
    const char* what;
    float       from;
    uint32_t    adjusting;
    struct {
        uint16_t frames, ms;
        // Kept as the bits of a float so that the order of rounding is tested too: 169.99998 and
        // 170 are different results here.
        uint32_t bits;  // the distance after it
    } steps[3];
};
// The steps of a row run on from one another, and a step with 0 frames ends it. While adjusting,
// 30 fps closes 1/75 of the gap to 200: 150 + 50 / 75 = 150.667. At 27 fps a distance of 195 is
// left alone, while 189 drops by about 10. 60 appears as the lower limit.
const QualityCase kQualityCases[] = {
    {"steady 30 at 200", 200, 0, {{3, 100, 0x43480000}, {3, 100, 0x43480000}, {3, 100, 0x43480000}}},
    // 2 / (100 x 0.001f) rounds to 20 in single precision: 200 - 80, then - 1.6, then 27 fps closes 1/75 of the gap
    {"20, 20, 27", 200, 0, {{2, 100, 0x42f00000}, {2, 100, 0x42eccccd}, {27, 1000, 0x42eef9db}}},
    {"10 from 60 stays", 60, 0, {{1, 100, 0x42700000}, {1, 100, 0x42700000}, {}}},
    // 29.9999986 fps, not 30: 169.99998, not 170
    {"3 in 100 from 150", 150, 0, {{3, 100, 0x4329ffff}, {}, {}}},
    // 25.9999988 fps is below 26, so the small step: 100 - 0.4, not 100 + 100/75
    {"13 in 500 adjusting", 100, 1, {{13, 500, 0x42c73333}, {}, {}}},
    {"27 near 200 stays", 195, 0, {{27, 1000, 0x43430000}, {}, {}}},
    {"27 further off", 189, 0, {{27, 1000, 0x4332ffff}, {}, {}}},
    {"30 adjusting", 150, 1, {{30, 1000, 0x4316aaab}, {}, {}}},
    // 40000 ms read as a 16-bit count is negative
    {"a long pause", 200, 0, {{1, 40000, 0x42700000}, {}, {}}},
};

TEST_F(LmiffxTest, TheDrawDistanceFollowsTheFrameRate)
{
    // The distance is applied to this global camera's far clip, so one must exist before the first
    // call.
    gLmCamera = qobjCameraCreate();
    ASSERT_NE(gLmCamera, nullptr);
    QtwCamera* camera = static_cast<QtwCamera*>(qobjGetModel(gLmCamera));
    uint32_t clock = 0;
    at(clock);
    gFxQuality = 150.0f;
    lmiffxAdaptQuality(0.0f);  // the first call applies the distance and starts the clock
    EXPECT_EQ(camera->farClip, 150.0f);
    EXPECT_EQ(gFxQualityTime, 5000u);
    for (const QualityCase& c : kQualityCases) {
        // The distance and state are set directly to give each row its own start, and the clock
        // runs on across rows.
        gFxQuality   = c.from;
        gFxAdjusting = c.adjusting;
        lmiffxSetQuality(c.from);
        for (const auto& s : c.steps) {
            if (!s.frames)
                break;
            // frames - 1 calls at the interval's start, the last one at its end
            at(clock);
            // No time has passed for these calls, so they just add to the frame count. For {3,
            // 100} there are two calls at the start and one 100 ms later, which is 3 frames in 0.1
            // s.
            for (uint32_t f = 1; f < s.frames; f++)
                lmiffxAdaptQuality(0.0f);
            clock += s.ms;
            at(clock);
            lmiffxAdaptQuality(0.0f);
            uint32_t bits;
            std::memcpy(&bits, &gFxQuality, 4);
            EXPECT_EQ(bits, s.bits) << c.what << ": " << gFxQuality;
            EXPECT_EQ(camera->farClip, gFxQuality) << c.what;
            // A finished measurement clears the count, so the next step starts from zero.
            EXPECT_EQ(gFxFrames, 0u);
        }
    }
    // fewer than 100 ms measure nothing
    gFxQuality = 100.0f;
    at(clock + 99);
    lmiffxAdaptQuality(0.0f);
    EXPECT_EQ(gFxQuality, 100.0f);
    // The frame is still counted towards the measurement that is under way.
    EXPECT_EQ(gFxFrames, 1u);
    qobjFree(gLmCamera);
    // The pointer is global, so it is cleared to keep later code from using the freed camera.
    gLmCamera = nullptr;
}

}  // namespace
