/*
 * Checks a camera object against the engine camera behind it and against the four matrices cached
 * in its kindData. Moving or turning the object clears the cache's valid bits, and
 * qobjCameraGetMatrix builds what is asked for on demand, so the tests alternate between setters
 * and reads. The update pass is what carries the view over to the engine camera.
 */
#include "Qge/QgeMods/qobjcam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qobjgeom.h"
#include "support/qtwengine.h"

using ::testing::ExitedWithCode;

namespace {

// Walks the engine's own camera list. The tests compare the count with an earlier one, so cameras
// made by the start-up do not matter.
int cameraCount()
{
    int n = 0;
    for (QtwCamera* c = qtwCameraFirst(); c; c = qtwCameraNext(c))
        n++;
    return n;
}

// Passing 3 rows leaves out row 3, the position.
void expectRowsNear(const QMatrix& a, const QMatrix& b, int rows, float tol, const char* what)
{
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << what << " [" << i << "][" << j << "]";
}

class QobjCamTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.start()); }
    QtwTestEngine engine;
};

TEST_F(QobjCamTest, ACameraObjectLooksFromBehindTheOriginAndHandsItsViewToItsCamera)
{
    const int before = cameraCount();
    QObj*     cam    = qobjCameraCreate();
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->flags, 3u | kQobjActive);
    QtwCamera* record = static_cast<QtwCamera*>(qobjGetModel(cam));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(cameraCount(), before + 1);
    EXPECT_EQ(qtwCameraGetOwner(record), cam);
    EXPECT_EQ(qtwCameraGetFov(record), 10012);
    EXPECT_EQ(cam->position.z, -100.0f);
    const QMatrix* view = qobjCameraGetMatrix(cam, 0);
    EXPECT_NEAR(view->m[0][0], 1.0f, 1e-4f) << "looking along +z: no turn";
    EXPECT_NEAR(view->m[3][2], 100.0f, 1e-3f) << "the origin 100 ahead";

    qobjCameraSetFov(cam, 8000);
    EXPECT_EQ(qtwCameraGetFov(record), 8000);
    qobjUpdateAll(nullptr);  // the pass draws the view into the camera
    // The rotation rows equal the view's, but row 3 differs: the view holds +100, where the origin
    // lies, and the camera is handed the eye at -100.
    const QMatrix* handed = qtwCameraGetViewMatrix(record);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_EQ(handed->m[i][j], view->m[i][j]) << i << "," << j;
    EXPECT_EQ(handed->m[3][2], -100.0f) << "with the eye's position";

    qobjFree(cam);
    EXPECT_EQ(cameraCount(), before) << "the camera goes with its object";
}

TEST_F(QobjCamTest, TheMatricesAreCachedUntilTheTransformChanges)
{
    QObj* cam = qobjCameraCreate();
    ASSERT_NE(cam, nullptr);
    QObjCameraCache* cache = static_cast<QObjCameraCache*>(cam->kindData);
    const QAngle     turn[3] = {0x0800, 0x2000, 0};  // some pitch, an eighth turn of heading
    qobjSetAngles(cam, turn);
    EXPECT_EQ(cache->valid, 0u);
    const QVec3 at = {5, -2, 7};
    qobjSetPosition(cam, &at);
    EXPECT_EQ(cache->valid, 0u);

    const QMatrix* m2 = qobjCameraGetMatrix(cam, 2);
    // Bit n stands for matrix n. Asking for matrix 2 also builds matrix 0, so 1 + 4 = 5.
    EXPECT_EQ(cache->valid, 5u) << "matrix 0 first";
    QMatrix r;
    QQuat   q = cam->rotation;
    qquatToMatrix(&r, &q);
    QMatrix rt;
    qmatrixTranspose(&rt, &r);
    // A tolerance of 0 asks for exact equality.
    expectRowsNear(*m2, rt, 3, 0.0f, "transposed rotation");
    EXPECT_EQ(m2->m[3][0], 0.0f);
    EXPECT_EQ(m2->m[3][2], 0.0f);

    // the view's position takes the eye to the origin; its inverse puts it back
    const QMatrix* m0 = qobjCameraGetMatrix(cam, 0);
    QVec3          eye;
    qmatrixTransformPoint(&eye, m0, &at);
    EXPECT_NEAR(eye.x, 0.0f, 1e-5f);
    EXPECT_NEAR(eye.z, 0.0f, 1e-5f);
    const QMatrix* m1 = qobjCameraGetMatrix(cam, 1);
    EXPECT_NEAR(m1->m[3][0], 5.0f, 1e-4f);
    EXPECT_NEAR(m1->m[3][1], -2.0f, 1e-4f);
    EXPECT_NEAR(m1->m[3][2], 7.0f, 1e-4f);

    // heading only: no pitch is left, the y axis stays up
    const QMatrix* m3 = qobjCameraGetMatrix(cam, 3);
    // Matrices 1 and 3 have added 2 and 8 to the 5 from before.
    EXPECT_EQ(cache->valid, 15u);
    EXPECT_EQ(m3->m[1][0], 0.0f);
    EXPECT_EQ(m3->m[1][1], 1.0f);
    EXPECT_EQ(m3->m[1][2], 0.0f);
    EXPECT_NEAR(std::fabs(m3->m[0][2]), std::sin(3.14159265 / 4), 2e-3) << "an eighth turn";

    // a cached matrix is given back unchanged until the next move
    cache->m[2].m[0][0] = 42.0f;
    EXPECT_EQ(qobjCameraGetMatrix(cam, 2)->m[0][0], 42.0f);
    // The position is the one already stored; setting it again still drops the cache.
    qobjSetPosition(cam, &at);
    EXPECT_NE(qobjCameraGetMatrix(cam, 2)->m[0][0], 42.0f);

    EXPECT_EXIT(qobjCameraGetMatrix(cam, 4), ExitedWithCode(3), "Unknown type");
    EXPECT_EXIT(qobjCameraInitialize(), ExitedWithCode(3), "Already initialized");
    qobjFree(cam);
}

}  // namespace
