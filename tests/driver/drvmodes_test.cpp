#include "driver/drvsystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vslconfig.h"
#include "support/drvstart.h"
#include "support/logcapture.h"

namespace {
// Asks for the count first and then for each index. The count starts at -1, so a query that leaves
// it alone gives an empty list instead of a bad size.
std::vector<TwVideoMode> modes()
{
    int32_t n = -1;
    EXPECT_EQ(drvSystem(kTwDevGetNumModes, &n, nullptr, 0), 1);
    std::vector<TwVideoMode> out(size_t(n > 0 ? n : 0));
    for (int32_t i = 0; i < n; i++)
        EXPECT_EQ(drvSystem(kTwDevGetModeInfo, &out[size_t(i)], nullptr, i), 1);
    return out;
}

// A mode becomes width, height and depth, then f when flag bit 0 is set and w when not:
// "640x480x16f ". The space after the last entry stays, so expected texts end with one.
std::string text(const std::vector<TwVideoMode>& list)
{
    std::string s;
    for (const TwVideoMode& m : list)
        s += std::to_string(m.width) + "x" + std::to_string(m.height) + "x" + std::to_string(m.depth) +
             ((m.flags & 1) ? "f " : "w ");
    return s;
}
}  // namespace

// The full-screen part joins five fixed sizes with the desktop's and the display's own, sorted by
// width and then height, with 16 bits before 32. In "sizes merged" 1024x768 comes from all three
// sources and still appears once, and 1280x720 sorts before 1280x1024.
TEST(DrvModes, ModeListFromTheDisplay)
{
    struct Case {
        const char* what;
        DrvDisplay  display;
        const char* want;
    };
    DrvDisplay withModes = drvTestDesktop(1024, 768, 4);  // the desktop size is one of the fixed ones
    drvTestAddFullscreen(withModes, 1024, 768);
    drvTestAddFullscreen(withModes, 720, 400);
    drvTestAddFullscreen(withModes, 800, 600);
    drvTestAddFullscreen(withModes, 1280, 720);
    // Without a desktop there is no windowed entry, so mode 0 is then 640x480 full screen at 16
    // bits.
    DrvDisplay noDesktop = {};
    drvTestAddFullscreen(noDesktop, 640, 480);
    noDesktop.desktopError = "no display";
    const Case cases[] = {
        {"no full-screen modes", drvTestDesktop(1920, 1080, 4),
         "1920x1080x32w 640x480x16f 640x480x32f 800x600x16f 800x600x32f 1024x768x16f 1024x768x32f "
         "1280x1024x16f 1280x1024x32f 1600x1200x16f 1600x1200x32f 1920x1080x16f 1920x1080x32f "},
        {"2-byte desktop", drvTestDesktop(1280, 1024, 2),
         "1280x1024x16w 640x480x16f 640x480x32f 800x600x16f 800x600x32f 1024x768x16f 1024x768x32f "
         "1280x1024x16f 1280x1024x32f 1600x1200x16f 1600x1200x32f "},
        {"sizes merged", withModes,
         "1024x768x32w 640x480x16f 640x480x32f 720x400x16f 720x400x32f 800x600x16f 800x600x32f "
         "1024x768x16f 1024x768x32f 1280x720x16f 1280x720x32f 1280x1024x16f 1280x1024x32f 1600x1200x16f "
         "1600x1200x32f "},
        {"no desktop", noDesktop,
         "640x480x16f 640x480x32f 800x600x16f 800x600x32f 1024x768x16f 1024x768x32f 1280x1024x16f "
         "1280x1024x32f 1600x1200x16f 1600x1200x32f "},
    };
    for (const Case& c : cases) {
        // A fresh capture per case keeps one display's failure line from counting for the next.
        LogCapture log;
        drvTestOpenOn(c.display);
        EXPECT_EQ(text(modes()), c.want) << c.what;
        int32_t current = -1;
        EXPECT_EQ(drvSystem(kTwDevGetMode, &current, nullptr, 0), 1);
        EXPECT_EQ(current, 0) << c.what;
        EXPECT_EQ(log.has("driver: SDL_GetDesktopDisplayMode failed: no display"), !c.display.haveDesktop)
            << c.what;
    }
}

