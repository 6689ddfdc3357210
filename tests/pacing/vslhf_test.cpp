// The presenter on the engine started on a fake device: settings, the idle
// step's ticks and extra draws in a level, and the simulation left exactly as
// a run without extra draws leaves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

#include "Qge/Com/QglTw/qrollershadow.h"
#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwcol.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwmdlobj.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qobjcam.h"
#include "Qge/QgeMods/qstring.h"
#include "com/qge/LmIF/lmapp.h"
#include "com/qge/LmIF/lmif.h"
#include "com/qge/LmIF/lmifot.h"
#include "pacing/hfstate.h"
#include "pacing/vslpacing.h"
#include "platform/vslconfig.h"
#include "platform/vslmain.h"
#include "support/colworld.h"
#include "support/logcapture.h"
#include "support/modlwriter.h"
#include "support/msclock.h"
#include "support/qtwengine.h"
#include "support/qtwmdlengine.h"
#include "support/tempdir.h"
#include "tessel/camera/twcamera.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/maths/twframe.h"

namespace {
constexpr uint32_t kTicks = 40;

template <typename T>
void put(std::string* s, const T& v)
{
    s->append(reinterpret_cast<const char*>(&v), sizeof v);
}

void putMatrix(std::string* s, const TwMatrix& m)
{
    put(s, m.right);
    put(s, m.up);
    put(s, m.at);
    put(s, m.pos);
}

// Settings through a settings file of the test's own.
struct Settings {
    explicit Settings(const std::string& ini) : cfg("VSL_CONFIG", dir.write("OpenVastrel.ini", ini).c_str())
    {
        vslConfigReset();
    }
    ~Settings() { vslConfigReset(); }
    TempDir dir;
    EnvVar  cfg;
};

TEST(VslHf, InstallReadsTheSettings)
{
    struct Case {
        const char* ini;
        const char* alpha;
        int         guard;
        int         on;
        const char* line;
    };
    const Case cases[] = {
        {"[video]\ninterpolate = 0\n", nullptr, 0, 0, "hf: off\n"},
        {"[general]\nvanilla = 1\n", nullptr, 0, 0, "hf: off\n"},
        {"[general]\nvanilla = 1\n[video]\ninterpolate = 1\n", nullptr, 0, 1,
         "hf: interpolate on, 60 draws per second at most (max_fps 0), vsync 1\n"},
        {"[video]\nmax_fps = 120\n", nullptr, 0, 1, "hf: interpolate on, 120 draws per second at most (max_fps 120), vsync 1\n"},
        {"[video]\nmax_fps = 5000\nvsync = 0\n", nullptr, 0, 1,
         "hf: interpolate on, 1000 draws per second at most (max_fps 5000), vsync 0\n"},
        {"[video]\nmax_fps = -3\n", "0", 2, 1,
         "hf: interpolate on, 60 draws per second at most (max_fps -3), vsync 1, alpha forced, guard\n"},
        {"", "-0.5", 0, 1, "hf: interpolate on, 60 draws per second at most (max_fps 0), vsync 1\n"},
        {"", "", 0, 1, "hf: interpolate on, 60 draws per second at most (max_fps 0), vsync 1\n"},
        // on only for 1; vsync reported as read
        {"[video]\ninterpolate = 2\nvsync = -1\n", nullptr, 0, 0, "hf: off\n"},
        {"[video]\ninterpolate = -1\n", nullptr, 0, 0, "hf: off\n"},
        {"[video]\nvsync = -1\n", nullptr, 0, 1,
         "hf: interpolate on, 60 draws per second at most (max_fps 0), vsync -1\n"},
        {"[video]\nvsync = 2\n", nullptr, 0, 1,
         "hf: interpolate on, 60 draws per second at most (max_fps 0), vsync 2\n"},
        {"[general]\nvanilla = 1\n[video]\ninterpolate = -1\n", nullptr, 0, 0, "hf: off\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        Settings   s(c.ini);
        EnvVar     alpha("VSL_HF_ALPHA", c.alpha);
        LogCapture log;
        vslHfReset();
        EXPECT_EQ(vslHfInstall(c.guard), c.on);
        const std::string& text = log.text();
        EXPECT_EQ(text.substr(std::min(text.find("hf: "), text.size())), c.line);
        if (c.on) {
            EXPECT_EQ(gHf.schedule.period, 1000000000ull / gHf.rate);
            // before any draw, an extra draw fits only with 1.5 ms left before the tick
            uint64_t wake = 0;
            EXPECT_EQ(hfSchedNext(&gHf.schedule, 0, 1500000, &wake), 1);
            EXPECT_EQ(hfSchedNext(&gHf.schedule, 0, 1499999, &wake), 0);
        }
    }
    vslHfReset();
}

// A model object that the test's list-7 step moves every tick, the
// application camera following it, the shadow cast from above it on update
// list 5, the camera-shake script on list 1 and a 2-D frame queued each tick.
// The step also makes a collision query and draws from the random state, and
// records at each tick's start everything the simulation could see of what
// the draws between ticks did.
class VslHfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        msClockInstall(5000);
        // a floor at height 0 in both windings, which the shadow's lines meet
        const float h = 30.0f;
        ASSERT_TRUE(colWorldStart(engine, {{{{-h, 0, -h}, {h, 0, -h}, {-h, 0, h}}}, {{{-h, 0, -h}, {-h, 0, h}, {h, 0, -h}}},
                                           {{{h, 0, h}, {-h, 0, h}, {h, 0, -h}}}, {{{h, 0, h}, {h, 0, -h}, {-h, 0, h}}}},
                                  40.0f));
        vslHfReset();
        vslHfSetSleep(sleepOnClock);
        if (!gLmifPrimStart)
            lmifInit();
        gQsystemMode   = kQsystemAction;
        gQtwFrameLimit = 30.0f;
        ModlSpec s;
        s.name = "Crate";
        s.lods = {{0.0f, modlClump({{qstrHash("crate"), -1}, {qstrHash("lid"), 0, 0, 1, 0}})}};
        modl   = modlFile(s);
        crate  = qtwmatCreateObject(qtwTestLoadModel(modl));
        ASSERT_NE(crate, nullptr);
        const QVec3 at = {0.0f, -1.0f, -2.5f};
        qobjSetPosition(crate, &at);
        if (!gLmCamera)
            gLmCamera = qobjCameraCreate();
        ASSERT_NE(gLmCamera, nullptr);
        shadow = QrollerShadowRecord{2, {crate, nullptr}, {{0.5f, -30.0f, 0.25f}, {}}};
        qtwRegisterUpdateFunction(7, step, this, 1);
        qtwRegisterUpdateFunction(0, seeFlush, this, 1);
        qtwRegisterUpdateFunction(4, countList4, this, 1);
        qtwRegisterUpdateFunction(5, qrollerUpdateShadow, &shadow, 1);
        qtwRegisterUpdateFunction(5, hideShadow, nullptr, 1);
        qtwRegisterUpdateFunction(5, failExtra, this, 1);
        qtwRegisterUpdateFunction(3, afterDraw, this, 1);
        engine.standards.hook[kTwStdRasterShowRaster] = countShow;
        gThis                                         = this;
        for (size_t i = 0; i + 1 < sizeof script; i++)
            script[i] = int8_t(int(i * 7 % 23) - 11);
        script[sizeof script - 1] = int8_t(0x80);
        lmifpsxSetup(script);
    }
    void TearDown() override
    {
        lmifpsxSetup(nullptr);
        vslHfSetSleep(nullptr);
        vslPacingSetFrameSource(nullptr);
        vslHfReset();
        vslHfGuardReset();
        gQsystemMode = kQsystemStarting;
        gThis        = nullptr;
        msClockRemove();
    }

