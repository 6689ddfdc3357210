// The pacing guard on the engine started on a fake device: its levels, the
// changers it names, the second draw, the pace records, and the presenter's
// restore check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwmdlobj.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwworldfx.h"
#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qobjcam.h"
#include "Qge/QgeMods/qobjpemit.h"
#include "Qge/QgeMods/qstring.h"
#include "com/qge/LmIF/lmapp.h"
#include "com/qge/LmIF/lmif.h"
#include "com/qge/LmIF/lmifot.h"
#include "pacing/hfstate.h"
#include "pacing/vslpacing.h"
#include "platform/vslconfig.h"
#include "support/logcapture.h"
#include "support/modlwriter.h"
#include "support/msclock.h"
#include "support/qtwengine.h"
#include "support/qtwmdlengine.h"
#include "support/tempdir.h"
#include "tessel/core/twengine.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/maths/twframe.h"

namespace {
TEST(HfGuard, InstallReadsTheLevel)
{
    struct Case {
        const char* value;
        int         level;
    };
    const Case cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"03", 0}, {"1", 1}, {"3", 3},
                          {"7", 4},     {"x", 1}, {"-2", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EnvVar     v("VSL_HF_GUARD", c.value);
        LogCapture log;
        vslHfGuardReset();
        EXPECT_EQ(vslHfGuardInstall(), c.level);
        const std::string want = "hfguard: level " + std::to_string(c.level) + ", display refresh ";
        EXPECT_EQ(log.has(want), c.level != 0) << log.text();
    }
    vslHfGuardReset();
}

uint32_t gShown;
uint32_t shownFrames() { return gShown; }

// Particles that move along x, spawned two a tick by the test's step.
void spawnMoving(QObjPEmitEffect*, QObj*, QObjPEmitter* emitter, int32_t count, int32_t, void*)
{
    for (int32_t i = 0; i < count; i++) {
        QObjParticle* p = qobjPEmitTake(emitter);
        *p              = QObjParticle{};
        p->flags        = kQobjParticleMoving;
        p->position     = {float(i), 1.0f, 2.0f};
        p->previous     = p->position;
        p->velocity     = {0.3f, 0.1f, 0.0f};
        p->lifetime     = 500;
        p->birth        = qtwTimeGetTime();
        p->size         = 1.0f;
    }
}
void noRender(QObjPEmitEffect*, QObjPEmitter*, void*) {}
QObjPEmitEffect gEffect = {qobjPEmitEffectDestroy, qobjPEmitAddModifier, qobjPEmitAddModifierByName,
                           qobjPEmitClearModifiers, qobjPEmitCreate,     qobjPEmitDestroy,
                           spawnMoving,             qobjPEmitUpdate,     noRender,
                           {}};

