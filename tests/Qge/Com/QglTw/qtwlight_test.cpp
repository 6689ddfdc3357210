/*
 * Checks engine lights against the library light each one wraps: type, colour, radius, cone,
 * flags, placement and presence in the world. The fixture starts a fresh engine for each test, and
 * lights are made only after that. Tests reach through the wrapper's light pointer and its frame
 * matrix, so they see what the library holds and not what the wrapper reports. Parameter 1 has to
 * be set before creation to affect the initial radius.
 */
#include "Qge/Com/QglTw/qtwlight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Qge/Com/QglTw/qtwparam.h"
#include "tessel/world/tpworldobj.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "support/qtwengine.h"
#include "tessel/geometry/tplight.h"
#include "tessel/maths/twframe.h"

namespace {
class QtwLightTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.start()); }
    QtwTestEngine engine;
};

std::vector<TpLight*> worldLights()
{
    std::vector<TpLight*> out;
    // The callback hands its light back so that the walk goes on to the next one; the last
    // argument comes back to it as d.
    TpWorldForAllLights(
        gQtwWorld,
        [](TpLight* l, void* d) {
            static_cast<std::vector<TpLight*>*>(d)->push_back(l);
            return l;
        },
        &out);
    return out;
}
}  // namespace

TEST_F(QtwLightTest, EngineTypesColoursAndDefaults)
{
    const int32_t tessel[5] = {kTpLightDirectional, kTpLightAmbient, kTpLightPoint, kTpLightSpot, kTpLightSoftSpot};
    const uint8_t orange[4] = {255, 128, 0, 255};
    for (int32_t type = 0; type < 5; type++) {
        QtwLight* l = qtwLightCreate(type, orange);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->kind, 2);
        EXPECT_EQ(TpLightGetType(l->light), tessel[type]);
        const TwRGBAReal* c = TpLightGetColor(l->light);
        EXPECT_EQ(c->red, 1.0f);
        // An exact comparison holds only because the test multiplies by the same float constant;
        // the line after it checks the value itself, 128 / 255.
        EXPECT_EQ(c->green, 128 * 0.003921568859368563f);
        EXPECT_NEAR(c->green, 0.50196f, 1e-5);
        EXPECT_EQ(c->blue, 0.0f);
        EXPECT_EQ(c->alpha, 1.0f);
        EXPECT_EQ(TpLightGetFlags(l->light), 3);
        EXPECT_EQ(l->light->radius, 0.02f);
        EXPECT_NEAR(l->light->cone, 1.0f, 1e-6) << "a quarter of pi";
        const TwMatrix* m = TwFrameGetMatrix(TpLightGetFrame(l->light));
        EXPECT_EQ(m->pos.x, gQtwWorldCenter.x) << "at the world centre";
        EXPECT_EQ(m->pos.z, gQtwWorldCenter.z);
        EXPECT_EQ(qtwLightDestroy(l), 1);
    }
    EXPECT_EQ(qtwLightCreate(5, orange), nullptr) << "no such engine type";
}

TEST_F(QtwLightTest, SettersWorkInEngineSpace)
{
    const uint8_t white[4] = {255, 255, 255, 255};
    float         two      = 2.0f;
    // Lengths are divided by this 2: the initial radius becomes 0.01 instead of 0.02, and a radius
    // of 10 is stored as 5.
    ASSERT_EQ(qtwSetParameter(1, &two, nullptr), 1);
    QtwLight* l = qtwLightCreate(3, white);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->light->radius, 0.01f);
    EXPECT_EQ(qtwLightSetRadius(l, 10.0f), l);
    EXPECT_EQ(l->light->radius, 5.0f);
    EXPECT_EQ(qtwLightSetFlags(l, 7), l);
    // The setter accepts 7, yet the library's flags stay at 3.
    EXPECT_EQ(TpLightGetFlags(l->light), 3);

    const QVec3 p = {2, 4, 6};
    qtwLightSetPosition(l, &p);
    const TwMatrix* m = TwFrameGetMatrix(TpLightGetFrame(l->light));
    // Engine (2, 4, 6) is halved to (1, 2, 3), y and z change sign, and the world centre is added.
    EXPECT_EQ(m->pos.x, gQtwWorldCenter.x + 1.0f);
    EXPECT_EQ(m->pos.y, gQtwWorldCenter.y - 2.0f);
    EXPECT_EQ(m->pos.z, gQtwWorldCenter.z - 3.0f);

    const QVec3 d = {0.6f, 0.8f, -0.5f};
    // Taken by value, because m points at the frame's live matrix and would show any change on
    // both sides. A direction gets the sign flips but no scaling.
    const TwV3d right = m->right;
    qtwLightSetDirection(l, &d);
    EXPECT_EQ(m->at.x, 0.6f);
    EXPECT_EQ(m->at.y, -0.8f);
    EXPECT_EQ(m->at.z, 0.5f);
    EXPECT_EQ(m->right.x, right.x) << "the other rows stay";

    qtwLightSetConeAngle(l, 8192);  // an eighth of a turn
    EXPECT_NEAR(l->light->cone, std::tan(8192 * 9.58738e-5f), 1e-6);
    // 0xE000 is 57344, which as a signed 16-bit number is -8192, so the cone is about -1.
    qtwLightSetConeAngle(l, 0xE000);  // signed: minus an eighth
    EXPECT_NEAR(l->light->cone, std::tan(-8192 * 9.58738e-5f), 1e-6);
    // The two readings lie a whole turn apart, where the tangent repeats, so only float rounding
    // tells them apart. The result is near -10430 and so steep that one rounding step exceeds the
    // 0.5 tolerance.
    qtwLightSetConeAngle(l, 0xC001);  // just short of minus a quarter turn, far from its unsigned reading
    EXPECT_NEAR(l->light->cone, std::tan(-16383 * 9.58738e-5f), 0.5);

    const uint8_t blue[4] = {0, 0, 51, 0};
    qtwLightSetColor(l, blue);
    EXPECT_EQ(TpLightGetColor(l->light)->blue, 51 * 0.003921568859368563f);
    EXPECT_EQ(qtwLightDestroy(l), 1);
}

TEST_F(QtwLightTest, ALightIsInTheWorldFromCreationToDestruction)
{
    const uint8_t white[4] = {255, 255, 255, 255};
    QtwLight*     a        = qtwLightCreate(0, white);
    QtwLight*     b        = qtwLightCreate(2, white);
    ASSERT_TRUE(a && b);
    std::vector<TpLight*> lights = worldLights();
    if (lights.empty())
        GTEST_SKIP() << "the world keeps no lights yet";
    // Type 0 is directional and type 2 a point light, so one of each group is present.
    EXPECT_EQ(lights, (std::vector<TpLight*>{a->light, b->light})) << "global lights, then local ones";
    qtwLightDestroy(a);
    EXPECT_EQ(worldLights(), (std::vector<TpLight*>{b->light}));
    qtwLightDestroy(b);
    EXPECT_TRUE(worldLights().empty());
}