    static void sleepOnClock(uint64_t ns)
    {
        gMsClock += (ns + 999999) / 1000000;
        gThis->slept = true;
    }
    static void sleepPastDue(uint64_t ns)
    {
        if (gThis->sleepPast < 0)
            return sleepOnClock(ns);
        gMsClock         = gHf.dueNs / 1000000 + uint64_t(gThis->sleepPast);
        gThis->sleepPast = -1;
    }
    static int32_t countShow(const StandardCall&)
    {
        gThis->shows++;
        return -1;
    }
    static int32_t seeFlush(void* user)
    {
        VslHfTest* t = static_cast<VslHfTest*>(user);
        t->flushSeen.push_back(gLmifFlushPending2);
        t->tickDraw = t->ticked;
        return 1;
    }
    // A Tessel error left pending by an extra draw's camera, when asked for.
    static int32_t failExtra(void* user)
    {
        VslHfTest* t = static_cast<VslHfTest*>(user);
        if (t->failExtraDraws && !t->tickDraw) {
            const TwError e = {0, 5};
            TwErrorSet(&e);
        }
        return 1;
    }
    // The fake device has no 3-D immediate mode to draw the cast with.
    static int32_t hideShadow(void*)
    {
        gQtwShadowReady = 0;
        return 1;
    }
    static int32_t countList4(void* user)
    {
        static_cast<VslHfTest*>(user)->list4++;
        return 1;
    }