// A level on the bare engine: the application camera, and on request a model
// and a world effect that the test's list-7 step moves every tick. Shown
// frames count the ticks' shows.
class HfGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        msClockInstall(5000);
        ASSERT_TRUE(engine.start());
        if (!gLmifPrimStart)
            lmifInit();
        vslHfGuardReset();
        vslHfReset();
        gShown = 0;
        vslPacingSetFrameSource(shownFrames);
        gQsystemMode   = kQsystemAction;
        gQtwFrameLimit = 30.0f;
        gLmCamera      = qobjCameraCreate();
        ASSERT_NE(gLmCamera, nullptr);
        engine.standards.hook[kTwStdRasterShowRaster] = countShow;
        gThis                                         = this;
    }
    void TearDown() override
    {
        lmifpsxSetup(nullptr);
        vslPacingSetFrameSource(nullptr);
        vslHfSetSleep(nullptr);
        vslHfGuardReset();
        vslHfReset();
        gQsystemMode = kQsystemStarting;
        gLmCamera    = nullptr;
        gThis        = nullptr;
        msClockRemove();
    }

    static int32_t countShow(const StandardCall&)
    {
        gThis->shows++;
        gShown++;
        return -1;
    }

    void buildScene()
    {
        ModlSpec s;
        s.name = "Crate";
        s.lods = {{0.0f, modlClump({{qstrHash("crate"), -1}, {qstrHash("lid"), 0, 0, 1, 0}})}};
        modl   = modlFile(s);
        crate  = qtwmatCreateObject(qtwTestLoadModel(modl));
        ASSERT_NE(crate, nullptr);
        fx = qtwworldCreateObject();
        ASSERT_NE(fx, nullptr);
        qstrNameTable0Add(&gEffect, "guard test");
        qtwRegisterUpdateFunction(7, step, this, 1);
    }
    static int32_t step(void* user)
    {
        HfGuardTest* t = static_cast<HfGuardTest*>(user);
        t->ticks++;
        const QVec3 p = {t->crate->position.x + 0.5f, -1.0f, -2.5f};
        qobjSetPosition(t->crate, &p);
        const QVec3 eye = {p.x, p.y - 5.0f, p.z - 20.0f};
        qobjCameraLookAt(gLmCamera, &eye, &p);
        qtwworldApplyEffect(t->fx, "guard test", 2, 0, nullptr);
        return 1;
    }

    void install(const char* level, int want)
    {
        EnvVar v("VSL_HF_GUARD", level);
        ASSERT_EQ(vslHfGuardInstall(), want);
    }
    // Guarded frames 34 ms apart on the clock.
    void frames(int n, uint32_t everyMs = 34)
    {
        for (int i = 0; i < n; i++) {
            gMsClock += everyMs;
            ASSERT_EQ(vslHfGuardFrame(), 1);
        }
    }
    // One more frame, which writes the summary because the quit frame is next.
    std::string summary()
    {
        EnvVar     quit("VSL_QUIT_FRAMES", std::to_string(gShown + 1).c_str());
        LogCapture log;
        frames(1);
        const std::string& t    = log.text();
        const size_t       from = t.find("hfguard: summary after");
        return from == std::string::npos ? "" : t.substr(from);
    }
    // Lists 1, 2, 4 and 5 are walked once for each camera drawn.
    static uint32_t drawnCameras()
    {
        uint32_t n = 0;
        for (QtwCamera* c = qtwCameraFirst(); c; c = qtwCameraNext(c))
            n += (c->flags & 4) ? 1 : 0;
        return n;
    }
    static std::string nodeName(const QtwUpdateNode* node)
    {
        char name[64];
        snprintf(name, sizeof name, "node %p", static_cast<const void*>(node));
        return name;
    }
    static std::vector<std::string> changers(const std::string& text, const char* group)
    {
        std::vector<std::string> lines;
        const std::string        head = std::string("hfguard:   ") + group;
        for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1))
            if (text.compare(at + 11 + strlen(group), 1, " ") == 0 && text.find("changed by", at) < text.find('\n', at))
                lines.push_back(text.substr(at, text.find('\n', at) - at));
        return lines;
    }

    static inline HfGuardTest* gThis;
    QtwTestEngine              engine;
    std::string                modl;
    QObj*                      crate = nullptr;
    QObj*                      fx    = nullptr;
    int32_t                    shows = 0;
    uint32_t                   ticks = 0;
};

int32_t drawRandomFrom3(void*)
{
    if (gShown >= 2)  // from the third guard tick on
        qmathRandom();
    return 1;
}
int32_t drawRandom(void*)
{
    qmathRandom();
    return 1;
}

// Level 1 hashes around the whole draw: a draw that changes nothing leaves no
// changer; one that draws a random number is the "draw" step's change.
TEST_F(HfGuardTest, LevelOneNamesOnlyTheWholeDraw)
{
    install("1", 1);
    frames(4);
    std::string s = summary();
    ASSERT_NE(s.find("hfguard: summary after 5 ticks, 4 draws (level 1)"), std::string::npos) << s;
    EXPECT_EQ(s.find("changed by"), std::string::npos) << s;
    EXPECT_NE(s.find("hfguard:   pace level    3 ticks: interval 34.00 ms (max 34.00)"), std::string::npos) << s;

    qtwRegisterUpdateFunction(2, drawRandomFrom3, nullptr, 1);
    frames(2);
    s = summary();
    const std::vector<std::string> rng = changers(s, "rng");
    ASSERT_EQ(rng.size(), 1u) << s;
    EXPECT_EQ(rng[0], "hfguard:   rng        changed by draw                2 times (first at tick 6)");
    EXPECT_EQ(s.find("second draws"), std::string::npos) << "no second draws below level 3";
}

