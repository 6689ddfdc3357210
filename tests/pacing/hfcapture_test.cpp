/*
 * Checks that the state captured after each tick can be blended for extra draws and then put back
 * exactly. The fixture's tick() restores what a draw applied, runs the engine, which calls
 * moveAll, and captures into one of two slots. hfApply then writes a mix of both slots into the
 * live objects, camera and particles, and hfRestore undoes it. The tests compare those live
 * records with the slots and with the counters in HfState. The clock, the camera pointer and the
 * camera records are globals, so the fixture sets them up and clears them for each test.
 */
#include "pacing/hfcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwmdlobj.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwworldfx.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qobjcam.h"
#include "Qge/QgeMods/qobjpemit.h"
#include "Qge/QgeMods/qstring.h"
#include "com/qge/LmIF/lmif.h"
#include "com/action/camera.h"
#include "pacing/hfstate.h"
#include "support/logcapture.h"
#include "support/msclock.h"
#include "support/modlwriter.h"
#include "support/qtwengine.h"
#include "support/qtwmdlengine.h"
#include "tessel/camera/twcamera.h"
#include "tessel/core/twengine.h"
#include "tessel/maths/twframe.h"

namespace {
// Nanoseconds in a millisecond: the test clock counts milliseconds, while hfCapture is given its
// time and step multiplied by this.
constexpr uint64_t kMs   = 1000000;
constexpr uint64_t kStep = 34 * kMs;

// Appends the raw bytes, so comparing two strings compares bits: 0.0 and -0.0 differ, and so would
// any padding inside T.
template <typename T>
void put(std::string* s, const T& v)
{
    s->append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A matrix's rows and flags; its change counter and padding are no state.
void putMatrix(std::string* s, const TwMatrix& m)
{
    put(s, m.right);
    put(s, m.flags);
    put(s, m.up);
    put(s, m.at);
    put(s, m.pos);
}

// The factor is pi / 360 because a quaternion holds half the angle: 90 degrees gives h of pi / 4,
// so y and w are both about 0.7071.
QQuat aboutY(double degrees)
{
    const double h = degrees * 3.14159265358979323846 / 360.0;
    return QQuat{0.0f, float(std::sin(h)), 0.0f, float(std::cos(h))};
}

// Whatever q is, the result lies the given number of degrees away from it, which is what the turn
// checks rely on.
QQuat turned(const QQuat& q, double degrees)
{
    const QQuat step = aboutY(degrees);
    QQuat       out;
    qquatMul(&out, &q, &step);
    return out;
}

// Worked in double and rounded to float once. The tests compare with EXPECT_EQ, so the order of
// operations here has to give the same last bit as hfApply.
float lerp(float a, float b, double alpha) { return float(double(a) + (double(b) - double(a)) * alpha); }

// Particles of the test's effect: each spawned one moves along x at the
// velocity and lives the lifetime set here.
uint32_t gLifetime = 1000;
// Goes up by one for each particle and is not set back between effects, so the checks compare with
// captured positions and not with fixed ones.
float    gSpawnX;
void     spawnMoving(QObjPEmitEffect*, QObj*, QObjPEmitter* emitter, int32_t count, int32_t, void*)
{
    for (int32_t i = 0; i < count; i++) {
        QObjParticle* p = qobjPEmitTake(emitter);
        *p              = QObjParticle{};
        p->flags        = kQobjParticleMoving;
        p->position     = {gSpawnX, 1.0f, 2.0f};
        // Equal to the position at birth, so a new particle has not moved yet; a particle without
        // a match is blended from this field.
        p->previous     = p->position;
        p->velocity     = {0.3f, 0.1f, 0.0f};
        p->lifetime     = gLifetime;
        p->birth        = qtwTimeGetTime();
        // Sizes differ within one burst (1.0, then 1.125), so a size taken from the wrong particle
        // would show.
        p->size         = 1.0f + 0.125f * float(i);
        gSpawnX += 1.0f;
    }
}
void noRender(QObjPEmitEffect*, QObjPEmitter*, void*) {}

// The engine's own emitter functions except for two: spawning is the test's, and rendering does
// nothing, so draws leave the particles alone. buildScene registers it under the name moveAll asks
// for.
QObjPEmitEffect gEffect = {qobjPEmitEffectDestroy, qobjPEmitAddModifier, qobjPEmitAddModifierByName,
                           qobjPEmitClearModifiers, qobjPEmitCreate,     qobjPEmitDestroy,
                           spawnMoving,             qobjPEmitUpdate,     noRender,
                           {}};

// The engine on a clock of the test's own, with the application camera, a
// model of three parts, a model of one and a world-effect object, which the
// test's update on list 7 moves every tick the way a game would.
class HfCaptureTest : public ::testing::Test {
protected:
    // The clock is installed before the engine starts, so the engine runs on test time from the
    // beginning.
    void SetUp() override
    {
        msClockInstall(5000);
        ASSERT_TRUE(engine.start());
        hf              = std::make_unique<HfState>();
        // Negative means not forced. Zero would not do, since a forced 0.0 overrides the alpha
        // passed to hfApply just as 1.0 does.
        hf->forcedAlpha = -1.0;
        // Must not be zero while the camera moves, or the capture takes every move for a cut.
        gCameras[0].eyeVelocity = {0.5f, 0.0f, 0.0f};
        gLmCamera       = qobjCameraCreate();
        ASSERT_NE(gLmCamera, nullptr);
        qtwRegisterUpdateFunction(7, moveAll, this, 1);
    }
    void TearDown() override
    {
        gLmCamera      = nullptr;
        gCameras[0].eyeVelocity = {};
        msClockRemove();
    }

    // Builds a model file with a single level of detail and loads it. The bytes stay in files
    // until the fixture is destroyed, well past the load itself.
    QtwModel* load(const std::string& name, const std::vector<ModlPart>& parts)
    {
        ModlSpec s;
        s.name = name;
        s.lods = {{0.0f, modlClump(parts)}};
        files.push_back(modlFile(s));
        return qtwTestLoadModel(files.back());
    }
    // Uses EXPECT because a fatal assertion can only return from a void function; on failure the
    // caller receives the null.
    QObj* object(QtwModel* model)
    {
        QObj* o = qtwmatCreateObject(model);
        EXPECT_NE(o, nullptr);
        return o;
    }
    // The rider is a chain of three parts, each naming the one before it by index, and the crate
    // has a single part. Tests that need still objects of their own skip this and leave moving
    // false.
    void buildScene()
    {
        rider = object(load("Rider", {{qstrHash("hip"), -1}, {qstrHash("leg"), 0, 0, 1, 0}, {qstrHash("foot"), 1, 0, 1, 0}}));
        crate = object(load("Crate", {{qstrHash("crate"), -1}}));
        fx    = qtwworldCreateObject();
        ASSERT_NE(fx, nullptr);
        qstrNameTable0Add(&gEffect, "hf test");
        ASSERT_TRUE(qobjGetSkeleton(rider));
        ASSERT_TRUE(static_cast<QtwModel*>(rider->implementation)->flags & kQtwModelSkeleton);
        // Set last, because moveAll uses the rider, the crate and fx without checking them.
        moving = true;
    }

    // Runs inside qtwOnIdle. Each step is far below the snap limits, so that consecutive captures
    // blend: the rider moves under 4 units and turns 7 degrees, its parts turn 3, 4 and 5 degrees,
    // and the crate turns 11. Tests that want to edit the scene by hand clear moving first.
    static int32_t moveAll(void* user)
    {
        HfCaptureTest* t = static_cast<HfCaptureTest*>(user);
        if (!t->moving)
            return 1;
        t->ticks++;
        QVec3 p = t->rider->position;
        p       = {p.x + 3.0f, p.y + 1.0f, p.z - 2.0f};
        qobjSetPosition(t->rider, &p);
        QQuat q = turned(t->rider->rotation, 7.0);
        qobjSetRotation(t->rider, &q);
        QtwSkeleton* s = qobjGetSkeleton(t->rider);
        for (uint32_t i = 0; i < s->count; i++) {
            s->nodes[i].rotation = turned(s->nodes[i].rotation, 3.0 + double(i));
            s->nodes[i].offset.x += 0.5f;
        }
        QtwModel* crate = static_cast<QtwModel*>(t->crate->implementation);
        p               = t->crate->position;
        p               = {p.x - 1.5f, p.y + 0.25f, p.z + 4.0f};
        qobjSetPosition(t->crate, &p);
        q = turned(t->crate->rotation, -11.0);
        qobjSetRotation(t->crate, &q);
        const QVec3 scale = {crate->scale.x * 1.01f, crate->scale.y, crate->scale.z * 0.99f};
        gQglModelInterface.setScale(crate, &scale);
        t->eye                 = {t->eye.x + 2.0f, t->eye.y, t->eye.z + 1.0f};
        const QVec3 target     = {0.0f, 0.0f, 50.0f};
        qobjCameraLookAt(gLmCamera, &t->eye, &target);
        TwCamera*   tw     = camera()->camera;
        // Multiplies the window each tick, so zoom is the ratio between two captures: 1.05 by
        // default, and 1.0 keeps the window still.
        const TwV2d window = {tw->viewWindow.x * t->zoom, tw->viewWindow.y * t->zoom};
        TwCameraSetViewWindow(tw, &window);
        // Two new particles per tick; the particle counts in the tests follow from this.
        qtwworldApplyEffect(t->fx, "hf test", 2, 0, nullptr);
        return 1;
    }
    static QtwCamera* camera() { return static_cast<QtwCamera*>(gLmCamera->implementation); }

    // One level tick as the presenter runs it: the restore when something was
    // applied, the engine's tick, then the capture.
    void tick(uint64_t ms = 34)
    {
        // Without this the update would move things on from a blended position instead of the
        // simulated one.
        if (hf->applied)
            hfRestore(hf.get());
        gMsClock += ms;
        ASSERT_EQ(qtwOnIdle(), 1);
        // Taken after the engine's tick, so the saved order is that of the frames the tick left
        // dirty.
        hf->dirtyCount = hfSaveDirty(hf->dirty, kHfSavedDirty);
        hfCapture(hf.get(), gMsClock * kMs, kStep);
    }
    const HfCapture& current() const { return hf->slots[hf->current]; }
    // The slots take turns, so the other index is the capture before. References into a slot stay
    // in place across a tick, but the slot changes from current to previous.
    const HfCapture& previous() const { return hf->slots[hf->current ^ 1]; }

    // Every field the capture took, read from the live records.
    std::string captured() const
    {
        std::string      s;
        const HfCapture& c = current();
        for (int32_t i = 0; i < c.objectCount; i++) {
            const HfObjectEntry& e = c.objects[i];
            put(&s, e.object->position);
            put(&s, e.object->rotation);
            put(&s, e.model->position);
            put(&s, e.model->rotation);
            put(&s, e.model->scale);
            putMatrix(&s, *TwFrameGetMatrix(TpClumpGetFrame(e.model->clump)));
            const QtwModelLod& lod = e.model->lods[e.model->currentLod];
            for (uint32_t k = 0; k < lod.partCount; k++)
                putMatrix(&s, *TwFrameGetMatrix(lod.parts[k].frame));
        }
        for (int32_t i = 0; i < c.partCount; i++) {
            put(&s, c.parts[i].part->offset);
            put(&s, c.parts[i].part->rotation);
        }
        const QtwCamera* r = camera();
        put(&s, r->view);
        putMatrix(&s, r->frameMatrix);
        putMatrix(&s, *TwFrameGetMatrix(TwCameraGetFrame(r->camera)));
        put(&s, r->camera->viewWindow);
        put(&s, r->camera->recipViewWindow);
        put(&s, r->camera->viewOffset);
        for (int32_t i = 0; i < c.particleCount; i++) {
            const QObjParticle* p = c.particles[i].particle;
            put(&s, p->position);
            put(&s, p->previous);
            put(&s, p->size);
            put(&s, p->lifetime);
        }
        return s;
    }
    // Returns -1 for an object that was left out. Tests look the index up because capture order is
    // not creation order: in the full-table tests the object made first is captured last.
    int32_t entryOf(QObj* o) const
    {
        for (int32_t i = 0; i < current().objectCount; i++)
            if (current().objects[i].object == o)
                return i;
        return -1;
    }

    // Declared first and so destroyed last, after the capture state and the model files.
    QtwTestEngine            engine;
    std::unique_ptr<HfState> hf;
    std::vector<std::string> files;
    QObj*                    rider  = nullptr;
    QObj*                    crate  = nullptr;
    QObj*                    fx     = nullptr;
    bool                     moving = false;
    int                      ticks  = 0;
    QVec3                    eye    = {0.0f, -20.0f, -100.0f};
    float                    zoom   = 1.05f;
};

// Draws each tick once as simulated and three times blended, then checks that nothing of the
// blending stays behind.
TEST_F(HfCaptureTest, TheRestoreGivesBackEveryCapturedFieldBitForBit)
{
    buildScene();
    for (int n = 0; n < 6; n++) {
        SCOPED_TRACE(n);
        tick();
        ASSERT_EQ(current().objectCount, 2);
        // All three belong to the rider; the crate's single part takes no entry.
        ASSERT_EQ(current().partCount, 3);
        ASSERT_NE(current().camera.object, nullptr);
        // Nothing dies here: six ticks of 34 ms are 204 ms, and a particle lives 1000.
        ASSERT_EQ(current().particleCount, 2 * (n + 1));
        const std::string after = captured();
        // A last argument of 0 is the tick's own draw, which shows the simulated state; 1 marks an
        // extra draw, which blends.
        hfApply(hf.get(), 0.0, 0);
        ASSERT_EQ(qtwDrawFrame(), 1);
        for (double alpha : {0.25, 0.5, 0.75}) {
            gMsClock += 5;
            hfApply(hf.get(), alpha, 1);
            // The first capture has nothing before it to blend from, so its draws equal the
            // simulated state.
            if (n > 0) {
                EXPECT_NE(captured(), after) << "an interpolated draw moves things";
            }
            ASSERT_EQ(qtwDrawFrame(), 1);
        }
        hfRestore(hf.get());
        EXPECT_EQ(hf->applied, 0u);
        EXPECT_TRUE(captured() == after) << "every captured field as the tick left it";
        // Takes back the three steps of 5 ms, so that captures stay exactly 34 ms apart.
        gMsClock -= 15;
    }
    EXPECT_EQ(hf->stats.objectSnaps[kHfSnapGlobal], 2u) << "only the first capture";
    EXPECT_EQ(hf->stats.cameraSnaps[kHfSnapNone], 5u);
    // Each capture after the first matches all particles of the one before, 2, 4, 6, 8 and 10 of
    // them, and adds two new ones. The two in the first capture count as neither.
    EXPECT_EQ(hf->stats.particlesMatched, 2u + 4 + 6 + 8 + 10);
    EXPECT_EQ(hf->stats.particlesSpawned, 10u);
    EXPECT_EQ(hf->stats.fovChanges, 5u);
    EXPECT_NEAR(hf->stats.fovLargestRatio, 1.05, 1e-6);
}

// Halfway between the captures, in double, stored as floats; the ends exact.
TEST_F(HfCaptureTest, AlphaPutsTheDrawBetweenTheTwoCaptures)
{
    buildScene();
    tick();
    tick();
    const HfCapture&     cur = current();
    const HfObjectEntry& e   = cur.objects[entryOf(rider)];
    ASSERT_GE(e.match, 0);
    const HfObjectEntry& p     = previous().objects[e.match];
    QtwModel*            model = e.model;
    QtwSkeletonNode*     node  = cur.parts[e.firstPart + 1].part;
    // The rider's second part, found from each entry's own firstPart, since the two captures need
    // not place it at the same index.
    const QVec3          nodeFrom = previous().parts[p.firstPart + 1].position, nodeTo = cur.parts[e.firstPart + 1].position;

    hfApply(hf.get(), 0.5, 1);
    EXPECT_EQ(model->position.x, lerp(p.modelPosition.x, e.modelPosition.x, 0.5));
    EXPECT_EQ(rider->position.z, lerp(p.position.z, e.position.z, 0.5));
    // Half of the 7 degrees the rider turns in a tick.
    EXPECT_NEAR(hfQuatAngle(&model->rotation, &p.modelRotation), 3.5, 1e-3);
    EXPECT_EQ(node->offset.x, lerp(nodeFrom.x, nodeTo.x, 0.5));
    for (QObj* o : {rider, crate}) {  // whichever index each matched
        const HfObjectEntry& oe = cur.objects[entryOf(o)];
        EXPECT_EQ(o->position.x, lerp(previous().objects[oe.match].position.x, oe.position.x, 0.5));
    }
    EXPECT_EQ(hf->stats.partTurnsSkipped, 0u);
    const HfCameraEntry& c = cur.camera;
    EXPECT_EQ(c.snap, kHfSnapNone);
    EXPECT_EQ(camera()->view.m[3][0], lerp(previous().camera.position.x, c.position.x, 0.5));
    EXPECT_EQ(camera()->camera->viewWindow.x, lerp(previous().camera.window.x, c.window.x, 0.5)) << "x1.05 is interpolated";
    // The first entry dates from the first tick and has a match; the last was spawned in the
    // second and blends from its own previous field instead.
    const HfParticleEntry& matched = cur.particles[0];
    const HfParticleEntry& spawned = cur.particles[cur.particleCount - 1];  // the newest come last in their list
    ASSERT_GE(matched.match, 0);
    ASSERT_LT(spawned.match, 0);
    EXPECT_EQ(matched.particle->position.x, lerp(previous().particles[matched.match].position.x, matched.position.x, 0.5));
    EXPECT_EQ(spawned.particle->position.x, lerp(spawned.previous.x, spawned.position.x, 0.5));

    hfApply(hf.get(), 0.0, 1);
    // Compared as bits, since at either end the captured value itself must come back, not a
    // rounded result.
    EXPECT_EQ(std::memcmp(&model->position, &p.modelPosition, sizeof(QVec3)), 0) << "alpha 0: the previous capture";
    EXPECT_EQ(std::memcmp(&model->rotation, &p.modelRotation, sizeof(QQuat)), 0);
    hf->forcedAlpha = 1.0;
    hfApply(hf.get(), 0.5, 1);
    EXPECT_EQ(std::memcmp(&model->position, &e.modelPosition, sizeof(QVec3)), 0) << "a forced alpha wins";
    EXPECT_EQ(std::memcmp(&camera()->view, &c.matrix, sizeof c.matrix), 0) << "alpha 1: the captured view as it was";
    hf->forcedAlpha = 0.0;
    hfApply(hf.get(), 0.5, 1);
    EXPECT_EQ(std::memcmp(&model->position, &p.modelPosition, sizeof(QVec3)), 0) << "a forced 0 too";
}

TEST_F(HfCaptureTest, SnapsDrawTheNewStateAtEveryAlpha)
{
    buildScene();
    hf->log = 1;
    LogCapture log;
    tick();
    tick();
    // the rider jumps 501 units, the crate turns 91 degrees, the view window doubles
    moving = false;
    QVec3 far = {rider->position.x + 501.0f, rider->position.y, rider->position.z};
    qobjSetPosition(rider, &far);
    const QQuat q = turned(crate->rotation, 91.0);
    qobjSetRotation(crate, &q);
    TwCamera*   tw     = camera()->camera;
    const TwV2d window = {tw->viewWindow.x * 2, tw->viewWindow.y * 2};
    TwCameraSetViewWindow(tw, &window);
    tick();
    const HfCapture& cur = current();
    EXPECT_EQ(cur.objects[entryOf(rider)].snap, kHfSnapJump);
    EXPECT_EQ(cur.objects[entryOf(crate)].snap, kHfSnapTurn);
    // The window is judged apart from the camera: doubling it snaps the window alone, while the
    // 1.05 of a normal tick is blended.
    EXPECT_EQ(cur.camera.snap, kHfSnapNone) << "the camera did not move";
    EXPECT_NE(cur.camera.windowSnap, 0);
    EXPECT_TRUE(log.has("hf: tick 0 object " + std::to_string(entryOf(rider)) + " (Rider) jump: move 501.0000 turn 0.00\n"))
        << log.text();
    EXPECT_TRUE(log.has("(Crate) turn: move 0.0000 turn 91.00\n")) << log.text();
    // Alpha 0 would normally show the previous capture, so finding the new values there proves
    // that nothing was blended.
    for (double alpha : {0.0, 0.5}) {
        hfApply(hf.get(), alpha, 1);
        EXPECT_EQ(static_cast<QtwModel*>(rider->implementation)->position.x, far.x);
        EXPECT_EQ(std::memcmp(&crate->rotation, &q, sizeof q), 0);
        EXPECT_EQ(tw->viewWindow.x, window.x);
    }
    EXPECT_EQ(hf->stats.fovSnapped, 1u);

    // a camera cut: it moved and the chase camera's eye velocity is zero
    gCameras[0].eyeVelocity = {};
    // Ten units is far below a jump; it is the zero eye velocity that makes it a cut.
    eye            = {eye.x + 10.0f, eye.y, eye.z};
    const QVec3 target = {0.0f, 0.0f, 50.0f};
    qobjCameraLookAt(gLmCamera, &eye, &target);
    tick();
    EXPECT_EQ(current().camera.snap, kHfSnapCut);
    hfApply(hf.get(), 0.5, 1);
    EXPECT_EQ(camera()->view.m[3][0], eye.x) << "a cut is not interpolated";

    // 300 units is a jump, whatever the eye velocity
    gCameras[0].eyeVelocity = {1.0f, 0.0f, 0.0f};
    eye            = {eye.x + 300.0f, eye.y, eye.z};
    qobjCameraLookAt(gLmCamera, &eye, &target);
    tick();
    EXPECT_EQ(current().camera.snap, kHfSnapJump);
    EXPECT_TRUE(log.has("camera 0 (camera) jump: move 300.0000")) << log.text();

    // a capture more than two steps after the last makes everything global
    moving = true;
    // 102 ms against a limit of 68. The scene moves by its usual small steps, so only the gap in
    // time can cause these snaps.
    tick(3 * 34);
    for (int32_t i = 0; i < current().objectCount; i++)
        EXPECT_EQ(current().objects[i].snap, kHfSnapGlobal);
    EXPECT_EQ(current().camera.snap, kHfSnapGlobal);
    for (int32_t i = 0; i < current().particleCount; i++)
        EXPECT_EQ(current().particles[i].snap, 1u);
    const std::string after = captured();
    hfApply(hf.get(), 0.5, 0);
    EXPECT_TRUE(captured() == after) << "a global capture draws as simulated";
}

// An extra draw sets the view window only when it differs from the camera's.
TEST_F(HfCaptureTest, AViewWindowIsSetOnlyWhenItChanges)
{
    buildScene();
    // The window keeps its size, so blending gives the value the camera already has and no set is
    // counted.
    zoom = 1.0f;
    tick();
    tick();
    hfApply(hf.get(), 0.5, 1);
    EXPECT_EQ(hf->windowChanged, 0u);
    EXPECT_EQ(hf->stats.fovDraws, 0u);
    hfRestore(hf.get());
    zoom = 1.05f;
    tick();
    hfApply(hf.get(), 0.5, 1);
    EXPECT_EQ(hf->windowChanged, 1u);
    EXPECT_EQ(hf->stats.fovDraws, 1u);
    hfRestore(hf.get());
    // The window shrinks to 0.8333 of its size; inverted that is 1.2, which replaces 1.05 as the
    // largest ratio.
    zoom = 1.0f / 1.2f;  // a narrowing counts its inverted ratio
    tick();
    EXPECT_NEAR(hf->stats.fovLargestRatio, 1.2, 1e-6);
}

// A part turning more than 90 degrees in a tick is drawn at its new turn; the others blend.
TEST_F(HfCaptureTest, APartTurningPastNinetyDegreesIsNotBlended)
{
    buildScene();
    tick();
    tick();
    moving         = false;
    QtwSkeleton* s = qobjGetSkeleton(rider);
    // One part past the limit and one below it: each part is judged alone, and the object itself
    // does not snap.
    s->nodes[1].rotation = turned(s->nodes[1].rotation, 91.0);
    s->nodes[2].rotation = turned(s->nodes[2].rotation, 30.0);
    tick();
    const HfObjectEntry& e = current().objects[entryOf(rider)];
    EXPECT_EQ(e.snap, kHfSnapNone);
    EXPECT_EQ(hf->stats.partTurnsSkipped, 1u);
    // The skipped turn of 91 degrees does not enter the maximum.
    EXPECT_NEAR(hf->stats.maxPartTurn, 30.0, 1e-3);
    const QQuat turnedTo = s->nodes[1].rotation;
    hfApply(hf.get(), 0.5, 1);
    EXPECT_EQ(std::memcmp(&s->nodes[1].rotation, &turnedTo, sizeof turnedTo), 0);
    EXPECT_NEAR(hfQuatAngle(&s->nodes[2].rotation, &previous().parts[e.firstPart + 2].rotation), 15.0, 1e-3);
}

// Particles at most 500 apart between captures are blended, farther ones jump.
TEST_F(HfCaptureTest, AParticleMovingPastFiveHundredJumps)
{
    buildScene();
    tick();
    moving = false;
    QObjParticle* p[2];
    for (int i = 0; i < 2; i++) {
        p[i]           = current().particles[i].particle;
        // Without velocity the engine's update leaves the particles where the test puts them.
        p[i]->velocity = {};
        p[i]->position = {0.5f, 1.0f, 2.0f};
    }
    tick();
    const uint32_t matched = hf->stats.particlesMatched;
    // Measured from x 0.5, this is exactly 500 and still blends; the other moves 500.0625 and
    // jumps. Both values are exact in a float, so the limit is hit without rounding.
    p[0]->position.x = 500.5f;
    p[1]->position.x = 500.5625f;
    tick();
    EXPECT_EQ(hf->stats.particlesMatched, matched + 1);
    EXPECT_EQ(hf->stats.particleJumps, 1u);
    EXPECT_EQ(current().particles[1].snap, 1u);
}

// The first particle matches the previous capture's first: its size blends
// from that entry's, as every matched particle's does.
TEST_F(HfCaptureTest, AParticleMatchedAtTheFirstIndexBlendsItsSize)
{
    buildScene();
    tick();
    moving = false;
    QObjParticle* p = current().particles[0].particle;
    const float   from = p->size;
    p->size            = from + 2.0f;
    tick();
    ASSERT_EQ(current().particles[0].particle, p);
    // Index 0 is a real match, and only a negative value means none.
    ASSERT_EQ(current().particles[0].match, 0);
    hfApply(hf.get(), 0.5, 1);
    EXPECT_EQ(p->size, lerp(from, from + 2.0f, 0.5));
}

// 2048 particles fit; the one after them is counted and drawn as simulated.
TEST_F(HfCaptureTest, TwoThousandFortyEightParticlesFit)
{
    buildScene();
    // 2047 and the tick's two make 2049, one more than fits.
    qtwworldApplyEffect(fx, "hf test", 2047, 0, nullptr);  // the tick adds two more
    tick();
    EXPECT_EQ(current().particleCount, 2048);
    EXPECT_EQ(hf->stats.overflow, 1u);
}

// The eye velocity is the shown player's camera record's; past the two records, the first's.
TEST_F(HfCaptureTest, TheEyeVelocityIsTheShownPlayersRecords)
{
    buildScene();
    gCameras[1].eyeVelocity = {0.25f, 0.0f, 0.0f};
    // Players 2 and 3 have no record of their own and get the 0.5 of the first.
    const float want[] = {0.5f, 0.25f, 0.5f, 0.5f};
    for (uint8_t player = 0; player < 4; player++) {
        gCameraPlayer = player;
        tick();
        EXPECT_EQ(current().camera.eyeVelocity.x, want[player]) << int(player);
    }
    // TearDown clears only the first camera record, so the player and the second record are put
    // back here.
    gCameraPlayer           = 0;
    gCameras[1].eyeVelocity = {};
}

// Snaps are logged up to the 400th line of the run, then only counted.
TEST_F(HfCaptureTest, SnapLinesStopAtFourHundred)
{
    QtwModel* base = load("Box", {{qstrHash("box"), -1}});
    ASSERT_NE(base, nullptr);
    std::vector<QObj*> boxes = {object(base)};
    for (int i = 1; i < 201; i++)
        boxes.push_back(object(gQglModelInterface.createInstance(base)));
    hf->log = 1;
    LogCapture log;
    tick();
    tick();
    // Counts the captured lines that begin a snap report, over the whole log so far.
    auto lines = [&]() {
        size_t n = 0;
        for (size_t at = 0; (at = log.text().find("hf: tick ", at)) != std::string::npos; at++)
            n++;
        return n;
    };
    for (int jump = 1; jump <= 2; jump++) {
        for (QObj* o : boxes) {
            const QVec3 p = {o->position.x + 600.0f, o->position.y, o->position.z};
            qobjSetPosition(o, &p);
        }
        tick();
        EXPECT_EQ(hf->stats.objectSnaps[kHfSnapJump], 201u * jump);
        // The first jump writes 201 lines. The second would bring the total to 402 and stops at
        // 400, while the counter above still reaches 402.
        EXPECT_EQ(lines(), jump == 1 ? 201u : 400u);
    }
}

// The table holds 256 objects; the other 44 are counted as overflow and not captured.
TEST_F(HfCaptureTest, ThreeHundredModelsCaptureTwoHundredFiftySix)
{
    QtwModel* base = load("Box", {{qstrHash("box"), -1}});
    ASSERT_NE(base, nullptr);
    object(base);
    for (int i = 1; i < 300; i++)
        object(gQglModelInterface.createInstance(base));
    tick();
    EXPECT_EQ(current().objectCount, 256);
    EXPECT_EQ(hf->stats.overflow, 44u);
    EXPECT_NE(current().camera.object, nullptr) << "the camera is no model and still seen";
}

// An object whose parts do not all fit is left out whole; an entry keeps
// only the part records that exist.
TEST_F(HfCaptureTest, PartsThatDoNotFitLeaveTheirObjectOut)
{
    std::vector<ModlPart> twenty;
    for (int i = 0; i < 20; i++)
        twenty.push_back({qstrHash(("bone" + std::to_string(i)).c_str()), i - 1, 0, 1, 0});
    QObj* small = object(load("Small", {{qstrHash("a"), -1}, {qstrHash("b"), 0}, {qstrHash("c"), 1}}));
    // Removes the middle part's record, so the object should take two entries with no gap between
    // them.
    static_cast<QtwModel*>(small->implementation)->lods[0].parts[1].skeletonNode = nullptr;
    QtwModel* base = load("Big", twenty);
    ASSERT_NE(base, nullptr);
    // 204 objects of 20 parts use 4080 of the 4096 entries. The 205th needs 20 and finds 16, so it
    // is left out, but the small object after it still fits its two.
    for (int i = 0; i < 205; i++)
        object(i ? gQglModelInterface.createInstance(base) : base);
    tick();
    const HfCapture& c = current();
    EXPECT_EQ(c.objectCount, 205) << "204 of 20 parts and the small one";
    EXPECT_EQ(c.partCount, 204 * 20 + 2);
    EXPECT_EQ(hf->stats.overflow, 1u);
    const HfObjectEntry& e = c.objects[entryOf(small)];
    EXPECT_EQ(e.partCount, 2u) << "the null part record is not an entry";
    EXPECT_EQ(e.firstPart, 204u * 20);
    EXPECT_EQ(c.parts[e.firstPart + 1].part, static_cast<QtwModel*>(small->implementation)->lods[0].parts[2].skeletonNode);
    tick();
    // e lies in the slot that is now the previous one. Its match there is -1 after a first
    // capture, so the expected index is the small object's own.
    EXPECT_EQ(current().objects[entryOf(small)].match, e.match < 0 ? entryOf(small) : e.match)
        << "matched again from the same index";
    hfApply(hf.get(), 0.5, 1);
    hfRestore(hf.get());
}

// 4096 part entries fill the table exactly; an object with one more is left out.
TEST_F(HfCaptureTest, FourThousandNinetySixPartsFit)
{
    QObj* one = object(load("One", {{qstrHash("a"), -1}, {qstrHash("b"), 0}}));
    // Leaves one part entry. A model with a single part would take none, as the crate shows, and
    // could not test the full table.
    static_cast<QtwModel*>(one->implementation)->lods[0].parts[1].skeletonNode = nullptr;
    std::vector<ModlPart> bones;
    for (int i = 0; i < 32; i++)
        bones.push_back({qstrHash(("bone" + std::to_string(i)).c_str()), i - 1, 0, 1, 0});
    QtwModel* base = load("Big", bones);
    ASSERT_NE(base, nullptr);
    // 128 objects of 32 parts make exactly 4096.
    for (int i = 0; i < 128; i++)
        object(i ? gQglModelInterface.createInstance(base) : base);
    tick();
    EXPECT_EQ(current().partCount, 4096);
    EXPECT_EQ(current().objectCount, 128);
    EXPECT_EQ(entryOf(one), -1) << "captured last, with no room for its part";
    EXPECT_EQ(hf->stats.overflow, 1u);
}

TEST_F(HfCaptureTest, AParticleDyingBetweenTicksIsDrawnEightMsPast)
{
    buildScene();
    // Longer than one tick of 34 ms but shorter than two, so the particles die between captures.
    gLifetime = 40;
    tick();  // two particles born at this tick, dying 40 ms after it
    moving = false;
    tick();
    ASSERT_EQ(current().particleCount, 2);
    const uint32_t birth = current().particles[0].birth;
    QObjParticle*  p     = current().particles[0].particle;
    gMsClock += 2;  // 36 ms old: 4 ms left
    hfApply(hf.get(), 0.1, 1);
    // At 36 ms old the lifetime becomes 44, so that the particle does not vanish in the middle of
    // a blend.
    EXPECT_EQ(p->lifetime, qtwTimeGetTime() + 8 - birth);
    EXPECT_EQ(hf->stats.particlesFaded, 2u);
    gMsClock += 6;  // past its death
    // Now 42 ms old and past its real end, it gets a lifetime of 50.
    hfApply(hf.get(), 0.3, 1);
    EXPECT_EQ(p->lifetime - (qtwTimeGetTime() - birth), 8u) << "still 8 ms to live at the drawn moment";
    hfApply(hf.get(), 0.3, 0);
    EXPECT_EQ(p->lifetime, 40u) << "the tick's own draw keeps the lifetime";
    hfApply(hf.get(), 0.3, 1);
    hfRestore(hf.get());
    EXPECT_EQ(p->lifetime, 40u);
}

// A particle matches its entry of the capture before by its record, birth
// time, flags and growth word: a record whose growth word changed is drawn
// as a new particle, not moved from the old one's place.
TEST_F(HfCaptureTest, AParticleMatchesByBirthFlagsAndGrowthWord)
{
    buildScene();
    tick();  // two particles
    moving = false;
    tick();
    ASSERT_EQ(current().particleCount, 2);
    EXPECT_GE(current().particles[0].match, 0);
    EXPECT_GE(current().particles[1].match, 0);
    QObjParticle* p = current().particles[1].particle;
    // Only this word changes; record, birth time and flags stay the same, so it alone decides the
    // match.
    p->growth       = 5;
    const uint32_t spawned = hf->stats.particlesSpawned;
    tick();
    ASSERT_EQ(current().particleCount, 2);
    EXPECT_EQ(current().particles[1].growth, 5u);
    EXPECT_GE(current().particles[0].match, 0);
    EXPECT_EQ(current().particles[1].match, -1) << "another growth word: another particle";
    EXPECT_EQ(hf->stats.particlesSpawned, spawned + 1);
    tick();
    EXPECT_GE(current().particles[1].match, 0) << "the same again";
}

// Saved frames still dirty first, in their saved order, then every other
// dirty frame in list order; more than 1024 and none dropped.
TEST_F(HfCaptureTest, TheDirtyListIsRebuiltInTheFixedOrder)
{
    std::vector<TwFrame*> frames;
    for (int i = 0; i < 1100; i++)
        frames.push_back(TwFrameCreate());
    // Lists the engine's dirty frames from head to tail, going from each link back to the frame
    // that contains it.
    auto dirty = []() {
        std::vector<TwFrame*> v;
        TwLinkList*           l = &TwEngineInstance->dirtyFrameList;
        for (TwLLLink* k = twLinkListFirst(l); k != twLinkListTerminator(l); k = k->next)
            v.push_back(TW_LLLINK_DATA(k, TwFrame, inDirtyListLink));
        return v;
    };
    // Empties the list first, so that it holds only the frames this test marks.
    twFrameSyncDirtyList();
    for (TwFrame* f : frames)
        TwFrameUpdateObjects(f);  // each goes to the head
    TwFrame*      saved[kHfSavedDirty];
    // The head of the list is frame 1099, so the saved ones are 1099 down to 588.
    const int32_t n = hfSaveDirty(saved, kHfSavedDirty);
    ASSERT_EQ(n, 512) << "the presenter saves up to 512";
    EXPECT_EQ(saved[0], frames[1099]);
    twFrameSyncDirtyList();
    for (int i = 1099; i >= 0; i--)
        if (i != 700)
            TwFrameUpdateObjects(frames[i]);  // now in the opposite order; 700 clean

    // 1100 less the 512 saved leaves 588, frames 0 to 587.
    EXPECT_EQ(hfRebuildDirty(saved, n), 1100 - kHfSavedDirty) << "from outside the saved frames";
    std::vector<TwFrame*> want;
    for (int i = 1099; i >= 1100 - kHfSavedDirty; i--)
        if (i != 700)
            want.push_back(frames[i]);
    // Marked last to first, these now stand in the list from 0 upwards and keep that order behind
    // the saved ones.
    for (int i = 0; i < 1100 - kHfSavedDirty; i++)
        want.push_back(frames[i]);
    EXPECT_TRUE(dirty() == want);
    // The rebuilt links have to carry a whole sync, which leaves the list empty.
    twFrameSyncDirtyList();
    EXPECT_TRUE(dirty().empty());
    for (TwFrame* f : frames)
        TwFrameDestroy(f);
}
}  // namespace
