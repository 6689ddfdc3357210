/*
 * Tests particle emitters, their modifiers and world-effect objects on a clock that the tests set
 * by hand. The effect built here has real create, destroy and update functions but does nothing on
 * spawn and render, so the tests place particles themselves. An update moves particles by the time
 * since lastUpdate, runs the modifiers and only then stamps lastUpdate, which is why a test sets
 * the clock first and updates after. The last test goes the whole way, from update list 8 through
 * an object's ops to the emitters it holds.
 */
#include "Qge/QgeMods/qobjpemit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwworldfx.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qstring.h"
#include "platform/vslmain.h"
#include "support/msclock.h"
#include "support/qtwengine.h"

namespace {


// Comparing bits shows a difference in the last place that a printed value would hide; memcpy
// reads them without breaking the aliasing rules.
uint32_t bitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// What each modifier saw, in call order: its tag, the emitter's last update
// time and the first particle's x.
struct Seen {
    int      tag;
    uint32_t lastUpdate;
    float    x;
};
std::vector<Seen> gSeen;
// data is the pointer given to addModifier and here leads to the tag. Without particles x is
// logged as 0.
void recordStep(QObjPEmitModifier*, QObjPEmitter* e, void* data)
{
    const QObjParticle* p = e->particles->count ? static_cast<QObjParticle*>(e->particles->items[0]) : nullptr;
    gSeen.push_back({*static_cast<int*>(data), e->lastUpdate, p ? p->position.x : 0.0f});
}
int               noStart() { return 1; }
QObjPEmitModifier gRecorder = {noStart, recordStep};

void noSpawn(QObjPEmitEffect*, QObj*, QObjPEmitter*, int32_t, int32_t, void*) {}
void noRender(QObjPEmitEffect*, QObjPEmitter*, void*) {}
int  gUpdates;
// Counts and then passes on to the real update, so particles still move. Tests that call
// qobjPEmitUpdate directly are not counted.
int32_t countUpdate(QObjPEmitEffect* effect, QObjPEmitter* emitter)
{
    gUpdates++;
    return qobjPEmitUpdate(effect, emitter);
}

// Filled by position, so the order has to match the struct. The last entry is an empty modifier
// list, so two effects made here share no modifiers.
QObjPEmitEffect makeEffect()
{
    return {qobjPEmitEffectDestroy, qobjPEmitAddModifier, qobjPEmitAddModifierByName, qobjPEmitClearModifiers,
            qobjPEmitCreate,        qobjPEmitDestroy,     noSpawn,                    countUpdate,
            noRender,               {}};
}

// The engine on a clock of our own: engine time = 5000 + the clock.
class QobjPEmitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before the engine starts, so that the engine's time runs on this clock from
        // the beginning.
        msClockInstall(5000);
        ASSERT_TRUE(engine.start());
        gSeen.clear();
        gUpdates = 0;
        effect   = makeEffect();
    }
    void TearDown() override
    {
        // Runs while the engine is still up, since the engine member is destroyed after TearDown.
        // A test may already have emptied the list through destroyEffect, so clearing an empty one
        // must work.
        qobjPEmitClearModifiers(&effect);
        msClockRemove();
    }
    static void at(uint32_t ms) { gMsClock = ms; }
    static QObjParticle* spawn(QObjPEmitter* e, uint32_t flags, QVec3 position, QVec3 velocity, uint32_t lifetime)
    {
        // Also enters the particle in e->particles; the tests count on that without a separate
        // insert.
        QObjParticle* p = qobjPEmitTake(e);
        *p              = QObjParticle{};
        p->flags        = flags;
        p->position     = position;
        p->velocity     = velocity;
        p->lifetime     = lifetime;
        // The same sum as the engine time, so the particle starts with age 0.
        p->birth        = 5000 + uint32_t(gMsClock);
        return p;
    }
    QtwTestEngine   engine;
    QObjPEmitEffect effect;
};