// Level 2 names the callback: the list-2 node that draws a random number from
// the third tick on, with that tick; 49 changers share the table's last entry.
TEST_F(HfGuardTest, LevelTwoNamesTheCallbackThatChangedAGroup)
{
    install("2", 2);
    QtwUpdateNode* node = qtwRegisterUpdateFunction(2, drawRandomFrom3, nullptr, 1);
    frames(4);
    const std::string s = summary();
    const std::vector<std::string> rng = changers(s, "rng");
    ASSERT_EQ(rng.size(), 1u) << s;
    char want[160];
    snprintf(want, sizeof want, "hfguard:   rng        changed by %-14s %6u times (first at tick 3)",
             nodeName(node).c_str(), 2 * drawnCameras());
    EXPECT_EQ(rng[0], want);
}

TEST_F(HfGuardTest, FortyNineChangersShareTheLastEntry)
{
    install("2", 2);
    std::vector<QtwUpdateNode*> nodes;
    for (int i = 0; i < 49; i++)
        nodes.push_back(qtwRegisterUpdateFunction(0, drawRandom, nullptr, 1));
    frames(1);
    const std::vector<std::string> rng = changers(summary(), "rng");
    ASSERT_EQ(rng.size(), 48u);
    for (int i = 0; i < 48; i++) {
        SCOPED_TRACE(i);
        EXPECT_NE(rng[i].find(nodeName(nodes[i]) + " "), std::string::npos) << rng[i];
        EXPECT_NE(rng[i].find(i < 47 ? "      1 times (first at tick 1)" : "      2 times (first at tick 1)"),
                  std::string::npos)
            << rng[i];
    }
}

int32_t gListCalls[9];
template <int List>
int32_t countList(void*)
{
    gListCalls[List]++;
    return 1;
}

// Level 3 draws each level frame again: every list but 3 twice, one show, and
// the camera-shake script one step a frame.
TEST_F(HfGuardTest, ASecondDrawSkipsListThreeTheShowAndTheShake)
{
    std::memset(gListCalls, 0, sizeof gListCalls);
    qtwRegisterUpdateFunction(0, countList<0>, nullptr, 1);
    qtwRegisterUpdateFunction(1, countList<1>, nullptr, 1);
    qtwRegisterUpdateFunction(2, countList<2>, nullptr, 1);
    qtwRegisterUpdateFunction(3, countList<3>, nullptr, 1);
    qtwRegisterUpdateFunction(4, countList<4>, nullptr, 1);
    qtwRegisterUpdateFunction(5, countList<5>, nullptr, 1);
    int8_t script[81];
    std::memset(script, 3, sizeof script);
    script[80] = int8_t(0x80);
    lmifpsxSetup(script);
    install("3", 3);
    frames(5);
    EXPECT_EQ(lmifpsxScriptPosition(), script + 10 * drawnCameras()) << "one step a camera of the first draw";
    EXPECT_EQ(shows, 5);
    EXPECT_EQ(gListCalls[0], 10);
    for (int list : {1, 2, 4, 5})
        EXPECT_EQ(gListCalls[list], int32_t(10 * drawnCameras())) << list;
    EXPECT_EQ(gListCalls[3], 5);
    const std::string s = summary();
    EXPECT_NE(s.find("hfguard:   second draws 5; recompute changed frames 0 times, sector ties 0 times"),
              std::string::npos)
        << s;

    // Outside a level nothing is drawn twice.
    gQtwFrameLimit = 60.0f;
    frames(2);
    EXPECT_EQ(gListCalls[3], 8);
    EXPECT_EQ(gListCalls[0], 14);
}

// A frame after a long gap (a load) is left out of the pace averages.
TEST_F(HfGuardTest, FramesFarApartStayOutOfThePace)
{
    install("2", 2);
    frames(3);
    frames(1, 250);
    frames(2, 20);
    gQtwFrameLimit = 60.0f;
    frames(3, 17);
    const std::string s = summary();  // a front-end frame 34 ms on
    EXPECT_NE(s.find("hfguard:   pace level    4 ticks: interval 27.00 ms (max 34.00)"), std::string::npos) << s;
    EXPECT_NE(s.find("hfguard:   pace frontend 3 ticks: interval 17.00 ms (max 17.00)"), std::string::npos) << s;
}

