// Immediate mode 3D on the GPU: a triangle cut by the near and left planes is
// drawn as the polygon the clipper leaves.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/drvgpu.h"
#include "driver/drvraster.h"
#include "support/drvstart.h"
#include "support/gpushot.h"
#include "support/im3dscene.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "tessel/camera/twcamera.h"
#include "tessel/im/twim3d.h"
#include "tessel/im/twrenderstate.h"
#include "tessel/maths/twframe.h"
#include "tessel/raster/twraster.h"

namespace {
constexpr int kSize = 64;

struct P2 {
    double x, y;
};
struct P3 {
    double x, y, z;
};

// The camera-space polygon clipped by z >= 1 and x >= 0, in double precision,
// projected onto the 64 x 64 screen.
std::vector<P2> expectedPolygon(std::vector<P3> poly)
{
    auto clip = [](const std::vector<P3>& in, auto inside, auto cut) {
        std::vector<P3> out;
        for (size_t i = 0; i < in.size(); i++) {
            const P3& p = in[(i + in.size() - 1) % in.size()];
            const P3& c = in[i];
            if (inside(p) != inside(c))
                out.push_back(cut(p, c));
            if (inside(c))
                out.push_back(c);
        }
        return out;
    };
    auto lerp = [](const P3& a, const P3& b, double t) {
        return P3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    };
    poly = clip(poly, [](const P3& p) { return p.z >= 1.0; },
                [&](const P3& a, const P3& b) { return lerp(a, b, (1.0 - a.z) / (b.z - a.z)); });
    poly = clip(poly, [](const P3& p) { return p.x >= 0.0; },
                [&](const P3& a, const P3& b) { return lerp(a, b, a.x / (a.x - b.x)); });
    std::vector<P2> screen;
    for (const P3& p : poly)
        screen.push_back({p.x / p.z * kSize, p.y / p.z * kSize});
    return screen;
}

// Signed distance of a point inside a convex polygon to its nearest edge (negative outside).
double insideBy(const std::vector<P2>& poly, P2 q)
{
    double area = 0;
    for (size_t i = 0; i < poly.size(); i++) {
        const P2 &a = poly[i], &b = poly[(i + 1) % poly.size()];
        area += a.x * b.y - b.x * a.y;
    }
    double d = 1e9;
    for (size_t i = 0; i < poly.size(); i++) {
        const P2 &a = poly[i], &b = poly[(i + 1) % poly.size()];
        const double ex = b.x - a.x, ey = b.y - a.y, len = std::sqrt(ex * ex + ey * ey);
        const double side = (ex * (q.y - a.y) - ey * (q.x - a.x)) / len;
        d = std::min(d, area > 0 ? side : -side);
    }
    return d;
}
}  // namespace

TEST(Im3DGpu, ATriangleCutByTheNearAndLeftPlanesCoversTheClippedPolygon)
{
    LogCapture log;
    TempDir    dir;
    TwRaster* frame  = nullptr;
    TwCamera* camera = gpuTestStartCleared(kSize, &frame);
    ASSERT_NE(camera, nullptr) << log.text();
    TwRenderStateSet(twRsTextureRaster, nullptr);
    TwRenderStateSet(twRsFogEnable, reinterpret_cast<void*>(0));
    TwRenderStateSet(twRsVertexAlpha, reinterpret_cast<void*>(0));

    const P3 corners[3] = {{-0.5, 0.2, 0.5}, {0.2, 1.8, 2.0}, {1.6, 1.8, 2.0}};  // facing the camera
    std::vector<TwIm3DVertex> v;
    for (const P3& c : corners)
        v.push_back(im3DVertex(float(c.x), float(c.y), float(c.z), 0xFFFFFFFFu));
    ASSERT_NE(TwIm3DTransform(v.data(), 3, nullptr, 0), nullptr);
    EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypeTriList), 1);
    EXPECT_EQ(TwIm3DEnd(), 1);
    ASSERT_NE(TwCameraEndUpdate(camera), nullptr);

    const std::string path = dir.file("shot.bmp");
    SDL_Surface*      shot = gpuTestShot(frame, kSize, kSize, path);
    ASSERT_NE(shot, nullptr) << log.text();

    // the polygon the clipper must leave; pixels more than a pixel and a half
    // inside it are white, as far outside it the clear colour
    const std::vector<P2> poly = expectedPolygon({corners[0], corners[1], corners[2]});
    ASSERT_EQ(poly.size(), 5u);
    int inside = 0, outside = 0;
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const double   d   = insideBy(poly, {x + 0.5, y + 0.5});
            const uint8_t* px  = static_cast<const uint8_t*>(shot->pixels) + y * shot->pitch + x * 4;
            const bool     lit = px[0] > 200 && px[1] > 200 && px[2] > 200;
            if (d > 1.5) {
                EXPECT_TRUE(lit) << x << "," << y;
                inside++;
            } else if (d < -1.5) {
                EXPECT_TRUE(!lit && px[2] > 200) << x << "," << y;
                outside++;
            }
        }
    EXPECT_GT(inside, 30);
    EXPECT_GT(outside, 1000);
    SDL_DestroySurface(shot);
    if (drvGpuDevice())
        SDL_WaitForGPUIdle(drvGpuDevice());
}