TEST_F(QobjPEmitTest, ParticlesMoveByTheirScaledStepPlusTheirVelocity)
{
    at(0);
    QObjPEmitter* e = qobjPEmitCreate(&effect, 4);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->lastUpdate, 5000u);
    QObjParticle* a = spawn(e, 1, {0, 0, 0}, {10, 0, 0}, 60000);  // flags bit 0: moving
    // a double step with the widened float 0.001, rounded once, then the velocity
    // in float: an exact 0.001, float arithmetic or one rounding give other bits
    QObjParticle* b = spawn(e, 1, {100.25f, -3, 0}, {12.34f, 0, 0}, 60000);
    QObjParticle* still = spawn(e, 0, {500, 500, 500}, {1, 1, 1}, 60000);
    at(100);
    EXPECT_EQ(qobjPEmitUpdate(&effect, e), 3);
    EXPECT_EQ(a->position.x, 11.0f) << "1 from the step and 10 more";
    EXPECT_EQ(a->previous.x, 0.0f);
    EXPECT_EQ(still->position.x, 500.0f) << "not moving";
    // b ends near 113.8, beyond a at 11. The still particle at 500 would be larger if it were
    // counted.
    EXPECT_EQ(e->boundsMax.x, b->position.x);
    EXPECT_EQ(e->boundsMin.y, -3.0f);
    EXPECT_EQ(e->boundsMax.y, 0.0f) << "the still particle is not in the bounds";
    EXPECT_EQ(e->lastUpdate, 5100u);
    // Put back to its start, so that the next update is a single step of 6100 - 5100 = 1000 ms:
    // 100.25 + 12.34 + 12.34 = 124.93.
    b->position = {100.25f, -3, 0};
    at(1100);
    qobjPEmitUpdate(&effect, e);
    EXPECT_EQ(bitsOf(b->position.x), 0x42f9dc2au) << b->position.x;
    // the time since the last update is an unsigned difference: a last update
    // 1000 ms after now is 2^32 - 1000 ms ago
    b->position     = {0, 0, 0};
    b->velocity     = {1, 0, 0};
    // 6100 - 7100 wraps to 4294966296.
    e->lastUpdate   = 5000 + 1100 + 1000;
    qobjPEmitUpdate(&effect, e);
    EXPECT_EQ(b->position.x, float(4294966296.0 * double(0.001f)) + 1.0f);
    // with nothing moving the bounds are the reset values
    a->flags = b->flags = 0;
    qobjPEmitUpdate(&effect, e);
    // Minimum high and maximum low, so that the first moving particle replaces both. k steps
    // through x, y and z.
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ((&e->boundsMin.x)[k], 99999.0f) << k;
        EXPECT_EQ((&e->boundsMax.x)[k], -99999.0f) << k;
    }
    qobjPEmitDestroy(&effect, e);
}

TEST_F(QobjPEmitTest, ParticlesExpireAtTheirLifetimeAndTheLastTakesTheirPlace)
{
    at(1000);
    QObjPEmitter* e = qobjPEmitCreate(&effect, 4);
    QObjParticle* a = spawn(e, 0, {1, 0, 0}, {}, 500);
    QObjParticle* b = spawn(e, 1, {2, 0, 0}, {}, 900);  // moving, not spinning
    b->spin         = {1, 0, 0};
    b->spinSteps[1] = 0x4000;
    QObjParticle* c = spawn(e, 2, {3, 0, 0}, {}, 500);  // flags bit 1: spinning
    c->spin         = {1, 0, 0};
    c->spinSteps[1] = 0x4000;  // a quarter turn about y at every update
    // All three were born at 6000, and the age is now 499, one short of the lifetime of a and c.
    at(1499);
    EXPECT_EQ(qobjPEmitUpdate(&effect, e), 3);
    EXPECT_EQ(e->particles->count, 3);
    EXPECT_NEAR(c->spin.x, 0.0f, 1e-6f);
    EXPECT_NEAR(std::abs(c->spin.z), 1.0f, 1e-6f);
    EXPECT_EQ(b->spin.x, 1.0f) << "bit 0 alone does not spin";
    at(1500);
    // The list starts as a, b, c. When a goes, c takes place 0 and is checked there at once; c
    // goes as well and b takes the place.
    EXPECT_EQ(qobjPEmitUpdate(&effect, e), 3) << "the removed are counted";
    ASSERT_EQ(e->particles->count, 1);
    EXPECT_EQ(e->particles->items[0], b) << "c moved into a's place and went too";
    EXPECT_NEAR(std::abs(c->spin.x), 1.0f, 1e-6f) << "spun once more before it went";
    EXPECT_EQ(qmemFreeListUsedCount(e->pool), 1u);
    (void)a;
    // an unsigned age: a birth in the future is old at once
    b->birth = 5000 + 2000;
    qobjPEmitUpdate(&effect, e);
    EXPECT_EQ(e->particles->count, 0);
    qobjPEmitDestroy(&effect, e);
}

