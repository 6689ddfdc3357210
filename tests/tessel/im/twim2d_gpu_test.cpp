// Translucent screen-space squares deferred from several primitives, in two
// blending states, drawn on the GPU: each covers the whole target, so the
// colour left is the blend of all of them in the order they were drawn.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/drvstart.h"
#include "support/gpushot.h"
#include "support/logcapture.h"
#include "support/recordingd3d.h"
#include "support/tempdir.h"
#include "tessel/im/twim2d.h"
#include "tessel/im/twrenderstate.h"

namespace {
constexpr int kSize = 32;

struct Square {
    int      primitive;
    float    z;
    uint32_t rgb;
};

void* word(uintptr_t v) { return reinterpret_cast<void*>(v); }
}  // namespace

// Farther first whichever primitive a square is of; a square of the additive
// primitive in between splits the run of the others, and is drawn in its state.
TEST(Im2DGpu, SortedSquaresOfSeveralPrimitivesBlendFarthestFirst)
{
    LogCapture log;
    TempDir    dir;
    TwRaster* frame  = nullptr;
    TwCamera* camera = gpuTestStartCleared(kSize, &frame);
    ASSERT_NE(camera, nullptr) << log.text();
    ASSERT_EQ(TwRenderStateSet(twRsIm2DDefer, word(1)), 1);
    ASSERT_EQ(TwRenderStateSet(twRsVertexAlpha, word(1)), 1);
    ASSERT_EQ(TwRenderStateSet(twRsZTestEnable, word(1)), 1);

    // primitives 0 and 1 blend by alpha, 2 adds; their squares interleave in
    // depth, farthest first here
    const std::vector<Square> squares = {
        {0, 0.90f, 0xFF0000}, {1, 0.80f, 0x00FF00}, {0, 0.70f, 0x0000FF}, {1, 0.50f, 0xFF00FF},
        {0, 0.40f, 0x00FFFF}, {1, 0.30f, 0xFFFF00}, {2, 0.25f, 0x606060}, {0, 0.20f, 0x800000},
    };
    for (int p = 0; p < 3; p++) {
        ASSERT_EQ(TwRenderStateSet(twRsSrcBlend, word(p == 2 ? 2 : 5)), 1);
        ASSERT_EQ(TwRenderStateSet(twRsDestBlend, word(6)), 1);
        std::vector<TwIm2DVertex> v;
        for (const Square& s : squares)
            if (s.primitive == p) {
                const uint32_t c = 0x80000000u | s.rgb;
                const int      corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
                for (const auto& xy : corners)
                    v.push_back(im2DVertex(float(xy[0] * kSize), float(xy[1] * kSize), s.z, c));
            }
        ASSERT_EQ(TwIm2DRenderPrimitive(twPrimTypeTriList, v.data(), int32_t(v.size())), 1);
    }
    ASSERT_NE(TwCameraEndUpdate(camera), nullptr);
    SDL_Surface* shot = gpuTestShot(frame, kSize, kSize, dir.file("shot.bmp"));
    ASSERT_NE(shot, nullptr) << log.text();

    // the blends in the sorted order over the blue clear, and in the order of
    // the primitives, which a draw per primitive would give
    auto blend = [&](const std::vector<Square>& order) {
        double c[3] = {0, 0, 255};
        for (const Square& s : order)
            for (int k = 0; k < 3; k++) {
                const double src = double((s.rgb >> (16 - 8 * k)) & 0xFF), a = 128.0 / 255.0;
                c[k]             = std::fmin(255.0, src * (s.primitive == 2 ? 1.0 : a) + c[k] * (1 - a));
            }
        return std::vector<double>(c, c + 3);
    };
    std::vector<Square> byPrimitive;
    for (int p = 0; p < 3; p++)
        for (const Square& s : squares)
            if (s.primitive == p)
                byPrimitive.push_back(s);
    const std::vector<double> want = blend(squares), wrong = blend(byPrimitive);
    const uint8_t*            px   = static_cast<const uint8_t*>(shot->pixels) + (kSize / 2) * shot->pitch + (kSize / 2) * 4;
    double                    far  = 0;
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(px[k], want[k], 4.0) << "channel " << k;
        far = std::fmax(far, std::fabs(want[k] - wrong[k]));
    }
    EXPECT_GT(far, 12.0);  // the order shows in the colour, well past the tolerance
    SDL_DestroySurface(shot);
}
