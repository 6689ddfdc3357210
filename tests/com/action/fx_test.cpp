// Gameplay effects against a recording stand-in for the effects layer's
// creators: the records they receive, the random draws in their order, and
// the requests the layer cannot create.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qstring.h"
#include "com/action/fx.h"
#include "com/qge/LmIF/lmiffx.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/qactor.h"
#include "support/debugprint.h"
#include "support/qtwengine.h"

using ::testing::ExitedWithCode;

namespace {
// One call into a creator: the name it was registered under, the object pointer it was given and a
// byte copy of its parameter record.
struct Created {
    std::string          name;
    void*                object;
    std::vector<uint8_t> record;
};
// Creators are plain functions with no context argument, so they report through this global.
// Entries stand in call order, and the fixture empties it before a test.
std::vector<Created> gCreated;

// The record arrives as an untyped pointer, so its size has to come from the template argument.
// The bytes are copied because the tests read them after the effect call has returned. The null
// result does not stop a caller that makes several effects: fxShards still goes on to its 32nd.
template <size_t Bytes>
void* record(const char* name, void* object, void* rec)
{
    const uint8_t* p = static_cast<const uint8_t*>(rec);
    gCreated.push_back({name, object, std::vector<uint8_t>(p, p + Bytes)});
    return nullptr;
}
// These wrappers give each name its own function to register and fix the record type that is
// copied. Spark and splash share FxSparkParams, so a test tells them apart by name.
void* spark(void* o, void* r) { return record<sizeof(FxSparkParams)>("spark", o, r); }
void* dust(void* o, void* r) { return record<sizeof(FxDustParams)>("dust", o, r); }
void* shard(void* o, void* r) { return record<sizeof(FxShardParams)>("shard", o, r); }
void* skid(void* o, void* r) { return record<sizeof(FxPosterParams)>("skid", o, r); }
void* ripple(void* o, void* r) { return record<sizeof(FxRippleParams)>("ripple", o, r); }
void* splash(void* o, void* r) { return record<sizeof(FxSparkParams)>("splash", o, r); }

// T must be the type the creator recorded with: a larger one would read past the end of the
// vector. Copying avoids reading a struct through a byte buffer of another type.
template <typename T>
T as(const Created& c)
{
    T t;
    std::memcpy(&t, c.record.data(), sizeof t);
    return t;
}

// Lets a float be compared with an integer field that carries its bit pattern, as colour does for
// sparks: 8.0f gives 0x41000000.
uint32_t bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

class Fx : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tables must exist before names are added; the effects under test reach the creators
        // below through them.
        qstrNameTablesInit();
        qstrNameTable2Add(spark, "spark");
        qstrNameTable2Add(dust, "dust");
        qstrNameTable2Add(shard, "shard");
        qstrNameTable2Add(skid, "skid");
        qstrNameTable2Add(ripple, "ripple");
        qstrNameTable2Add(splash, "splash");
        std::memset(&node, 0, sizeof node);
        // Offsets in the records are measured from here. The coordinates are exactly representable
        // as floats, so the differences can be compared with EXPECT_EQ.
        node.position  = {100.0f, -50.0f, 25.0f};
        gFxWorldObject = &node;
        gCreated.clear();
        // A fixed starting state makes the draws repeatable from run to run.
        gQmathTables.random = 0x1234567u;
    }
    void TearDown() override
    {
        // The node is a member of the fixture, so the global must not keep pointing to it once the
        // test is over.
        gFxWorldObject = nullptr;
        qstrNameTablesShutdown();
    }
    // The values the next n draws will give, leaving the state where it was.
    static std::vector<uint32_t> draws(int n)
    {
        // The real generator is run ahead and its state put back, so the effect called next draws
        // these same values.
        const uint32_t        keep = gQmathTables.random;
        std::vector<uint32_t> v;
        for (int i = 0; i < n; i++)
            v.push_back(qmathRandom());
        gQmathTables.random = keep;
        return v;
    }
    QObj node;
};