TEST_F(QobjPEmitTest, ModifiersRunInOrderAfterTheMoveBeforeTheClockAdvances)
{
    // The modifiers keep pointers to these, so they have to outlive the updates.
    int first = 1, second = 2;
    ASSERT_NE(effect.addModifier(&effect, &gRecorder, &first), nullptr);
    ASSERT_NE(effect.addModifier(&effect, &gRecorder, &second), nullptr);
    EXPECT_EQ(effect.addModifierByName(&effect, "no such modifier", nullptr), nullptr);
    // The unknown name has added nothing.
    EXPECT_EQ(effect.modifiers.count, 2u);
    at(0);
    QObjPEmitter* e = qobjPEmitCreate(&effect, 1);
    spawn(e, 1, {0, 0, 0}, {10, 0, 0}, 60000);
    at(100);
    qobjPEmitUpdate(&effect, e);
    ASSERT_EQ(gSeen.size(), 2u);
    EXPECT_EQ(gSeen[0].tag, 1);
    EXPECT_EQ(gSeen[1].tag, 2);
    EXPECT_EQ(gSeen[0].lastUpdate, 5000u) << "modifiers measure their own dt from it";
    EXPECT_EQ(gSeen[0].x, 11.0f);
    // Empties the modifier list but leaves the emitter, which is still destroyed separately below.
    effect.destroyEffect(&effect);
    EXPECT_EQ(effect.modifiers.count, 0u);
    EXPECT_EQ(effect.modifiers.first, nullptr);
    qobjPEmitDestroy(&effect, e);
}

TEST_F(QobjPEmitTest, AnEmitterGrowsItsPoolAndTheFreeListTableRunningOutGivesNull)
{
    // Asking for 2 does not limit the emitter: 40 particles go past the first block and force a
    // second one.
    QObjPEmitter* e = qobjPEmitCreate(&effect, 2);
    for (int i = 0; i < 40; i++)
        ASSERT_NE(spawn(e, 0, {}, {}, 1000), nullptr) << "the first block holds 32";
    EXPECT_EQ(e->particles->count, 40);
    std::vector<QObjPEmitter*> made = {e};
    // Each emitter takes a free list of its own, so the loop ends when the table of free lists is
    // full.
    while (QObjPEmitter* more = qobjPEmitCreate(&effect, 1))
        made.push_back(more);
    EXPECT_GT(made.size(), 1u);
    EXPECT_EQ(qobjPEmitCreate(&effect, 1), nullptr) << "still none, and the program goes on";
    QObj* fx = qtwworldCreateObject();  // its list of emitters is not a free list
    ASSERT_NE(fx, nullptr);
    qstrNameTable0Add(&effect, "test effect");
    ASSERT_EQ(qstrNameTable0Find("test effect"), &effect);
    EXPECT_EQ(qtwworldApplyEffect(fx, "test effect", 3, 0, nullptr), 0) << "no emitter, no effect";
    EXPECT_EQ(qtwworldEffectOf(fx)->emitters->count, 0);
    for (QObjPEmitter* m : made)
        qobjPEmitDestroy(&effect, m);
    // The destroyed emitters have given their free lists back, so creation works again.
    QObjPEmitter* again = qobjPEmitCreate(&effect, 1);
    EXPECT_NE(again, nullptr);
    qobjPEmitDestroy(&effect, again);
    qobjFree(fx);
}