TEST(DrvModes, ModeListStopsAt128)
{
    DrvDisplay d = drvTestDesktop(3000, 2000, 4);
    for (int32_t i = 0; i < 70; i++)
        drvTestAddFullscreen(d, 100 + i, 100);  // 70 sizes below the fixed ones
    drvTestOpenOn(d);
    const std::vector<TwVideoMode> list = modes();
    ASSERT_EQ(list.size(), 128u);
    // 1 windowed + 63 sizes at both depths = 127; the 64th size gets its 16-bit entry only
    EXPECT_EQ(list[126].width, 162);
    EXPECT_EQ(list[126].depth, 32);
    EXPECT_EQ(list[127].width, 163);
    EXPECT_EQ(list[127].depth, 16);

    // all 90 full-screen sizes SDL may list are taken: the last, smallest, comes first
    DrvDisplay many = drvTestDesktop(3000, 2000, 4);
    for (int32_t i = 0; i < 89; i++)
        drvTestAddFullscreen(many, 4000 + i, 100);
    drvTestAddFullscreen(many, 50, 50);
    drvTestOpenOn(many);
    // Index 1 is the first entry after the windowed one. Had the 90th size been dropped, the width
    // here would be 640.
    EXPECT_EQ(modes()[1].width, 50);
}

TEST(DrvModes, DialogStandInChoosesFromTheSettings)
{
    struct Case {
        const char* ini;
        int32_t     want;
        bool        missing;
    };
    // the list: 0 = 1920x1080 windowed, then 640x480 at 16 (1) and 32 (2), 800x600 (3, 4) ...
    const Case cases[] = {
        {"[video]\nfullscreen = 0\n", 0, false},
        {"[general]\nvanilla = 1\n", 1, false},  // full screen, 640x480 at 16 bits
        {"[video]\nwidth = 800\nheight = 600\n", 3, false},
        {"[video]\nfullscreen = 1\nwidth = 800\nheight = 600\ndepth = 32\n", 4, false},
        {"[video]\nfullscreen = 1\nwidth = 1920\nheight = 1080\n", 11, false},
        {"[video]\nfullscreen = 1\nwidth = 1000\nheight = 700\n", 1, true},
        {"[video]\nfullscreen = 1\nwidth = 800\nheight = 600\ndepth = 24\n", 1, true},
        {"[video]\nfullscreen = 1\nwidth = 800\nheight = 600\ndepth = 8\n", 1, true},
        {"[video]\nfullscreen = 1\nwidth = 800\nheight = 600\ndepth = 64\n", 1, true},
    };
    // Opened once for all cases: a dialog call goes by the settings loaded just before it. Left
    // out, fullscreen counts as on and depth as 16. 1920x1080 at 16 bits is 1 + 2 * 5 = 11, after
    // the windowed entry and five fixed sizes.
    drvTestOpenOn(drvTestDesktop(1920, 1080, 4));
    for (const Case& c : cases) {
        vslConfigLoadText(c.ini, "test.ini");
        LogCapture log;
        // No case expects -7, so a call that leaves the mode alone cannot pass on the previous
        // case's answer.
        gQglVideoMode = -7;
        EXPECT_EQ(vslStandDialogBoxParamA(nullptr, nullptr, nullptr, nullptr, 0), 1);
        EXPECT_EQ(gQglVideoMode, c.want) << c.ini;
        EXPECT_EQ(log.has("using the dialog's preselection"), c.missing) << c.ini;
        EXPECT_TRUE(log.has("driver: no device dialog (P16): mode " + std::to_string(c.want) + " from")) << c.ini;
    }
    vslConfigLoadText("[video]\nfullscreen = 1\nwidth = 1000\nheight = 700\n", "test.ini");
    LogCapture log;
    vslStandDialogBoxParamA(nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_TRUE(log.has("driver: no full screen mode 1000x700x16, using the dialog's preselection")) << log.text();
    vslConfigLoadText("[video]\nfullscreen = 1\nwidth = 800\nheight = 600\ndepth = 8\n", "test.ini");
    vslStandDialogBoxParamA(nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_TRUE(log.has("driver: no full screen mode 800x600x8, using the dialog's preselection\n")) << log.text();
    // A depth that is not listed is reported like a size that is not listed, not as a setting out
    // of range.
    EXPECT_FALSE(log.has("out of range")) << log.text();

    // a 640x480 desktop at 16 bits: the fallback is the last such mode, the full-screen one
    drvTestOpenOn(drvTestDesktop(640, 480, 2));
    vslConfigLoadText("[video]\nfullscreen = 1\nwidth = 1000\nheight = 700\n", "test.ini");
    vslStandDialogBoxParamA(nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(gQglVideoMode, 1);
}