    // The collision state as the tick's own draw left it, and as the next tick finds it.
    static int32_t afterDraw(void* user)
    {
        VslHfTest* t = static_cast<VslHfTest*>(user);
        if (t->ticked) {
            qtwcolSaveState(&t->colAfterDraw);
            t->stampAfterDraw = TwEngineInstance->queryStamp;
        } else if (t->drawPast >= 0) {
            gMsClock    = gHf.dueNs / 1000000 + uint64_t(t->drawPast);
            t->drawPast = -1;
        }
        t->ticked = false;
        return 1;
    }

    static int32_t step(void* user)
    {
        VslHfTest* t = static_cast<VslHfTest*>(user);
        t->dumps.push_back(t->dump());
        t->restored += std::memcmp(&t->crate->position, &t->lastSet, sizeof t->lastSet) == 0;
        if (t->dumps.size() > 1) {
            QtwColState now;
            std::memset(&now, 0, sizeof now);  // compared whole, padding too
            qtwcolSaveState(&now);
            t->colKept += std::memcmp(&now, &t->colAfterDraw, sizeof now) == 0;
            t->stampKept += TwEngineInstance->queryStamp == t->stampAfterDraw;
        }
        t->ticked = true;
        QVec3 p = t->crate->position;
        p       = {p.x + 0.5f, p.y - 0.25f, p.z};
        qobjSetPosition(t->crate, &p);
        t->lastSet     = p;
        const double h = 0.05 * double(t->dumps.size());
        const QQuat  q = {0.0f, float(std::sin(h)), 0.0f, float(std::cos(h))};
        qobjSetRotation(t->crate, &q);
        QtwSkeleton* s = qobjGetSkeleton(t->crate);
        for (uint32_t i = 0; s && i < s->count; i++)
            s->nodes[i].offset.x += 0.125f;
        const QVec3 eye = {p.x, p.y - 5.0f, p.z - 20.0f};
        qobjCameraLookAt(gLmCamera, &eye, &p);
        QVec3     from = eye, to = {p.x, 1.0f, p.z};
        QtwColHit hit;
        gQglCollisionInterface.queryLine(&from, &to, kQtwColWorld | kQtwColInvisible, nullptr, &hit);
        qmathRandom();
        if (gQsystemMode == kQsystemAction)  // the order table is reset only by action ticks
            lmifRequestFlush2();
        return 1;
    }

    // What a tick starts from: objects, models and their frames, the parts,
    // the camera and the random state.
    std::string dump() const
    {
        std::string s;
        QtwModel*   m = static_cast<QtwModel*>(crate->implementation);
        put(&s, crate->position);
        put(&s, crate->rotation);
        put(&s, m->position);
        put(&s, m->rotation);
        put(&s, m->scale);
        putMatrix(&s, *TwFrameGetMatrix(TpClumpGetFrame(m->clump)));
        if (QtwSkeleton* k = qobjGetSkeleton(crate))
            for (uint32_t i = 0; i < k->count; i++) {
                put(&s, k->nodes[i].offset);
                put(&s, k->nodes[i].rotation);
            }
        const QtwCamera* c = static_cast<QtwCamera*>(gLmCamera->implementation);
        put(&s, c->view);
        put(&s, c->camera->viewWindow);
        put(&s, c->camera->viewOffset);
        putMatrix(&s, *TwFrameGetMatrix(TwCameraGetFrame(c->camera)));
        put(&s, gQmathTables.random);
        return s;
    }

