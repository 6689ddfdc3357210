#include "com/qge/LmIF/lmiffx.h"

#include <gtest/gtest.h>

#include <vector>

#include "Qge/QgeMods/qstring.h"
#include "support/qtwengine.h"

namespace {

std::vector<const FxModifierNode*> modifiersOf(const FxEmitterType& type)
{
    std::vector<const FxModifierNode*> out;
    for (const QtwListNode* n = type.modifiers.first; n; n = n->next)
        out.push_back(reinterpret_cast<const FxModifierNode*>(n));
    return out;
}

class LmiffxTest : public ::testing::Test {
protected:
    void TearDown() override { lmiffxShutdown(); }
};

TEST_F(LmiffxTest, RegistersTypesModifiersAndCreatorsByName)
{
    ASSERT_EQ(lmiffxRegisterHandlers(), 1);
    struct Type { const char* name; FxEmitterType* type; size_t modifiers; };
    const Type kTypes[] = {{"dust", &gFxDust, 0},     {"splash", &gFxSplash, 1},       {"shard", &gFxShard, 2},
                           {"ripple", &gFxRipple, 0}, {"poster", &gFxPoster, 0},       {"lightning", &gFxLightning, 0},
                           {"spark", &gFxSpark, 1}};
    for (const Type& t : kTypes) {
        EXPECT_EQ(qstrNameTable0Find(t.name), t.type) << t.name;
        EXPECT_EQ(modifiersOf(*t.type).size(), t.modifiers) << t.name;
        EXPECT_EQ(t.type->modifiers.count, t.modifiers) << t.name;
    }
    EXPECT_EQ(qstrNameTable0Find("Dust"), nullptr);  // names are case-sensitive
    EXPECT_EQ(qstrNameTable1Find("gravity"), &gFxGravity);
    EXPECT_EQ(qstrNameTable1Find("floorcoll"), &gFxFloorColl);

    // Sparks and splashes fall with the default acceleration, shards with their own and bounce.
    EXPECT_EQ(modifiersOf(gFxSpark)[0]->modifier, &gFxGravity);
    EXPECT_EQ(modifiersOf(gFxSpark)[0]->data, nullptr);
    EXPECT_EQ(modifiersOf(gFxSplash)[0]->modifier, &gFxGravity);
    const std::vector<const FxModifierNode*> shard = modifiersOf(gFxShard);
    EXPECT_EQ(shard[0]->modifier, &gFxGravity);
    ASSERT_NE(shard[0]->data, nullptr);
    EXPECT_EQ(static_cast<const float*>(shard[0]->data)[1], 16.0f);
    EXPECT_EQ(shard[1]->modifier, &gFxFloorColl);
    EXPECT_EQ(gFxShard.addModifierByName(&gFxShard, "wind", nullptr), nullptr);

    struct Creator { const char* name; FxEmitterType* applies; };
    const Creator kCreators[] = {{"spark", &gFxSpark},   {"shard", &gFxShard}, {"splash", &gFxSplash},
                                 {"lightning", &gFxLightning}, {"dust", &gFxDust}, {"poster", &gFxPoster},
                                 {"skid", &gFxPoster},   {"ripple", &gFxRipple}};
    int effect = 0;
    for (const Creator& c : kCreators) EXPECT_EQ(qstrNameTable2Call(c.name, &effect, nullptr), c.applies) << c.name;
    EXPECT_EQ(qstrNameTable2Call("smoke", &effect, nullptr), nullptr);

    // Started again, nothing is attached twice.
    ASSERT_EQ(lmiffxRegisterHandlers(), 1);
    EXPECT_EQ(gFxShard.modifiers.count, 2u);
    EXPECT_EQ(qstrNameTable0Find("spark"), &gFxSpark);
}

TEST_F(LmiffxTest, TheApplicationStartRegistersThem)
{
    QtwTestEngine engine;
    ASSERT_TRUE(engine.start());
    EXPECT_EQ(qstrNameTable0Find("poster"), &gFxPoster);
    EXPECT_EQ(qstrNameTable1Find("gravity"), &gFxGravity);
    EXPECT_EQ(gFxSpark.modifiers.count, 1u);
}

}  // namespace