// A list-2 callback that moves a frame outside the tick's dirty list: the
// level-4 recompute keeps it and synchronises it with the rest.
TEST_F(HfGuardTest, LevelFourRecomputeKeepsEveryDirtyFrame)
{
    buildScene();
    static TwFrame* moved;
    moved = TwFrameCreate();
    ASSERT_NE(moved, nullptr);
    qtwRegisterUpdateFunction(2, [](void*) -> int32_t {
        const TwV3d by = {1.0f, 0.0f, 0.0f};
        TwFrameTranslate(moved, &by, 1);
        return 1;
    }, nullptr, 1);
    install("4", 4);
    frames(3);
    EXPECT_TRUE(twLinkListEmpty(&TwEngineInstance->dirtyFrameList));
    EXPECT_EQ(moved->ltm.pos.x, moved->modelling.pos.x);
    const std::string s = summary();
    EXPECT_NE(s.find("(frames outside the tick's dirty list: "), std::string::npos) << s;
    EXPECT_EQ(s.find("(frames outside the tick's dirty list: 0)"), std::string::npos) << s;
    EXPECT_FALSE(changers(s, "frames").empty()) << s;
    TwFrameDestroy(moved);
}

struct Settings {
    explicit Settings(const std::string& ini) : cfg("VSL_CONFIG", dir.write("OpenVastrel.ini", ini).c_str())
    {
        vslConfigReset();
    }
    ~Settings() { vslConfigReset(); }
    TempDir dir;
    EnvVar  cfg;
};

class HfGuardInterpolated : public HfGuardTest {
protected:
    static void sleepOnClock(uint64_t ns) { gMsClock += (ns + 999999) / 1000000; }
    void        run(uint32_t until)
    {
        while (ticks < until) {
            const int32_t before = shows;
            const uint64_t clock = gMsClock;
            ASSERT_EQ(vslHfStep(), 1);
            if (shows == before && gMsClock == clock)
                gMsClock++;
        }
    }
    void SetUp() override
    {
        HfGuardTest::SetUp();
        buildScene();
        vslHfSetSleep(sleepOnClock);
        install("2", 2);
        Settings s("[video]\nmax_fps = 240\n");
        ASSERT_EQ(vslHfInstall(2), 1);
    }
};

// Every restore gives back what was captured; a particle spoiled in the
// capture before its restore is named by the "particles" group alone.
TEST_F(HfGuardInterpolated, TheRestoreCheckFindsOnlyASpoiledParticle)
{
    LogCapture log;
    run(20);
    const HfStats& st = gHf.stats;
    EXPECT_GT(st.extraDraws, 20u);
    EXPECT_GE(st.restoresChecked, 18u);
    EXPECT_EQ(st.restoresDiffer, 0u);
    EXPECT_EQ(log.text().find("hf: guard: restore"), std::string::npos) << log.text();

    HfCapture& c = gHf.slots[gHf.current];
    ASSERT_GT(c.particleCount, 0);
    c.particles[0].position.x += 0.5f;
    run(22);
    EXPECT_EQ(st.restoresDiffer, 1u);
    const std::string& t = log.text();
    const size_t       at = t.find("hf: guard: restore at tick ");
    ASSERT_NE(at, std::string::npos) << t;
    EXPECT_NE(t.find(": particles differ from the capture\n", at), std::string::npos) << t;
    EXPECT_EQ(t.find("hf: guard: restore", at + 1), std::string::npos) << "no other group";

    // The per-capture report: at the quit frame, each group's extra-draw changes.
    EnvVar quit("VSL_QUIT_FRAMES", "1");
    log.clear();
    run(23);
    EXPECT_TRUE(log.has("hfguard: interpolated: ")) << log.text();
    EXPECT_TRUE(log.has("hfguard:   rng        changed by an extra draw      0 times\n")) << log.text();
    EXPECT_TRUE(log.has("hfguard:   shadow     changed by an extra draw      0 times (render state)\n"))
        << log.text();
}
}  // namespace
