/*
 * Drives the engine's primitive calls against a recorded Direct3D device and checks what reaches
 * it: draw calls, their vertices and the state calls around them. The fixture starts a scene,
 * initializes the primitives and then installs a recorder, which each test reads back after
 * drawing. Tests that draw several times clear the recorder in between, so that the counts belong
 * to one call alone. Clipping is checked by return value, by position and by interpolated colour
 * and texture coordinate.
 */
#include "Qge/Com/QglTw/qtwprim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Qge/Com/QglTw/qtwparam.h"
#include "support/recordingd3d.h"
#include "tessel/core/twengine.h"
#include "tessel/im/twrenderstate.h"

namespace {
// Green, blue and alpha are fixed, so a packed diffuse word reads 0xFFrr8040 and red is the
// channel a test varies.
QtwPrimVertex pv(float x, float y, uint8_t r = 255, float u = 0, float v = 0)
{
    return QtwPrimVertex{x, y, 0, 0, u, v, r, 128, 64, 255};
}

class QtwPrim : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scene.start());
        qtwParametersClear();
        gQtwWorldScale      = 1.0f;
        gQtwWorldScaleRecip = 1.0f;
        ASSERT_EQ(qtwPrimSystemInitialize(), 1);
        // Installed last, so what the scene start and the initialization call is not in the
        // recording.
        rec.install();
    }
    void TearDown() override
    {
        // The recorder goes before the primitives shut down, the reverse of the order in SetUp.
        D3DRecorder::uninstall();
        qtwPrimSystemShutdown();
    }

    // The x of each drawn vertex, draw by draw.
    std::vector<std::vector<float>> drawnX() const
    {
        std::vector<std::vector<float>> out;
        for (const D3DCall& d : rec.draws()) {
            std::vector<float> xs;
            for (const TwIm2DVertex& v : d.vertices)
                xs.push_back(v.x);
            out.push_back(xs);
        }
        return out;
    }

    D3DScene    scene;
    D3DRecorder rec;
};
}  // namespace

TEST_F(QtwPrim, StripsKeepTheFirstTrianglesWinding)
{
    // The points zigzag between y 0 and y 9, so x alone identifies each vertex in the recorded
    // draws.
    QtwPrimVertex  v[5] = {pv(0, 0), pv(1, 9), pv(2, 0), pv(3, 9), pv(4, 0)};
    QtwPrimVertex* p[5] = {&v[0], &v[1], &v[2], &v[3], &v[4]};
    const QtwPrimStrip two = {0, p, 2};
    EXPECT_EQ(qtwprimDrawStrips(kQtwPrim2D, &two, 1, nullptr), 0);
    EXPECT_TRUE(rec.draws().empty()) << "two vertices make no triangle";

    const QtwPrimStrip five = {0, p, 5};
    EXPECT_EQ(qtwprimDrawStrips(kQtwPrim2D, &five, 1, nullptr), 1);
    // Five points give three triangles, each a draw of its own. Taken in order, 1, 2, 3 would wind
    // the other way from 0, 1, 2, so the middle triangle is sent as 3, 2, 1.
    EXPECT_EQ(drawnX(), (std::vector<std::vector<float>>{{0, 1, 2}, {3, 2, 1}, {2, 3, 4}}));
}

TEST_F(QtwPrim, TwoDVerticesCarryTheNearScreenZAndAnArgbWord)
{
    QtwPrimVertex   v[3] = {pv(1, 2, 0x11, 0.25f, 0.75f), pv(5, 2), pv(1, 6)};
    QMatrix         m;
    qmatrixIdentity(&m);
    m.m[3][0] = 10.0f;  // moved right by the matrix
    const QtwPrimTriangle t = {0, {&v[0], &v[1], &v[2]}};
    EXPECT_EQ(qtwprimDrawTriangles(kQtwPrim2D, &t, 1, &m), 1);
    const std::vector<D3DCall> d = rec.draws();
    ASSERT_EQ(d.size(), 1u);
    ASSERT_GE(d[0].vertices.size(), 3u);
    const TwIm2DVertex& a = d[0].vertices[0];
    EXPECT_EQ(a.x, 11.0f);
    EXPECT_EQ(a.y, 2.0f);
    EXPECT_EQ(a.z, TwIm2DGetNearScreenZ());
    // Alpha 255, red 0x11, green 128 and blue 64 pack from the top byte down.
    EXPECT_EQ(a.diffuse, 0xFF118040u);
    EXPECT_EQ(a.u, 0.25f);
    EXPECT_EQ(a.v, 0.75f);
}

TEST_F(QtwPrim, TheSameWordAndMaterialSetNoStateBetweenPrimitives)
{
    QtwPrimVertex         v[3] = {pv(1, 2), pv(5, 2), pv(1, 6)};
    const QtwPrimTriangle t[2] = {{0, {&v[0], &v[1], &v[2]}}, {0, {&v[0], &v[1], &v[2]}}};
    for (uint32_t word : {0x4103u, 0u}) {
        rec.clear();
        qtwprimDrawTriangles(kQtwPrim2D | word, t, 2, nullptr);
        // the state calls between the first draw and the second
        int  between = 0;
        bool drawn   = false;
        // Counting starts at the first draw and stops at the second. Were both triangles sent in
        // one draw, the loop would run to the end and count the state calls after it instead.
        for (const D3DCall& c : rec.calls) {
            if (c.kind == 'd' || c.kind == 'i') {
                if (drawn)
                    break;
                drawn = true;
            } else if (drawn && (c.kind == 'r' || c.kind == 't')) {
                between++;
            }
        }
        EXPECT_TRUE(drawn);
        EXPECT_EQ(between, 0) << std::hex << word;
    }
    // a different word does change state
    rec.clear();
    qtwprimDrawTriangles(kQtwPrim2D | 0x1u, t, 1, nullptr);
    int states = 0;
    for (const D3DCall& c : rec.calls)
        states += c.kind == 'r';
    EXPECT_GT(states, 0);
}

