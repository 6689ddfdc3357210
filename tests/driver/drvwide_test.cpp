/*
 * Checks the widescreen module in three layers. The arithmetic (where a picture lands in a window,
 * the 4:3 band, the camera's view window) runs over tables of inputs and expected results. The
 * settings are read from small ini texts, and the two ways into the engine, the camera's
 * field-of-view slot and the redirected list walker, are checked by what an install or a query
 * leaves behind. Settings are shared state: a test loads its ini text first, and later calls to
 * the module answer from that text until another is loaded.
 */
#include "driver/drvwide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/QgeMods/qmath.h"
#include "com/qge/LmIF/lmifot.h"
#include "platform/vslconfig.h"
#include "support/drvstart.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "tessel/camera/twcamera.h"

namespace {
// One picture placement: the mode, the source size, the window size and the rectangle expected,
// whose last value is the nearest-filter flag.
struct RectCase {
    int32_t        mode, sw, sh, ww, wh;
    DrvPresentRect want;
};

// Modes 0 and 1 fit the source to the window and differ in the filter flag: 640x480 in 1920x1080
// scales by the smaller of 3 and 2.25, giving 1440x1080 at x = (1920 - 1440) / 2 = 240. Mode 2
// rounds that scale down to a whole number, here 2, so 1280x960 at (320, 60). In 600x400 no whole
// multiple fits, so it falls back to the fitted size, 533x400, and an odd remainder of 67 puts x
// at 33.
const RectCase kRectCases[] = {
    {2, 640, 480, 1920, 1080, {320, 60, 1280, 960, 1}},   // whole multiples
    {2, 640, 480, 600, 400, {33, 0, 533, 400, 0}},        // window too small: fit, linear
    {0, 640, 480, 1920, 1080, {240, 0, 1440, 1080, 0}},   // 16:9 pillar-boxed
    {1, 640, 480, 1920, 1080, {240, 0, 1440, 1080, 1}},
    {0, 640, 480, 1024, 768, {0, 0, 1024, 768, 0}},       // 4:3 fills
    {0, 640, 480, 1080, 1920, {0, 555, 1080, 810, 0}},    // tall: letter-boxed
    {2, 640, 480, 1080, 1920, {220, 720, 640, 480, 1}},
    {0, 640, 480, 641, 481, {0, 0, 641, 481, 0}},         // rounding at the window's edge
    {0, 300, 200, 2000, 1001, {249, 0, 1502, 1001, 0}},   // 1501.5 rounds up
    {0, 1001, 1002, 500, 600, {0, 50, 500, 500, 0}},      // 500.4995 rounds down
    {0, 1002, 1001, 600, 500, {50, 0, 500, 500, 0}},
    {0, 0, 480, 800, 600, {0, 0, 800, 600, 0}},           // no source: the whole window
};
}  // namespace

TEST(DrvWide, PresentRectangles)
{
    for (const RectCase& c : kRectCases) {
        const DrvPresentRect r = drvWidePresentRect(c.mode, c.sw, c.sh, c.ww, c.wh);
        // Names the row in a failure message, since the expectations below are the same for each
        // row.
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " " << c.sw << "x" << c.sh << " in " << c.ww
                                          << "x" << c.wh);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.width, c.want.width);
        EXPECT_EQ(r.height, c.want.height);
        EXPECT_EQ(r.nearest, c.want.nearest);
    }
}