TEST_F(Fx, SparkDrawsXThenZThenYRelativeToTheNode)
{
    // draws with the upward speed's top bit (0x40) set
    while (!(draws(3)[2] & 0x40))
        qmathRandom();
    // Taken after the loop has moved the generator on. With bit 0x40 set the upward speed is at
    // least 64 * 0.015625 = 1, so a mask narrower than 0x7F would show up as a wrong velocity.
    const std::vector<uint32_t> r = draws(3);
    const QVec3 p = {110.0f, -60.0f, 30.0f};
    fxSpawn(&p);
    ASSERT_EQ(gCreated.size(), 1u);
    EXPECT_EQ(gCreated[0].object, &node);
    const FxSparkParams s = as<FxSparkParams>(gCreated[0]);
    EXPECT_EQ(s.offset[0], 10.0f);
    EXPECT_EQ(s.offset[1], -10.0f);
    EXPECT_EQ(s.offset[2], 5.0f);
    // The low byte is centred on zero: 0 gives -4, 128 gives 0 and 255 gives 3.96875.
    EXPECT_EQ(s.velocity[0], float(int(r[0] & 0xFF) - 128) * 0.03125f);
    EXPECT_EQ(s.velocity[2], float(int(r[1] & 0xFF) - 128) * 0.03125f);
    EXPECT_EQ(s.velocity[1], float(r[2] & 0x7F) * -0.015625f);
    EXPECT_EQ(s.size, 2.0f);
    EXPECT_EQ(s.spread, 2.0f);
    EXPECT_EQ(s.lifetime, 2000u);
    EXPECT_EQ(s.colour, bits(8.0f));
    EXPECT_EQ(s.material, 0u);
    // The generator's state is the last value it returned, so equality with the third draw shows
    // that no fourth was made.
    EXPECT_EQ(gQmathTables.random, r[2]) << "three draws";
}

TEST_F(Fx, ThirtyTwoShardsOfElevenDrawsEach)
{
    // One value more than the shards use; the extra one is what the following draw must return.
    const std::vector<uint32_t> r = draws(32 * 11 + 1);
    const QVec3 p = {100.0f, -50.0f, 25.0f}, v = {3.0f, -2.0f, 1.0f};
    fxShards(&p, &v);
    ASSERT_EQ(gCreated.size(), 32u);
    // The first and last shard are enough to catch a drift in the number of draws: shard 31 starts
    // at draw 341 and uses up to 351.
    for (int n : {0, 31}) {
        const uint32_t*     d = &r[size_t(n) * 11];
        const FxShardParams s = as<FxShardParams>(gCreated[size_t(n)]);
        EXPECT_EQ(gCreated[size_t(n)].name, "shard");
        for (int i = 0; i < 3; i++) {
            // The remainder is taken unsigned and then made signed before 300 is subtracted,
            // giving -300 to 299.
            EXPECT_EQ(s.offset[i], float(int32_t(d[i] % 600) - 300)) << n << " axis " << i;
            // The random part is subtracted on all three axes, from 0 up to 31 * 0.005 = 0.155, so
            // it never adds to the given velocity. Indexing from v.x treats x, y and z as
            // consecutive floats.
            EXPECT_EQ(s.velocity[i], (&v.x)[i] - float(d[3 + i] & 0x1F) * 0.005f) << n << " axis " << i;
            EXPECT_EQ(s.spin[i], float(d[6 + i] % 1000)) << n << " axis " << i;
        }
        EXPECT_EQ(s.size, float(d[9] % 80 + 5));
        EXPECT_EQ(s.lifetime, d[10] % 2000 + 1000);
        EXPECT_EQ(s.colour, 0x70D08080u);
    }
    EXPECT_EQ(qmathRandom(), r.back()) << "exactly 352 draws";
}

TEST_F(Fx, DustIsBelowThePointAtHalfTheVelocity)
{
    const QVec3 p = {100.0f, -50.0f, 25.0f}, v = {4.0f, -6.0f, 2.0f};
    const uint32_t before = gQmathTables.random;
    fxImpactSparks(&p, &v);
    ASSERT_EQ(gCreated.size(), 1u);
    const FxDustParams d = as<FxDustParams>(gCreated[0]);
    // The point coincides with the node, so the whole -20 is added by the effect itself.
    EXPECT_EQ(d.offset[1], -20.0f);
    EXPECT_EQ(d.velocity[0], 2.0f);
    EXPECT_EQ(d.velocity[1], -3.0f);
    EXPECT_EQ(d.velocity[2], 1.0f);
    EXPECT_EQ(d.size, 20.0f);
    EXPECT_EQ(d.lifetime, 1000u);
    EXPECT_EQ(gQmathTables.random, before) << "no draws";
}