struct ClipCase {
    const char*                name;
    std::vector<QtwPrimVertex> poly;
    float                      rect[4];
    // Also the return value expected of the clip call; 0 means that no draw call is made at all.
    int                        want;  // vertices drawn
};

TEST_F(QtwPrim, PolygonsClipToTheRectangle)
{
    // In the corner case the long side x + y = 40 meets x = 30 at (30, 10) and y = 30 at (10, 30).
    // With (0, 0), (30, 0) and (0, 30) that makes five vertices. The top line case has no area and
    // touches the rectangle only at y = 0, which yields nothing.
    const ClipCase cases[] = {
        {"inside", {pv(10, 10), pv(20, 10), pv(20, 20), pv(10, 20)}, {0, 0, 30, 30}, 4},
        {"outside", {pv(40, 10), pv(50, 10), pv(50, 20), pv(40, 20)}, {0, 0, 30, 30}, 0},
        {"across the right edge", {pv(10, 10), pv(30, 10), pv(30, 20), pv(10, 20)}, {0, 0, 20, 30}, 4},
        {"a corner cut twice", {pv(0, 0), pv(40, 0), pv(0, 40)}, {-10, -10, 30, 30}, 5},
        {"on the top line only", {pv(10, 0), pv(20, 0), pv(20, 0)}, {0, 0, 30, 30}, 0},
        // a comb through the bottom edge: the first side and the back enter and
        // leave once (2 + 1 + 1), each of the nine valleys enters and leaves (3)
        {"a comb",
         {pv(0, 0), pv(100, 0), pv(100, 20), pv(95, 20), pv(90, 5), pv(85, 20), pv(80, 5), pv(75, 20), pv(70, 5),
          pv(65, 20), pv(60, 5), pv(55, 20), pv(50, 5), pv(45, 20), pv(40, 5), pv(35, 20), pv(30, 5), pv(25, 20),
          pv(20, 5), pv(15, 20), pv(10, 5), pv(5, 20), pv(0, 20)},
         {-1, -1, 101, 10},
         2 + 1 + 1 + 9 * 3},
    };
    for (const ClipCase& c : cases) {
        rec.clear();
        std::vector<QtwPrimVertex>  poly = c.poly;
        std::vector<QtwPrimVertex*> ptrs;
        for (QtwPrimVertex& v : poly)
            ptrs.push_back(&v);
        EXPECT_EQ(qtwprimClipPoly(0, 0, ptrs.data(), int32_t(ptrs.size()), nullptr, c.rect), c.want) << c.name;
        const std::vector<D3DCall> d = rec.draws();
        // A clipped polygon arrives as a single draw, however many vertices it gained.
        ASSERT_EQ(d.size(), c.want ? 1u : 0u) << c.name;
        if (!c.want)
            continue;
        // The bounds are inclusive, since a crossing lies exactly on the edge that made it.
        for (const TwIm2DVertex& v : d[0].vertices) {
            EXPECT_GE(v.x, c.rect[0]) << c.name;
            EXPECT_LE(v.x, c.rect[2]) << c.name;
            EXPECT_GE(v.y, c.rect[1]) << c.name;
            EXPECT_LE(v.y, c.rect[3]) << c.name;
        }
    }
}

TEST_F(QtwPrim, ACrossingInterpolatesFromTheOutsideVertex)
{
    // red 0 on the left, 201 on the right; the right edge at x = 20 halves them
    QtwPrimVertex  v[4] = {pv(10, 10, 0, 0), pv(30, 10, 201, 1), pv(30, 20, 201, 1), pv(10, 20, 0, 0)};
    QtwPrimVertex* p[4] = {&v[0], &v[1], &v[2], &v[3]};
    const float    rect[4] = {0, 0, 20, 30};
    ASSERT_EQ(qtwprimClipPoly(0, 0, p, 4, nullptr, rect), 4);
    const std::vector<D3DCall> d = rec.draws();
    ASSERT_EQ(d.size(), 1u);
    int crossings = 0;
    for (const TwIm2DVertex& t : d[0].vertices)
        if (t.x == 20.0f) {
            crossings++;
            EXPECT_EQ((t.diffuse >> 16) & 0xFF, 100u) << "(201 - 0) x 0.5 + 0 truncated";
            EXPECT_EQ(t.u, 0.5f);
        }
    // The top and the bottom side each cross x = 20 once.
    EXPECT_EQ(crossings, 2);

    // ends whose x truncate to one integer take the inside vertex whole (t = 1)
    rec.clear();
    // The first side runs from x 5.2 to 5.9, both 5 as integers. True interpolation at 5.5 would
    // give y near 4.3 and red near 113; here y stays 0 and red stays 10, and only x moves to the
    // edge.
    QtwPrimVertex  w[3] = {pv(5.2f, 0, 10), pv(5.9f, 10, 250), pv(0, 10, 10)};
    QtwPrimVertex* q[3] = {&w[0], &w[1], &w[2]};
    const float    narrow[4] = {-10, -10, 5.5f, 30};
    ASSERT_EQ(qtwprimClipPoly(0, 0, q, 3, nullptr, narrow), 4);
    int whole = 0;
    const std::vector<D3DCall> cut = rec.draws();
    ASSERT_EQ(cut.size(), 1u);
    for (const TwIm2DVertex& t : cut[0].vertices)
        if (t.x == 5.5f && t.y == 0.0f) {
            whole++;
            EXPECT_EQ((t.diffuse >> 16) & 0xFF, 10u);
        }
    EXPECT_EQ(whole, 1);
}