TEST_F(QobjPEmitTest, AnAppliedEffectMakesItsEmitterOnceFor256AndGivesTheLowByte)
{
    // Static so that the lambdas below can stay without captures and fit the table's function
    // pointers.
    static int32_t asked;
    static int     spawns;
    effect.createEmitter = [](QObjPEmitEffect* fx, int32_t particles) {
        // Notes the size asked for, while the emitter itself is made with 4.
        asked = particles;
        return qobjPEmitCreate(fx, 4);
    };
    effect.spawn = [](QObjPEmitEffect*, QObj*, QObjPEmitter*, int32_t, int32_t, void*) { spawns++; };
    QObj* fx     = qtwworldCreateObject();
    ASSERT_NE(fx, nullptr);
    qstrNameTable0Add(&effect, "applied");
    // 0x1FF is 511 and its low byte 255; 0x234 below gives 0x34 in the same way.
    EXPECT_EQ(qtwworldApplyEffect(fx, "applied", 0x1FF, 0, nullptr), 0xFF);
    EXPECT_EQ(asked, 256);
    // Cleared so that a second creation would show up as a new value.
    asked = 0;
    EXPECT_EQ(qtwworldApplyEffect(fx, "applied", 0x234, 0, nullptr), 0x34);
    EXPECT_EQ(asked, 0) << "the emitter made the first time serves again";
    EXPECT_EQ(qtwworldEffectOf(fx)->emitters->count, 1);
    EXPECT_EQ(spawns, 2);
    EXPECT_EQ(qtwworldApplyEffect(fx, "nothing by this name", 1, 0, nullptr), 0);
    qobjFree(fx);
}

// Engine y grows downwards: the floor stops what reaches or passes it.
TEST_F(QobjPEmitTest, GravityAndTheFloorWorkOnEveryParticle)
{
    at(0);
    QObjPEmitter* e = qobjPEmitCreate(&effect, 4);
    ASSERT_NE(e, nullptr);
    QObjParticle* past  = spawn(e, 1, {0, 0.5f, 0}, {0, 2, 0}, 60000);
    QObjParticle* above = spawn(e, 1, {0, -1, 0}, {0, 2, 0}, 60000);
    QObjParticle* on    = spawn(e, 1, {0, 0, 0}, {0, 1, 0}, 60000);
    // Without data the floor lies at 0 with restitution 0.8. The bounce also accepts a null
    // modifier, unlike the acceleration further down.
    qtwParticleFloorBounce(nullptr, e, nullptr);
    EXPECT_EQ(past->position.y, 0.0f);
    EXPECT_EQ(past->velocity.y, float(-2.0 * double(0.8f))) << "-1.6 with the restitution widened";
    EXPECT_EQ(on->velocity.y, float(-double(0.8f)));
    EXPECT_EQ(above->position.y, -1.0f);
    EXPECT_EQ(above->velocity.y, 2.0f);
    // The floor's height, then its restitution. At -1 the particle is now below a floor at -2, so
    // it is lifted to -2 and 2 becomes -0.5.
    float floor[2] = {-2.0f, 0.25f};
    qtwParticleFloorBounce(nullptr, e, floor);
    EXPECT_EQ(above->position.y, -2.0f);
    EXPECT_EQ(above->velocity.y, -0.5f);

    QObjPEmitModifier gravity = {qtwWorldNop, qtwParticleAccelerate};
    // Zeroed so that the expected values are the gain of one call.
    for (QObjParticle* p : {past, above, on})
        p->velocity = {};
    e->lastUpdate = 5000;
    at(100);
    qtwParticleAccelerate(&gravity, e, nullptr);
    for (QObjParticle* p : {past, above, on}) {
        EXPECT_EQ(p->velocity.y, float(double(9.81f) * 100 * double(0.001f))) << "0.981 in 100 ms";
        EXPECT_EQ(p->velocity.x, 0.0f);
    }
    // Replaces the default pull along y. The modifier leaves lastUpdate alone, so this call sees
    // the same 100 ms again and x gains -0.3.
    float pull[3] = {-3.0f, 0.0f, 7.0f};
    qtwParticleAccelerate(&gravity, e, pull);
    EXPECT_EQ(on->velocity.x, float(-3.0 * 100 * double(0.001f)));
    EXPECT_EQ(on->velocity.z, float(7.0 * 100 * double(0.001f)));
    // a last update ahead of the clock is a long unsigned wait, not a negative one
    e->lastUpdate = 5000 + 200;
    qtwParticleAccelerate(&gravity, e, nullptr);
    EXPECT_GT(on->velocity.y, 1e6f);
    const QVec3 before = on->velocity;
    qtwParticleAccelerate(nullptr, e, nullptr);
    EXPECT_EQ(on->velocity.y, before.y) << "no modifier, nothing";
    qobjPEmitDestroy(&effect, e);
}