    // The main loop's idle passes until the step has run that many ticks; the
    // clock moves on by a millisecond whenever a pass neither drew nor slept.
    void runInterpolated(uint32_t ticks)
    {
        while (dumps.size() < ticks) {
            const int32_t before = shows;
            slept                = false;
            ASSERT_EQ(vslHfStep(), 1);
            if (shows == before && !slept)
                gMsClock++;
        }
    }
    void runPlain(uint32_t ticks)
    {
        while (dumps.size() < ticks) {
            if (vslFrameDue()) {
                ASSERT_EQ(qtwOnIdle(), 1);
                ASSERT_EQ(qtwDrawFrame(), 1);
            } else {
                gMsClock++;
            }
        }
    }
    void install(const char* ini = "[video]\nmax_fps = 240\n")
    {
        Settings s(ini);
        ASSERT_EQ(vslHfInstall(0), 1);
    }

    // The statistics as the summary about to be written sees them.
    static uint32_t frameSource()
    {
        gThis->seen = gHf.stats;
        return gThis->frame;
    }
    static int32_t countClear(const StandardCall& call)
    {
        if (!gThis->ticked)
            gThis->extraClears.push_back({call.out, call.n});
        return -1;
    }
    static int32_t countList2(void* user)
    {
        static_cast<VslHfTest*>(user)->list2++;
        return 1;
    }

    static inline VslHfTest* gThis;
    HfStats                  seen{};
    uint32_t                 frame = 0;
    std::vector<std::pair<void*, int32_t>> extraClears;  // camera, mode
    int32_t                  list2 = 0;
    int32_t                  drawPast = -1;   // ms past the due time an extra draw ends, once
    int32_t                  sleepPast = -1;  // and a sleep
    int8_t                   script[kTicks + 1];  // the shake ends half-way
    QtwTestEngine            engine;
    std::string              modl;
    QObj*                    crate = nullptr;
    QrollerShadowRecord      shadow{};
    std::vector<std::string> dumps;
    std::vector<uint32_t>    flushSeen;
    int32_t                  shows = 0;
    int32_t                  list4 = 0;
    bool                     slept = false;
    bool                     ticked = false;
    QtwColState              colAfterDraw{};
    int32_t                  colKept = 0;
    uint16_t                 stampAfterDraw = 0;
    int32_t                  stampKept = 0;
    bool                     tickDraw = false;
    bool                     failExtraDraws = false;
    QVec3                    lastSet{};
    int32_t                  restored = 0;  // ticks that began where the last one left the crate
};

// The plain run, in a process of its own when the interpolated run asks for
// it: the same ticks at the same milliseconds without extra draws.
TEST_F(VslHfTest, APlainRunTicksAtTheLimitersPace)
{
    runPlain(kTicks);
    EXPECT_EQ(shows, int32_t(kTicks));
    EXPECT_EQ(list4, int32_t(kTicks));
    if (const char* out = getenv("VSL_TEST_HF_DUMP")) {
        FILE* f = fopen(out, "wb");
        ASSERT_NE(f, nullptr);
        for (const std::string& d : dumps)
            fwrite(d.data(), 1, d.size(), f);
        fclose(f);
    }
}