namespace {
// The expected values stand in the order of WideConfig's fields: widescreen, aspect, fov_scale,
// max_hfov, hud, hud_aspect, menus, movies, scale_filter, ui_filter.
struct ConfigCase {
    const char* ini;
    WideConfig  want;
    const char* log;  // logged once, or null
};
// Vanilla changes only four defaults, widescreen, hud, menus and ui_filter, all to 0. A ui_filter
// out of range becomes 0, not its default of 2, unlike fov_scale and hud_aspect, which return to
// their defaults. The limits 10 and 400 of fov_scale are themselves accepted.
const ConfigCase kConfigCases[] = {
    {"", {1, 1, 100, 0, 1, 178, 2, 0, 0, 2}, nullptr},
    {"[general]\nvanilla = 1\n", {0, 1, 100, 0, 0, 178, 0, 0, 0, 0}, nullptr},
    {"[video]\nfov_scale = 401\n", {1, 1, 100, 0, 1, 178, 2, 0, 0, 2},
     "wide: fov_scale 401 out of range (10..400), using 100\n"},
    {"[video]\nfov_scale = 10\nmax_hfov = 90\nhud_aspect = 0\n", {1, 1, 10, 90, 1, 0, 2, 0, 0, 2}, nullptr},
    {"[video]\nfov_scale = 400\n", {1, 1, 400, 0, 1, 178, 2, 0, 0, 2}, nullptr},
    {"[video]\nhud_aspect = -1\n", {1, 1, 100, 0, 1, 178, 2, 0, 0, 2},
     "wide: hud_aspect -1 out of range (0, or the aspect * 100), using 178\n"},
    {"[video]\nui_filter = 3\n", {1, 1, 100, 0, 1, 178, 2, 0, 0, 0},
     "wide: ui_filter 3 out of range (0..2), using 0\n"},
    {"[general]\nvanilla = 1\n[video]\nui_filter = -1\n", {0, 1, 100, 0, 0, 178, 0, 0, 0, 0},
     "wide: ui_filter -1 out of range (0..2), using 0\n"},
    // values outside the others' lists are kept as read: what they do is their use's
    {"[video]\nwidescreen = -1\n", {-1, 1, 100, 0, 1, 178, 2, 0, 0, 2}, nullptr},
    {"[video]\naspect = 3\nmax_hfov = 200\nhud = 3\nmenus = 3\nmovies = 2\nscale_filter = 5\n",
     {1, 3, 100, 200, 3, 178, 3, 2, 5, 2}, nullptr},
    {"[video]\naspect = -1\nmax_hfov = -5\nhud = -1\nmenus = -1\nmovies = -1\nscale_filter = -1\n",
     {1, -1, 100, -5, -1, 178, -1, -1, -1, 2}, nullptr},
    {"[video]\naspect = 2\nhud = 2\nmenus = 1\nmovies = 1\nscale_filter = 2\nui_filter = 1\n",
     {1, 2, 100, 0, 2, 178, 1, 1, 2, 1}, nullptr},
};
}  // namespace

TEST(DrvWide, SettingsAreReadOnceWithTheirDefaultsAndRanges)
{
    for (const ConfigCase& c : kConfigCases) {
        SCOPED_TRACE(c.ini);
        // Created before the load, so that messages from both the load and the reading are caught,
        // and anew for each row, so that no earlier row's message counts.
        LogCapture log;
        vslConfigLoadText(c.ini, "test.ini");
        const WideConfig* got = drvWideConfig();
        drvWideConfig();  // no second reading, no second message
        // Compares the struct as a flat run of ten int32_t starting at widescreen. This relies on
        // the fields being adjacent and of one type; a field added to WideConfig needs the 10
        // below changed as well.
        const int32_t* g = &got->widescreen;
        const int32_t* w = &c.want.widescreen;
        EXPECT_EQ(std::vector<int32_t>(g, g + 10), std::vector<int32_t>(w, w + 10));
        if (c.log) {
            const size_t at = log.text().find(c.log);
            EXPECT_NE(at, std::string::npos) << log.text();
            // Searching on from just past the first hit shows that the message came once. If there
            // was no hit, at + 1 wraps to 0 and this finds nothing either, so only the check above
            // fails.
            EXPECT_EQ(log.text().find(c.log, at + 1), std::string::npos) << log.text();
        } else {
            EXPECT_FALSE(log.has("wide: ")) << log.text();
        }
        // no line of the settings' own: each fallback is this module's
        std::istringstream lines(log.text());
        // A match of rfind at position 0 can only be at the start of the line, so this is a prefix
        // test.
        for (std::string line; std::getline(lines, line);)
            EXPECT_FALSE(line.rfind("config: ", 0) == 0 && line.find(" out of range") != std::string::npos) << line;
    }
}

