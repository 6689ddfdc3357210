/*
 * Tests the geometry helpers with tables of cases: the rotation that takes one unit vector onto
 * another, the clipping of a segment to a plane, and the look-at matrix. They work on plain
 * values, so the fixture sets up the maths tables and no engine.
 */
#include "Qge/QgeMods/qobjgeom.h"

#include <gtest/gtest.h>

#include "Qge/QgeMods/qmath.h"

namespace {

// the angle tables the look-at reads
class QobjGeom : public ::testing::Test {
protected:
    // Runs before each test, so qmathInitialize has to return 1 on repeated calls too.
    void SetUp() override { ASSERT_EQ(qmathInitialize(), 1); }
};

TEST_F(QobjGeom, AxisMatricesTurnOneUnitVectorOntoAnother)
{
    struct Case {
        QVec3 a, b;
    };
    const float  h       = 0.70710678f;
    // The opposite pairs are the hard ones: their cross product is zero and gives no axis, yet the
    // result must still be a proper half turn.
    const Case   cases[] = {
        {{1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {h, 0, h}}, {{0, 1, 0}, {0, -1, 0}}, {{1, 0, 0}, {-1, 0, 0}},
        {{1, 0, 0}, {0.999f, 0.0447101778f, 0}},  // a . b exactly 0.999f: not above it, so turned
        {{0.6f, 0.8f, 0}, {0, 0.6f, 0.8f}}};      // an axis with all three components
    for (const Case& c : cases) {
        QMatrix m;
        qobjAxisMatrix(&m, &c.a, &c.b);
        QVec3 out;
        qmatrixTransformVector(&out, &m, &c.a);
        EXPECT_NEAR(out.x, c.b.x, 1e-5f);
        EXPECT_NEAR(out.y, c.b.y, 1e-5f);
        EXPECT_NEAR(out.z, c.b.z, 1e-5f);
        // a rotation: orthonormal rows, no position
        for (int r = 0; r < 3; r++) {
            for (int j = 0; j < 3; j++) {
                // Row r times row j, in double so that the check adds little rounding of its own:
                // 1 for a row with itself, 0 for two different rows.
                const double dot = double(m.m[r][0]) * m.m[j][0] + double(m.m[r][1]) * m.m[j][1] + double(m.m[r][2]) * m.m[j][2];
                EXPECT_NEAR(dot, r == j ? 1.0 : 0.0, 1e-5) << r << "," << j;
            }
            EXPECT_EQ(m.m[3][r], 0.0f);
        }
    }
    QMatrix     m, id;
    // The dot product is 0.6 * 0.60002 + 0.8 * 0.79999, about 1.000004 and so above the 0.999f
    // limit.
    const QVec3 a = {0, 0.6f, 0.8f}, nearly = {0, 0.6f + 0.00002f, 0.8f - 0.00001f};
    qobjAxisMatrix(&m, &a, &nearly);
    qmatrixIdentity(&id);
    for (int r = 0; r < 4; r++)
        for (int j = 0; j < 3; j++)
            EXPECT_EQ(m.m[r][j], id.m[r][j]) << "so close it is the identity";

    // a . b = 0.99900002748 in double, which rounds to 0.999f itself: the
    // comparison is made before the rounding
    const QVec3 p = {0.574664593f, -0.818389058f, 0}, q = {0.610679686f, -0.791877687f, 0};
    // These two guard the inputs: the pair is useful only while its dot product is above the limit
    // in double and equal to it in float.
    ASSERT_GT(qvec3Dot(&p, &q), double(0.999f));
    ASSERT_EQ(float(qvec3Dot(&p, &q)), 0.999f);
    qobjAxisMatrix(&m, &p, &q);
    for (int r = 0; r < 4; r++)
        for (int j = 0; j < 3; j++)
            EXPECT_EQ(m.m[r][j], id.m[r][j]) << r << "," << j;
}

TEST_F(QobjGeom, SegmentsAreClippedToTheFrontOfAPlane)
{
    QObjPlane   plane;
    const QVec3 point = {0, 5, 0}, up = {0, 1, 0};
    qobjPlaneFromFace(&plane, &point, &up);
    // d is minus the normal times the point, -(1 * 5), so a point at y = 6 has distance 6 - 5 = 1
    // and lies in front.
    EXPECT_EQ(plane.d, -5.0f);
    struct Case {
        QVec3       a, b;
        int         want;
        QVec3       wantA, wantB;
        const char* what;
    };
    // For the segment from y = 9 to y = 1 the distances are 4 and -4, so b moves halfway, to y =
    // 5. A result of 0 leaves both ends as they were.
    const Case cases[] = {
        {{0, 6, 0}, {0, 9, 0}, 1, {0, 6, 0}, {0, 9, 0}, "both in front"},
        {{0, 1, 0}, {0, 4, 0}, 0, {0, 1, 0}, {0, 4, 0}, "both behind"},
        {{0, 5, 0}, {1, 5, 0}, 1, {0, 5, 0}, {1, 5, 0}, "both on the plane"},
        {{0, 5, 0}, {0, 2, 0}, 0, {0, 5, 0}, {0, 2, 0}, "on it, the other behind"},
        {{0, 5.000001f, 0}, {0, 8, 0}, 1, {0, 5.000001f, 0}, {0, 8, 0}, "on it, the other in front"},
        {{2, 9, 0}, {2, 1, 0}, 1, {2, 9, 0}, {2, 5, 0}, "b behind moves onto the plane"},
        {{0, 3, 4}, {0, 7, 0}, 1, {0, 5, 2}, {0, 7, 0}, "a behind moves onto the plane"},
        // 5e-5 off the plane is off it
        {{0, 5, 0}, {0, 4.99995f, 0}, 0, {0, 5, 0}, {0, 4.99995f, 0}, "on it, the other just behind"},
        {{0, 4.99995f, 0}, {0, 5, 0}, 0, {0, 4.99995f, 0}, {0, 5, 0}, "just behind, the other on it"},
    };
    for (const Case& c : cases) {
        // The clip writes to both ends, so it gets copies and the table stays intact.
        QVec3 a = c.a, b = c.b;
        EXPECT_EQ(qobjClipSegmentToPlane(&a, &b, &plane), c.want) << c.what;
        EXPECT_EQ(a.y, c.wantA.y) << c.what;
        EXPECT_EQ(a.z, c.wantA.z) << c.what;
        EXPECT_EQ(b.x, c.wantB.x) << c.what;
        EXPECT_EQ(b.y, c.wantB.y) << c.what;
    }
}

TEST_F(QobjGeom, LookAtTurnsTheTargetStraightAhead)
{
    const QVec3 eyes[]    = {{0, 0, -100}, {3, 4, 5}, {-20, 0, 0}};
    const QVec3 targets[] = {{0, 0, 0}, {13, 4, 5}, {-20, -10, 10}};
    for (int i = 0; i < 3; i++) {
        QMatrix m;
        qobjLookAtMatrix(&m, &eyes[i], &targets[i]);
        QVec3 e, t;
        qmatrixTransformPoint(&e, &m, &eyes[i]);
        qmatrixTransformPoint(&t, &m, &targets[i]);
        EXPECT_NEAR(e.x, 0.0f, 1e-3f) << i;
        EXPECT_NEAR(e.z, 0.0f, 1e-3f) << i;
        // The look-at goes through angle tables, so the target is allowed more error than the eye.
        EXPECT_NEAR(t.x, 0.0f, 0.05f) << i << " ahead, not aside";
        EXPECT_NEAR(t.y, 0.0f, 0.05f) << i;
        // The distances are 100, 10 and about 14.1, so 9 holds for all three and still rules out a
        // target behind the eye.
        EXPECT_GT(t.z, 9.0f) << i;
    }
}

}  // namespace