TEST_F(VslHfTest, ExtraDrawsLeaveTheSimulationAsAPlainRunDoes)
{
    TempDir           dir;
    const std::string out = dir.file("plain.bin");
    {
        EnvVar            dump("VSL_TEST_HF_DUMP", out.c_str());
        char          exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        ASSERT_GT(n, 0);
        exe[n] = 0;
        const std::string self =
            std::string("'") + exe + "' --gtest_filter=VslHfTest.APlainRunTicksAtTheLimitersPace >/dev/null 2>&1";
        ASSERT_EQ(system(self.c_str()), 0);
    }
    install();
    runInterpolated(kTicks);
    const std::string plain = readFile(out);
    ASSERT_EQ(plain.size(), dumps.size() * dumps[0].size());
    for (size_t i = 0; i < dumps.size(); i++)
        if (plain.compare(i * dumps[0].size(), dumps[0].size(), dumps[i]) != 0) {
            ADD_FAILURE() << "tick " << i << " saw another state than in the plain run";
            break;
        }

    const HfStats& st = gHf.stats;
    EXPECT_EQ(st.levelTicks, kTicks);
    EXPECT_GT(st.shakeDraws, 0u);
    EXPECT_GT(st.extraDraws, (kTicks - 2) * 4) << "240 draws a second leave room for several a tick";
    EXPECT_EQ(shows, int32_t(st.draws));
    EXPECT_EQ(list4, int32_t(kTicks)) << "extra draws do not walk list 4";
    EXPECT_EQ(colKept, int32_t(kTicks - 1)) << "the shadow's queries in extra draws leave no trace";
    EXPECT_EQ(stampKept, int32_t(kTicks - 1)) << "nor move the query stamp";
    EXPECT_EQ(restored, int32_t(kTicks - 1));
    for (uint32_t f : flushSeen)
        ASSERT_EQ(f, 1u) << "every draw repeats the tick's 2-D frame";
    EXPECT_EQ(st.objectSnaps[kHfSnapGlobal], 1u) << "the first capture";
}
// A draw that ends with a Tessel error pending shows nothing; the next tick
// still starts from the simulated state.
TEST_F(VslHfTest, AnExtraDrawThatFailsShowsNothing)
{
    install();
    failExtraDraws = true;
    runInterpolated(20);
    EXPECT_GT(gHf.stats.extraDraws, 20u);
    EXPECT_EQ(shows, 20);
    EXPECT_EQ(restored, 19);
}

// The guard's "lightframe" row is the query stamp: the shadow's queries in
// extra draws leave it, a list-5 step that moves it is counted.
TEST_F(VslHfTest, TheGuardSeesAnExtraDrawMoveTheQueryStamp)
{
    {
        EnvVar level("VSL_HF_GUARD", "2");
        ASSERT_EQ(vslHfGuardInstall(), 2);
        Settings s("[video]\nmax_fps = 240\n");
        ASSERT_EQ(vslHfInstall(2), 1);
    }
    LogCapture log;
    // the count of extra draws that changed the row, from the report at the quit frame
    auto reported = [&](uint32_t ticks) -> int {
        log.clear();
        runInterpolated(ticks - 1);
        EnvVar quit("VSL_QUIT_FRAMES", "1");
        runInterpolated(ticks);
        const std::string& t    = log.text();
        const std::string  head = "hfguard:   lightframe changed by an extra draw ";
        const size_t       at   = t.find(head);
        unsigned           n    = 0;
        if (at == std::string::npos || sscanf(t.c_str() + at + head.size(), "%u times", &n) != 1)
            ADD_FAILURE() << t;
        return int(n);
    };
    EXPECT_EQ(reported(12), 0);
    EXPECT_GT(gHf.stats.extraDraws, 12u);
    qtwRegisterUpdateFunction(5, [](void*) -> int32_t {
        TwEngineInstance->queryStamp++;
        return 1;
    }, nullptr, 1);
    EXPECT_GT(reported(20), 4);
}

// Extra draws clear and draw the camera records that are drawn each frame,
// image and z, and walk list 2 for each as the tick's draw does.
TEST_F(VslHfTest, ExtraDrawsDrawOnlyTheCamerasDrawnEachFrame)
{
    // a camera record of its own with a clip rectangle and fog, not drawn each frame
    QtwCamera* aside = qtwCameraCreate(2, nullptr);
    ASSERT_NE(aside, nullptr);
    ASSERT_EQ(aside->flags & 4, 0u);
    const float clip[4] = {0, 0, 8, 8};
    qtwCameraSetViewport(aside, 0, clip);
    qtwCameraSetFog(aside, 1);
    qtwRegisterUpdateFunction(2, countList2, this, 1);
    engine.standards.hook[kTwStdCameraClear] = countClear;
    const uint32_t clearOn = gQtwClearOn;
    gQtwClearOn            = 1;
    install();
    runInterpolated(12);
    gQtwClearOn = clearOn;
    const HfStats& st = gHf.stats;
    ASSERT_GT(st.extraDraws, 20u);
    EXPECT_EQ(list2, int32_t(st.draws)) << "each draw walks list 2 once for the one drawn camera";
    int32_t mine = 0;
    for (const auto& [camera, mode] : extraClears) {
        EXPECT_NE(camera, aside->camera);
        EXPECT_EQ(mode, twCameraClearImage | twCameraClearZ);
        mine += camera == static_cast<QtwCamera*>(gLmCamera->implementation)->camera;
    }
    EXPECT_EQ(mine, int32_t(st.extraDraws));
    qtwCameraDestroy(aside);
}