TEST_F(QobjPEmitTest, WorldEffectObjectsKeepTheirTransformAndRunTheirEmittersInThePass)
{
    // Gives list 2 an entry beforehand, so that the check on last tells adding at the end from
    // adding at the front.
    QtwUpdateNode* earlier = qtwRegisterUpdateFunction(2, [](void*) { return int32_t(1); }, nullptr, 0);
    ASSERT_NE(earlier, nullptr);
    QObj* fx = qtwworldCreateObject();
    ASSERT_NE(fx, nullptr);
    QtwWorldEffect* w = qtwworldEffectOf(fx);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(fx->ops, &gQobjPEmitObjectOps);
    EXPECT_EQ(static_cast<void*>(gQtwUpdateLists[2].last), w->node) << "its draw goes at the end of list 2";
    EXPECT_EQ(w->node->data, fx);
    EXPECT_EQ(qtwUnregisterUpdateFunction(earlier), 1);
    const float zero3[3] = {0, 0, 0}, unit[4] = {0, 0, 0, 1}, one3[3] = {1, 1, 1};
    EXPECT_EQ(std::memcmp(w->position, zero3, sizeof zero3), 0);
    EXPECT_EQ(std::memcmp(w->rotation, unit, sizeof unit), 0);
    EXPECT_EQ(std::memcmp(w->scale, one3, sizeof one3), 0);
    EXPECT_EQ(w->shown, 1u);
    EXPECT_EQ(w->emitters->capacity, 4);
    const QVec3 at3 = {1, 2, 3}, scale = {2, 2, 2};
    const QQuat q   = {0, 0.6f, 0, 0.8f};
    qobjSetPosition(fx, &at3);
    qobjSetRotation(fx, &q);
    fx->ops->setScale(fx, &scale);
    qobjSetVisible(fx, 0);
    EXPECT_EQ(w->position[2], 3.0f);
    EXPECT_EQ(w->rotation[1], 0.6f);
    EXPECT_EQ(w->scale[0], 2.0f);
    EXPECT_EQ(w->shown, 0u);
    qobjSetVisible(fx, 1);

    QObjPEmitEffect other = makeEffect();
    QObjPEmitter*   e1    = qobjPEmitCreate(&effect, 4);
    QObjPEmitter*   e2    = qobjPEmitCreate(&other, 4);
    qlistInsert(w->emitters, e1);
    qlistInsert(w->emitters, e2);
    at(0);
    QObjParticle* p = spawn(e1, 1, {0, 0, 0}, {10, 0, 0}, 60000);
    // Set by hand because the emitters were created before the clock was set; both now see a step
    // of 100 ms.
    e1->lastUpdate = e2->lastUpdate = 5000;
    at(100);
    qtwRunUpdateList(8);
    EXPECT_EQ(gUpdates, 2) << "each emitter's effect, once";
    EXPECT_EQ(p->position.x, 11.0f);

    const uint32_t used = qmemFreeListUsedCount(gQobjPool);
    qobjFree(fx);  // its emitters and its draw in list 2 go with it
    // Down by one only: the particles live in their emitters' own pools, not in the object pool.
    EXPECT_EQ(qmemFreeListUsedCount(gQobjPool), used - 1);
    // If the draw were still registered, this run would call it with a freed object.
    qtwRunUpdateList(2);

    // a world-effect object without its record refuses the setters
    QObj* bare = qobjAlloc();
    qobjInit(bare, 2);
    // The ops are set by hand without the effect record that qtwworldCreateObject provides, so the
    // calls must notice that it is absent and return 0.
    bare->ops = &gQobjPEmitObjectOps;
    EXPECT_EQ(bare->ops->setPosition(bare, &at3), 0);
    EXPECT_EQ(bare->ops->setShown(bare, 1), 0);
    EXPECT_EQ(bare->ops->update(bare), 0);
    qobjFree(bare);
}

}  // namespace