TEST_F(Fx, SkidMarkOfFourUnitsOrMoreLiftedOffTheGround)
{
    const QVec3 n = {0, -1, 0};
    const struct {
        QVec3 from, to;
        bool  made;
    } cases[] = {
        {{100, -50, 25}, {101.5f, -49, 26.4f}, false},  // 3.9 by the sum of axis differences
        {{100, -50, 25}, {104, -50, 25}, true},
    };
    for (const auto& c : cases) {
        gCreated.clear();
        fxSkidMark(&c.from, &c.to, &n);
        ASSERT_EQ(gCreated.size(), c.made ? 1u : 0u);
    }
    const FxPosterParams s = as<FxPosterParams>(gCreated[0]);
    // d = (-1, 0, 0), side = d x n = (0, 0, 1); lifted by half the normal
    const float want[4][3] = {{0, -0.5f, 1}, {0, -0.5f, -1}, {4, -0.5f, -1}, {4, -0.5f, 1}};
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(s.corner[i][k], want[i][k]) << i << "," << k;
    EXPECT_EQ(s.lifetime, 5000u);
    EXPECT_EQ(s.colour, 0x7F7F7F7Fu);

    // on sloping ground: the side follows the normal and the lift is half of it
    const struct {
        QVec3 to, normal;
        float corner[4][3];
    } slopes[] = {
        {{100, -50, 17}, {0.6f, -0.8f, 0}, {{1.1f, 0.2f, 0}, {-0.5f, -1, 0}, {-0.5f, -1, -8}, {1.1f, 0.2f, -8}}},
        {{92, -50, 25}, {0, -0.8f, 0.6f}, {{0, -1, -0.5f}, {0, 0.2f, 1.1f}, {-8, 0.2f, 1.1f}, {-8, -1, -0.5f}}},
    };
    const QVec3 from = {100, -50, 25};
    for (const auto& c : slopes) {
        gCreated.clear();
        fxSkidMark(&from, &c.to, &c.normal);
        ASSERT_EQ(gCreated.size(), 1u);
        const FxPosterParams q = as<FxPosterParams>(gCreated[0]);
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(q.corner[i][k], c.corner[i][k], 1e-5f) << i << "," << k;
    }
}

TEST_F(Fx, WaterMakesARippleThenASplashAtTheActor)
{
    QActor actor{};
    // Set apart from the node in x so the two origins give different results: 60 - 50 = 10 from
    // the actor, but -40 from the node.
    actor.position = {50.0f, -50.0f, 0.0f};
    const QVec3 p  = {60.0f, 0.0f, 25.0f};
    fxWaterSplash(&actor, &p);
    ASSERT_EQ(gCreated.size(), 2u);
    // The names are asserted first because the two records have different types, and reading one
    // as the other would be meaningless.
    ASSERT_EQ(gCreated[0].name, "ripple");
    ASSERT_EQ(gCreated[1].name, "splash");
    const FxRippleParams r = as<FxRippleParams>(gCreated[0]);
    EXPECT_EQ(r.offset[0], 10.0f);
    // Stays 0 although the given point lies 50 away in y from both the actor and the node.
    EXPECT_EQ(r.offset[1], 0.0f);
    EXPECT_EQ(r.lifetime, 1000u);
    EXPECT_EQ(r.size, 30.0f);
    EXPECT_EQ(r.growth, 250.0f);
    EXPECT_EQ(r.colour, 0xFFFFFFFFu);
    const FxSparkParams s = as<FxSparkParams>(gCreated[1]);
    EXPECT_EQ(s.velocity[1], -7.0f);
    EXPECT_EQ(s.size, 20.0f);
    EXPECT_EQ(s.spread, 4.0f);
    EXPECT_EQ(s.lifetime, 1000u);
    EXPECT_EQ(s.colour, bits(8.0f));
}