// With logging on the summary is written when the level ticks reach a
// multiple of 900 and when the next shown frame reaches VSL_QUIT_FRAMES;
// each count stands in its own place.
TEST_F(VslHfTest, TheSummaryComesEvery900TicksAndAtTheQuitFrame)
{
    EnvVar logOn("VSL_HF_LOG", "1");
    install("[video]\nmax_fps = 1000\n");
    vslPacingSetFrameSource(frameSource);
    LogCapture log;
    auto summaries = [&] {
        int n = 0;
        for (size_t at = log.text().find("level ticks,"); at != std::string::npos;
             at = log.text().find("level ticks,", at + 1))
            n++;
        return n;
    };
    runInterpolated(3);
    const uint32_t* d = gHf.stats.drawsPerTick;
    EXPECT_EQ(std::accumulate(d, d + 9, 0u), 2u) << "the ticks after the first capture";
    EXPECT_EQ(d[8], 2u) << "a thousand draws a second give more than 9 a tick";

    gHf.stats.levelTicks = 897;
    runInterpolated(5);
    EXPECT_EQ(summaries(), 0);
    runInterpolated(6);
    EXPECT_EQ(summaries(), 1);
    EXPECT_NE(log.text().find("hf: 900 level ticks, "), std::string::npos) << log.text();

    EnvVar quit("VSL_QUIT_FRAMES", "12");
    frame = 10;
    runInterpolated(7);
    EXPECT_EQ(summaries(), 1);
    HfStats& st = gHf.stats;
    for (int i = 0; i < 9; i++)
        st.drawsPerTick[i] = 100u + uint32_t(i);
    for (int k = 0; k < kHfMoveBuckets; k++)
        st.objectMoves[k] = 200u + uint32_t(k), st.cameraMoves[k] = k == 5 ? 0 : 400u + uint32_t(k);
    for (int k = 0; k < kHfTurnBuckets; k++)
        st.objectTurns[k] = 300u + uint32_t(k), st.cameraTurns[k] = k == 2 ? 0 : 500u + uint32_t(k);
    log.clear();
    frame = 11;
    runInterpolated(8);
    ASSERT_EQ(summaries(), 1) << log.text();

    char want[512];
    const uint32_t* w = seen.drawsPerTick;
    snprintf(want, sizeof want, "hf:   draws per tick 1:%u 2:%u 3:%u 4:%u 5:%u 6:%u 7:%u 8:%u 9+:%u\n", w[0], w[1], w[2],
             w[3], w[4], w[5], w[6], w[7], w[8]);
    EXPECT_NE(log.text().find(want), std::string::npos) << want << log.text();
    const char* const moveBounds[] = {"0.0625", "0.125", "0.25", "0.5", "1",   "2",    "4",    "8",    "16",
                                      "32",     "64",    "128",  "256", "512", "1024", "2048", "4096"};
    const char* const turnBounds[] = {"1", "2", "5", "10", "20", "30", "45", "60", "90", "181"};
    auto moves = [&](const char* what, const uint32_t* b) {
        std::string line = std::string("hf:   ") + what + " per tick:";
        for (int k = 0; k < kHfMoveBuckets - 1; k++)
            if (b[k])
                line += std::string(" <") + moveBounds[k] + ":" + std::to_string(b[k]);
        return line + " more:" + std::to_string(b[kHfMoveBuckets - 1]) + "\n";
    };
    auto turns = [&](const char* what, const uint32_t* b) {
        std::string line = std::string("hf:   ") + what + " per tick:";
        for (int k = 0; k < kHfTurnBuckets; k++)
            if (b[k])
                line += std::string(" <") + turnBounds[k] + ":" + std::to_string(b[k]);
        return line + "\n";
    };
    for (const std::string& line : {moves("object move", seen.objectMoves), turns("object turn", seen.objectTurns),
                                    moves("camera move", seen.cameraMoves), turns("camera turn", seen.cameraTurns)})
        EXPECT_NE(log.text().find(line), std::string::npos) << line << log.text();
}