namespace {
// One call of drvWideViewWindow: settings, window size, the engine's half extents going in, the
// return value and the extents coming out. Where changed is 0 the wanted pair equals the input
// pair.
struct ViewCase {
    const char* ini;
    int32_t     w, h;
    float       x, y;      // the engine's window
    int         changed;
    float       wantX, wantY;
};
// 0.35 x 1920 / 1080 is 0x1.3e93eap-1 when worked out in single precision.
const ViewCase kViewCases[] = {
    {"", 1920, 1080, 0.5f, 0.35f, 1, 0x1.3e93e8p-1f, 0.35f},                 // wide: x from y
    {"", 1080, 1920, 0.5f, 0.375f, 1, 0.5f, float(0.5 * 1920 / 1080)},       // tall: y from x
    {"", 1024, 768, 0.5f, 0.375f, 0, 0.5f, 0.375f},                          // 4:3: nothing
    {"", 1200, 800, 0.5f, 0.375f, 1, 0.5625f, 0.375f},                        // 3:2 is wide
    {"", 1000, 800, 0.5f, 0.375f, 1, 0.5f, float(0.5 * 800 / 1000)},          // 5:4 is tall
    {"[video]\naspect = 2\n", 1920, 1080, 0.5f, 0.375f, 1, 0.5f, 0.28125f},   // y = x * 9 / 16
    {"[video]\naspect = 2\n", 1024, 768, 0.5f, 0.375f, 0, 0.5f, 0.375f},
    {"[video]\naspect = 0\n", 1920, 1080, 0.5f, 0.375f, 0, 0.5f, 0.375f},
    {"[video]\naspect = 3\n", 1920, 1080, 0.5f, 0.375f, 0, 0.5f, 0.375f},  // no rule: no change
    {"[video]\naspect = -1\n", 1080, 1920, 0.5f, 0.375f, 0, 0.5f, 0.375f},
    {"[video]\naspect = 0\nfov_scale = 150\n", 1920, 1080, 0.5f, 0.375f, 1, 0.75f, 0.5625f},
    // the limit: tan 45 degrees is just below 1, and y shrinks by the same factor
    {"[video]\naspect = 0\nfov_scale = 300\nmax_hfov = 90\n", 640, 480, 0.5f, 0.375f, 1, float(std::tan(M_PI / 4)),
     float(1.125 * std::tan(M_PI / 4) / 1.5)},
    {"[video]\naspect = 0\nmax_hfov = 90\n", 640, 480, 1.5f, 1.125f, 1, float(std::tan(M_PI / 4)),
     float(1.125 * std::tan(M_PI / 4) / 1.5)},
    {"[video]\naspect = 0\nmax_hfov = 90\n", 640, 480, 0.8f, 0.6f, 0, 0.8f, 0.6f},      // inside the limit
    {"[video]\naspect = 0\nmax_hfov = 180\n", 640, 480, 1.5f, 1.125f, 0, 1.5f, 1.125f},  // no limit
    {"", 0, 1080, 0.5f, 0.375f, 0, 0.5f, 0.375f},
};
}  // namespace

// The 4:3 band inside a window: across a wider one, down a taller one.
TEST(DrvWide, TheFourByThreeBandOfAWindow)
{
    // The axis is 0 when the band lies across x and 1 when it lies down y; start and size are
    // measured along that axis.
    struct Case {
        int32_t     w, h;
        DrvWideArea want;
    };
    // 1920x1080 holds a band 1080 x 4 / 3 = 1440 wide, starting at 240; 1080x1920 one 1080 x 3 / 4
    // = 810 high, starting at 555. An exact 4:3 window counts as axis 0 with nothing beside the
    // band.
    const Case cases[] = {
        {1920, 1080, {0, 240, 1440}}, {1080, 1920, {1, 555, 810}}, {640, 480, {0, 0, 640}},
        {1000, 800, {1, 25, 750}},    {1200, 800, {0, 66.666666666666671, 1066.6666666666667}},
    };
    for (const Case& c : cases) {
        const DrvWideArea a = drvWideArea(c.w, c.h);
        EXPECT_EQ(a.axis, c.want.axis) << c.w << "x" << c.h;
        // Start and size stay fractional, as 1200x800 shows with 66.67 and 1066.67; unlike the
        // present rectangle they are not rounded to pixels.
        EXPECT_DOUBLE_EQ(a.start, c.want.start) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(a.size, c.want.size) << c.w << "x" << c.h;
    }
}

