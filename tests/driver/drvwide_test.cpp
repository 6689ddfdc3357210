#include "driver/drvwide.h"

#include <gtest/gtest.h>

namespace {
struct RectCase {
    int32_t        mode, sw, sh, ww, wh;
    DrvPresentRect want;
};

const RectCase kRectCases[] = {
    {2, 640, 480, 1920, 1080, {320, 60, 1280, 960, 1}},   // whole multiples
    {2, 640, 480, 600, 400, {33, 0, 533, 400, 0}},        // window too small: fit, linear
    {0, 640, 480, 1920, 1080, {240, 0, 1440, 1080, 0}},   // 16:9 pillar-boxed
    {1, 640, 480, 1920, 1080, {240, 0, 1440, 1080, 1}},
    {0, 640, 480, 1024, 768, {0, 0, 1024, 768, 0}},       // 4:3 fills
    {0, 640, 480, 1080, 1920, {0, 555, 1080, 810, 0}},    // tall: letter-boxed
    {2, 640, 480, 1080, 1920, {220, 720, 640, 480, 1}},
    {0, 640, 480, 641, 481, {0, 0, 641, 481, 0}},         // rounding at the window's edge
    {0, 0, 480, 800, 600, {0, 0, 800, 600, 0}},           // no source: the whole window
};
}  // namespace

TEST(DrvWide, PresentRectangles)
{
    for (const RectCase& c : kRectCases) {
        const DrvPresentRect r = drvWidePresentRect(c.mode, c.sw, c.sh, c.ww, c.wh);
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " " << c.sw << "x" << c.sh << " in " << c.ww
                                          << "x" << c.wh);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.width, c.want.width);
        EXPECT_EQ(r.height, c.want.height);
        EXPECT_EQ(r.nearest, c.want.nearest);
    }
}