// A tick more than 1 ms past its due time is late; an extra draw or a sleep
// that ends past it, not at it, is counted with its overshoot.
TEST_F(VslHfTest, TicksDrawsAndSleepsPastTheDueTimeAreCounted)
{
    install();
    vslHfSetSleep(sleepPastDue);
    runInterpolated(3);
    struct Case {
        int32_t  past;  // ms
        uint32_t late, drawsPast, sleepsPast;
    };
    const Case cases[] = {{0, 0, 0, 0}, {1, 0, 1, 1}, {2, 1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.past);
        const HfStats before = gHf.stats;
        size_t        ticks  = dumps.size();
        ASSERT_EQ(vslHfStep(), 1);  // the due time known, a draw or a sleep
        ASSERT_EQ(dumps.size(), ticks);
        ASSERT_NE(gHf.dueNs, 0u);
        gMsClock = gHf.dueNs / 1000000 + uint64_t(c.past);
        ASSERT_EQ(vslHfStep(), 1);
        ASSERT_EQ(dumps.size(), ticks + 1);
        EXPECT_EQ(gHf.stats.lateTicks - before.lateTicks, c.late);

        for (int32_t* jump : {&drawPast, &sleepPast}) {
            *jump = c.past;
            ticks = dumps.size();
            while (*jump >= 0 && dumps.size() == ticks) {
                slept = false;
                const int32_t shown = shows;
                ASSERT_EQ(vslHfStep(), 1);
                if (shows == shown && !slept && *jump >= 0)
                    gMsClock++;
            }
            ASSERT_LT(*jump, 0) << "no extra draw or sleep before the tick";
            // the long draw would hold back extra draws for the ring's length
            hfSchedInit(&gHf.schedule, gHf.rate, gHf.schedule.margin);
            runInterpolated(uint32_t(dumps.size() + 1));
        }
        EXPECT_EQ(gHf.stats.extraPastDue - before.extraPastDue, c.drawsPast);
        EXPECT_EQ(gHf.stats.sleepsPastDue - before.sleepsPastDue, c.sleepsPast);
    }
    EXPECT_EQ(gHf.stats.maxLateMs, 2.0);
    EXPECT_EQ(gHf.stats.maxExtraOvershootMs, 2.0);
    EXPECT_EQ(gHf.stats.maxSleepOvershootMs, 2.0);
}

// Outside a level the presenter only paces the ticks: no capture, no extra
// draw, no sleep.
TEST_F(VslHfTest, OutsideALevelOnlyTicks)
{
    install();
    struct Case {
        uint8_t  mode;
        float    limit;
        uint32_t pvs;
    };
    // (the bare engine runs no menus: a mode other than action stands for them)
    const Case cases[] = {{kQsystemStarting, 60.0f, 0}, {kQsystemAction, 60.0f, 0}, {kQsystemAction, 30.0f, 1},
                          {kQsystemStarting, 30.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.limit << " " << c.pvs);
        gQsystemMode   = c.mode;
        gQtwFrameLimit = c.limit;
        gQtwPvsEnabled = c.pvs;
        const int32_t  shown = shows;
        const uint32_t start = uint32_t(dumps.size());
        bool           anySleep = false;
        const uint64_t t0 = gMsClock;
        while (dumps.size() < start + 10) {
            const int32_t before = shows;
            slept                = false;
            ASSERT_EQ(vslHfStep(), 1);
            anySleep |= slept;
            if (shows == before && !slept)
                gMsClock++;
        }
        EXPECT_EQ(shows - shown, 10);
        EXPECT_FALSE(anySleep);
        EXPECT_GE(gMsClock - t0, 9u * (c.limit == 60.0f ? 17 : 34));
        EXPECT_EQ(gHf.stats.levelTicks, 0u);
        EXPECT_EQ(gHf.stats.extraDraws, 0u);
        EXPECT_FALSE(gHf.slots[0].valid || gHf.slots[1].valid);
    }
    gQtwPvsEnabled = 0;
}
}  // namespace