TEST(DrvWide, ViewWindowFollowsTheShapeScaleAndLimit)
{
    for (const ViewCase& c : kViewCases) {
        SCOPED_TRACE(::testing::Message() << c.ini << " " << c.w << "x" << c.h << " x " << c.x);
        vslConfigLoadText(c.ini, "test.ini");
        // The function reads and writes through both pointers, so each row works on copies.
        float x = c.x, y = c.y;
        EXPECT_EQ(drvWideViewWindow(drvWideConfig(), c.w, c.h, &x, &y), c.changed);
        // An exact comparison, not a near one: the row with y = 0.35 depends on it to tell apart
        // two results that differ only in the last bits.
        EXPECT_EQ(x, c.wantX);
        EXPECT_EQ(y, c.wantY);
    }
}

TEST(DrvWide, TheFieldOfViewHookWidensTheEngineWindowOnce)
{
    // Set before the engine starts, so that the start already sees it.
    EnvVar     gpu("VSL_GPU", "null");
    LogCapture log;
    ASSERT_NE(drvTestStartTessel(320, 240, 32), nullptr) << log.text();
    vslConfigLoadText("", "test.ini");
    drvWideInstall();
    drvWideInstall();  // a second install keeps the engine's function
    EXPECT_TRUE(log.has("wide: 1 slot (camera fov 0x561d98); aspect 1, fov_scale 100, max_hfov 0, hud 1, "
                        "hud_aspect 178, menus 2, movies 0; the 2D funnel at the device start\n"))
        << log.text();
    ASSERT_EQ(gQglCameraInterface.setFov, wideSetFov);

    // The tables are filled before the first angle is passed to setFov.
    qmathInitTables();
    QtwCamera record = {};
    record.camera    = TwCameraCreate();
    ASSERT_NE(record.camera, nullptr);
    record.width  = 1920;
    record.height = 1080;
    gQglCameraInterface.setFov(&record, 0x2000);  // tan 45 degrees: the engine's window is (0.5, 0.375)
    EXPECT_EQ(record.fov, 0x2000);
    // The height is kept and the width follows the window: 0.375 x 1920 / 1080 = 0.667 in place of
    // the engine's 0.5.
    EXPECT_FLOAT_EQ(TwCameraGetViewWindow(record.camera)->x, float(0.375 * 1920 / 1080));
    EXPECT_FLOAT_EQ(TwCameraGetViewWindow(record.camera)->y, 0.375f);
    gQglCameraInterface.setFov(&record, 0);  // no angle: nothing changes
    EXPECT_FLOAT_EQ(TwCameraGetViewWindow(record.camera)->x, float(0.375 * 1920 / 1080));
    TwCameraDestroy(record.camera);
}

TEST(DrvWide, WidescreenOffLeavesTheSlotsAndTheListWalker)
{
    LogCapture log;
    vslConfigLoadText("[video]\nwidescreen = 0\n", "test.ini");
    drvWideInstall();
    EXPECT_TRUE(log.has("wide: 0 slots (widescreen off)\n"));
    EXPECT_EQ(gQglCameraInterface.setFov, qtwCameraSetFov);
    // Starts at a value other than 0, so that the 0 expected below must have been written by the
    // call.
    uint32_t count = 9;
    drvWideJumps(&count);
    EXPECT_EQ(count, 0u);
    vslConfigLoadText("", "test.ini");
    // With the default settings there is one redirection, from the engine's list walker to the
    // module's own.
    const JumpPatch* p = drvWideJumps(&count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(p[0].from, (void*)&lmifDrawList);
    EXPECT_EQ(p[0].to, (void*)&wideDrawList);
    // the HUD at the sides only for hud 1, with any widescreen value but 0
    struct Case { const char* ini; uint32_t count; };
    const Case cases[] = {{"[video]\nhud = 3\n", 0}, {"[video]\nhud = 2\n", 0}, {"[video]\nhud = -1\n", 0},
                          {"[video]\nwidescreen = 2\n", 1}, {"[video]\nwidescreen = -1\n", 1}};
    for (const Case& c : cases) {
        // Each load replaces the whole text before it: a key left out is back at its default, so
        // the widescreen rows have hud 1 again after the hud rows.
        vslConfigLoadText(c.ini, "test.ini");
        drvWideJumps(&count);
        EXPECT_EQ(count, c.count) << c.ini;
    }
}