TEST_F(Fx, WithoutTheWorldObjectNothingIsCreatedAndNothingDrawn)
{
    gFxWorldObject = nullptr;
    const uint32_t before = gQmathTables.random;
    // The skid's ends are 39 apart, well over its minimum length, so the missing world object is
    // what keeps it from being made.
    const QVec3 p = {1, 2, 3}, v = {0, 0, 0}, q = {40, 2, 3}, n = {0, -1, 0};
    fxSpawn(&p);
    fxShards(&p, &v);
    fxImpactSparks(&p, &v);
    fxSkidMark(&p, &q, &n);
    fxWaterSplash(nullptr, &p);
    EXPECT_TRUE(gCreated.empty());
    EXPECT_EQ(gQmathTables.random, before);
}

TEST_F(Fx, PresetsBeyondFiveAreFatal)
{
    const QVec3 p = {0, 0, 0};
    fxCreate(5, &p, nullptr);  // the layer logs it as unsupported and goes on
    fxEmit(0, 255, &p, 0);
    // EXPECT_EXIT runs the call in a child process, so the fatal exit does not end the test run;
    // the text is matched against the child's error output.
    EXPECT_EXIT(fxCreate(6, &p, nullptr), ExitedWithCode(3), "type out of range, file fx, line 1100");
    EXPECT_EXIT(fxEmit(0, 255, &p, 6), ExitedWithCode(3), "type out of range, file fx, line 1071");
}

// Records of kind 7 go to the effects layer (which cannot make them); any
// other kind is named in the log and skipped.
TEST_F(Fx, AListCreatesItsKindSevenRecordsOnly)
{
    DebugPrintCapture   print;
    // Four records with a count of 3: the kind-6 entry lies past the count, so its message would
    // reveal an overrun.
    const FxListRecord list[] = {{8, 0, {1, 2, 3}}, {7, 2, {1, 2, 3}}, {0, 0, {0, 0, 0}}, {6, 0, {0, 0, 0}}};
    fxCreateFromList(list, 3);
    EXPECT_TRUE(print.has("fx: Don't know how to create:8\n")) << print.text();
    EXPECT_TRUE(print.has("fx: Don't know how to create:0\n")) << print.text();
    EXPECT_FALSE(print.has("create:6")) << "only the count given";
    EXPECT_FALSE(print.has("create:7")) << print.text();
    EXPECT_TRUE(print.has("qfxCreate : Unsupported effect")) << "the kind-7 record reached the layer";
    // Kind 7 passes its second field on as the preset, so 6 is fatal here just as in a direct
    // fxCreate.
    const FxListRecord bad[] = {{7, 6, {0, 0, 0}}};
    EXPECT_EXIT(fxCreateFromList(bad, 1), ExitedWithCode(3), "type out of range");
}

}  // namespace

// The shake: the view offset steps through (0, -5), (0, 4), (0, -4), (0, 3),
// (0, -3), (0, 2), (0, 2), (0, -1) a frame each, in 0.005 units, then rests.
TEST(FxBurst, TheShakeStepsTheViewThenEnds)
{
    QtwTestEngine engine;
    ASSERT_TRUE(engine.start());
    QtwCamera* camera = qtwCameraFirst();
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(qtwCameraBegin(camera), 1);
    // These are absolute offsets, not increments: after two frames y is 4 * 0.005 = 0.02, not the
    // sum -0.005.
    const int kSteps[] = {-5, 4, -4, 3, -3, 2, 2, -1};
    fxBurst();
    for (int y : kSteps) {
        qtwRunUpdateList(1);
        EXPECT_EQ(camera->camera->viewOffset.x, 0.0f);
        // The product is formed in double and then narrowed, since the comparison is exact and a
        // float product could differ in the last bit.
        EXPECT_EQ(camera->camera->viewOffset.y, float(y * 0.005)) << y;
    }
    // A ninth update is needed to bring the view back to rest after the eighth step.
    qtwRunUpdateList(1);
    EXPECT_EQ(camera->camera->viewOffset.y, 0.0f);
    EXPECT_EQ(lmifpsxScriptPosition(), nullptr) << "ended at its marker";
    qtwCameraEnd();
}
