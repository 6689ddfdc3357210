/*
 * Tests the animation data attached to frames and clumps by reading chunks built in memory and
 * inspecting the structures that result. The helpers turn sequences into frame plugins and frames
 * into clump bytes, which go through the engine's reader. The round-trip tests also write the
 * frame extension and compare it byte for byte. Further tests cover refused input, animations
 * gathered by name, clones that share sequences, calls that end the program and how list nodes are
 * allocated.
 */
#include "tessel/anim/tpanim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/animengine.h"
#include "support/chunkwriter.h"
#include "support/clumpengine.h"
#include "tessel/core/twerror.h"
#include "tessel/geometry/tpclump.h"

namespace {

// The frame has an identity rotation at the origin. The parent is an index into the clump's
// frames, with -1 for the root, and the animation goes in as plugin data 0x108.
ChunkFrame frameWith(int32_t parent, const ChunkAnimFrame& anim)
{
    return {{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, parent, 0, {{0x108, chunkAnimFrameBody(anim)}}};
}

// Builds one more key than there are durations, each key the identity quaternion, and interpolator
// i runs from key i to key i + 1. Durations {1, 2} therefore give 3 keys and 2 interpolators.
ChunkAnimSequence rotation(const std::string& name, std::vector<float> durations)
{
    ChunkAnimSequence q{name, 2, {}, {}, {}};
    for (size_t i = 0; i <= durations.size(); ++i) q.keys.insert(q.keys.end(), {0, 0, 0, 1});
    for (size_t i = 0; i < durations.size(); ++i) q.interps.push_back({int32_t(i), int32_t(i + 1), durations[i]});
    return q;
}

// Like rotation(), but with type 1 and three floats a key. x is the key's index, so tests can tell
// the keys apart: key 2 is (2, 2, 3).
ChunkAnimSequence translation(const std::string& name, std::vector<float> durations)
{
    ChunkAnimSequence q{name, 1, {}, {}, {}};
    for (size_t i = 0; i <= durations.size(); ++i) q.keys.insert(q.keys.end(), {float(i), 2, 3});
    for (size_t i = 0; i < durations.size(); ++i) q.interps.push_back({int32_t(i), int32_t(i + 1), durations[i]});
    return q;
}

// A clump of frames alone (no atomics), with or without the clump's flag.
std::string clumpOf(const std::vector<ChunkFrame>& frames, bool animated)
{
    ChunkClump c;
    c.frames = frames;
    // This value makes the reader build the clump's animations; without it the sequences stay on
    // their frames alone.
    if (animated) c.plugins.push_back({0x108, ChunkWriter().u32(1).data()});
    return ChunkWriter().clump(c).data();
}

// Counts children from 0 and gives null when there are too few.
TwFrame* childOf(TwFrame* f, int n)
{
    TwFrame* c = f->child;
    while (c && n--) c = c->next;
    return c;
}

class TpAnimTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on a started
    // engine.
    void SetUp() override
    {
        ASSERT_TRUE(animEngineStart(dev));
        TwError e;
        TwErrorGet(&e);
    }
    FakeDevice dev;
};

TEST_F(TpAnimTest, FrameChunkWithoutDataGivesTheUserValueAndWritesBack)
{
    ChunkAnimFrame anim;
    anim.userValue = 5;
    TpClump* c     = clumpRead(clumpOf({frameWith(-1, anim)}, false));
    ASSERT_NE(c, nullptr);
    TwFrame* root = TpClumpGetFrame(c);
    EXPECT_EQ(TwFrameGetUserData(root), 5);
    EXPECT_EQ(tpAnimFrameExt(root)->data, nullptr);
    // The bytes must match what was read, so a frame without sequences has to be written without
    // any.
    EXPECT_EQ(animWriteFrameExtension(root), ChunkWriter().extension({{0x108, chunkAnimFrameBody(anim)}}).data());
    TpClumpDestroy(c);

    // A frame created directly, not read from a chunk, starts with the user value -1.
    TwFrame* f = TwFrameCreate();
    EXPECT_EQ(TwFrameGetUserData(f), -1);
    TwFrameSetUserData(f, 42);
    EXPECT_EQ(TwFrameGetUserData(f), 42);
    TwFrameDestroy(f);
}

TEST_F(TpAnimTest, SequencesReadAndWriteBackInTheirSize)
{
    ChunkAnimFrame anim;
    anim.userValue = 9;
    anim.hasData   = true;
    anim.priority  = 4;
    anim.translations = {translation("slide", {0.25f, 0.5f})};
    anim.rotations    = {rotation("spin", {1.0f})};
    TpClump* c        = clumpRead(clumpOf({frameWith(-1, anim)}, false));
    ASSERT_NE(c, nullptr);
    TwFrame*               root = TpClumpGetFrame(c);
    const TpAnimFrameExt* e    = tpAnimFrameExt(root);
    ASSERT_NE(e->data, nullptr);
    EXPECT_EQ(e->priority, 4);
    ASSERT_EQ(e->data->numTranslations, 1);
    ASSERT_EQ(e->data->numRotations, 1);
    const TpAnimSequence* t = e->data->translations->sequence;
    EXPECT_STREQ(t->name, "slide");
    EXPECT_EQ(t->type, 1);
    EXPECT_EQ(t->numKeys, 3);
    // Keys lie in one flat array, so with three floats each, key 2 starts at index 6.
    EXPECT_EQ(t->keys[6], 2.0f);  // key 2's x
    ASSERT_EQ(t->numInterpolators, 2);
    EXPECT_EQ(t->interpolators[1].startKey, 1);
    EXPECT_EQ(t->interpolators[1].endKey, 2);
    EXPECT_EQ(t->interpolators[1].duration, 0.5f);
    EXPECT_EQ(t->refCount, 1);  // the reader's reference is gone
    // Rotation keys take four floats, so index 3 is the last component of the first quaternion.
    EXPECT_EQ(e->data->rotations->sequence->keys[3], 1.0f);

    // After the first 20 bytes, a sequence takes its name, 17 fixed bytes, 12 bytes for each
    // interpolator and 4 for each key float. "slide" has 2 interpolators and 3 keys of 3 floats
    // (24 + 36); "spin" has 1 interpolator and 2 keys of 4 floats (12 + 32).
    const std::string body = chunkAnimFrameBody(anim);
    // 20 + (5 + 17 + 24 + 36) + (4 + 17 + 12 + 32)
    EXPECT_EQ(body.size(), 167u);
    EXPECT_EQ(animWriteFrameExtension(root), ChunkWriter().extension({{0x108, body}}).data());
    TpClumpDestroy(c);
}

TEST_F(TpAnimTest, ASecondSequenceOfTheSameNameAndTypeIsNotAdded)
{
    ChunkAnimFrame anim;
    anim.hasData      = true;
    anim.rotations    = {rotation("spin", {1.0f}), rotation("spin", {7.0f}), rotation("Spin", {2.0f})};
    TpClump* c        = clumpRead(clumpOf({frameWith(-1, anim)}, false));
    ASSERT_NE(c, nullptr);
    const TpAnimFrameData* d = tpAnimFrameExt(TpClumpGetFrame(c))->data;
    ASSERT_EQ(d->numRotations, 2);  // names are case-sensitive
    // Sequences are added at the head of the list, so the last one accepted comes first.
    EXPECT_STREQ(d->rotations->sequence->name, "Spin");
    EXPECT_STREQ(d->rotations->next->sequence->name, "spin");
    // The duration tells the two "spin" records apart: 1.0 shows that the first was kept and the
    // one with 7.0 dropped.
    EXPECT_EQ(d->rotations->next->sequence->interpolators[0].duration, 1.0f);
    TpClumpDestroy(c);
}

TEST_F(TpAnimTest, LongNamesAreCutAndTheRecordsAfterThemStayInStep)
{
    ChunkAnimFrame anim;
    anim.hasData   = true;
    // The second record can be found intact only if the reader steps over the full 100 characters
    // of the first name, not just the part it keeps.
    anim.rotations = {rotation(std::string(100, 'n'), {1.0f}), rotation("after", {3.0f})};
    TpClump* c     = clumpRead(clumpOf({frameWith(-1, anim)}, false));
    ASSERT_NE(c, nullptr);
    const TpAnimFrameData* d = tpAnimFrameExt(TpClumpGetFrame(c))->data;
    ASSERT_EQ(d->numRotations, 2);
    EXPECT_STREQ(d->rotations->sequence->name, "after");
    EXPECT_EQ(d->rotations->sequence->interpolators[0].duration, 3.0f);
    // The stored name keeps 63 characters ahead of its terminator.
    EXPECT_EQ(std::string(d->rotations->next->sequence->name), std::string(63, 'n'));
    TpClumpDestroy(c);
}

// Records that do not fit their chunk, or that the format does not hold,
// fail the frame and so the clump.
TEST_F(TpAnimTest, BadRecordsFailTheRead)
{
    struct Case {
        const char* what;
        void (*spoil)(ChunkAnimSequence&);
    };
    const Case cases[] = {
        {"name longer than the chunk", [](ChunkAnimSequence& q) { q.nameLength = 100000; }},
        {"negative name length", [](ChunkAnimSequence& q) { q.nameLength = -1; }},
        {"unknown type", [](ChunkAnimSequence& q) { q.type = 3; }},
    };
    // Each case spoils one field of a record that is otherwise valid, so a failed read can be put
    // down to that field.
    for (const Case& k : cases) {
        ChunkAnimFrame anim;
        anim.hasData = true;
        ChunkAnimSequence q = rotation("spin", {1.0f});
        k.spoil(q);
        anim.rotations = {q};
        EXPECT_EQ(clumpRead(clumpOf({frameWith(-1, anim)}, false)), nullptr) << k.what;
    }
    // counts beyond the chunk, and a cut record
    ChunkAnimFrame anim;
    anim.hasData   = true;
    anim.rotations = {rotation("spin", {1.0f})};
    std::string body = chunkAnimFrameBody(anim);
    std::string more = body;
    // Steps back over 32 bytes of keys, 12 of interpolator and two 4-byte counts to reach the low
    // byte of the key count. The count goes from 2 to 127, far more keys than the chunk holds.
    more[body.size() - 12 - 32 - 8] = char(0x7F);  // key count
    // Drops the last 4 bytes, so the final record ends too early.
    std::string cut  = body.substr(0, body.size() - 4);
    for (const std::string& b : {more, cut}) {
        ChunkFrame f = frameWith(-1, anim);
        // Replaces the valid plugin data that frameWith() put in with the damaged body.
        f.plugins    = {{0x108, b}};
        EXPECT_EQ(clumpRead(clumpOf({f}, false)), nullptr);
    }
}

TEST_F(TpAnimTest, ClumpAnimationsAreBuiltByNameWithTheLongestDuration)
{
    ChunkAnimFrame root, arm;
    // "walk" is a rotation of 1 + 2 = 3 on the root and a translation of 4.5 on the arm, so the
    // animation must last 4.5, the longer of the two and not their sum. "wave" is on the arm alone
    // and lasts 0.25 + 0.25 = 0.5.
    root.hasData      = true;
    root.rotations    = {rotation("walk", {1.0f, 2.0f})};
    arm.hasData       = true;
    arm.userValue     = 3;
    arm.translations  = {translation("walk", {4.5f})};
    arm.rotations     = {rotation("wave", {0.25f, 0.25f})};
    const std::vector<ChunkFrame> frames = {frameWith(-1, root), frameWith(0, arm)};

    // Without the clump's flag no animations are built, yet the frames still hold their sequences.
    TpClump* plain = clumpRead(clumpOf(frames, false));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(tpAnimClumpExt(plain)->numAnimations, 0);
    EXPECT_EQ(tpAnimFrameExt(childOf(TpClumpGetFrame(plain), 0))->data->numTranslations, 1);
    TpClumpDestroy(plain);

    TpClump* c = clumpRead(clumpOf(frames, true));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(tpAnimClumpExt(c)->numAnimations, 2);
    TpAnimAnimation* walk = tpAnimClumpFindAnimation(c, "walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->duration, 4.5f);
    EXPECT_EQ(walk->direction, 1);
    int nodes = 0;
    // Expects one node for each frame that carries "walk": the arm's has only a translation, the
    // root's only a rotation.
    for (TpAnimNode* n = walk->nodes; n; n = n->next, ++nodes) {
        EXPECT_EQ(n->interpolator.state, 3);
        const bool isArm = n->frame != TpClumpGetFrame(c);
        EXPECT_EQ(n->interpolator.translation != nullptr, isArm);
        EXPECT_EQ(n->interpolator.rotation != nullptr, !isArm);
    }
    EXPECT_EQ(nodes, 2);
    ASSERT_NE(tpAnimClumpFindAnimation(c, "wave"), nullptr);
    EXPECT_EQ(tpAnimClumpFindAnimation(c, "wave")->duration, 0.5f);
    EXPECT_EQ(tpAnimClumpFindAnimation(c, "run"), nullptr);

    // duplicates, the placeholders' name and names no frame carries are refused
    EXPECT_EQ(tpAnimClumpAddSequence(c, "walk", nullptr, nullptr), nullptr);
    EXPECT_EQ(tpAnimClumpAddSequence(c, "_dummy_", nullptr, nullptr), nullptr);
    EXPECT_EQ(tpAnimClumpAddSequence(c, "run", nullptr, nullptr), nullptr);
    EXPECT_EQ(tpAnimClumpExt(c)->numAnimations, 2);

    // the copy builds the same animations over its own frames
    TpClump* copy = TpClumpClone(c);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(tpAnimClumpExt(copy)->numAnimations, 2);
    TpAnimAnimation* copied = tpAnimClumpFindAnimation(copy, "walk");
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->duration, 4.5f);
    EXPECT_EQ(copied->endCallBack, walk->endCallBack);
    // The copied nodes must lead to the copy's own frames, not back into the original hierarchy.
    EXPECT_EQ(copied->nodes->frame->root, TpClumpGetFrame(copy));
    TwFrame* copiedArm = childOf(TpClumpGetFrame(copy), 0);
    EXPECT_EQ(TwFrameGetUserData(copiedArm), 3);
    // Cloning shares the sequence instead of duplicating it: both frames hold the same pointer and
    // the count rises to 2.
    EXPECT_EQ(tpAnimFrameExt(copiedArm)->data->translations->sequence,
              tpAnimFrameExt(childOf(TpClumpGetFrame(c), 0))->data->translations->sequence);
    EXPECT_EQ(tpAnimFrameExt(copiedArm)->data->translations->sequence->refCount, 2);
    // The original goes first to show that the copy's reference keeps the sequence alive: the
    // count falls to 1 and its data can still be read.
    TpClumpDestroy(c);
    EXPECT_EQ(tpAnimFrameExt(copiedArm)->data->translations->sequence->refCount, 1);
    EXPECT_EQ(tpAnimFrameExt(copiedArm)->data->translations->sequence->interpolators[0].duration, 4.5f);
    TpClumpDestroy(copy);
}

TEST_F(TpAnimTest, ACloneOfAFrameWithoutAnimationKeepsItsUserValue)
{
    TwFrame* root  = TwFrameCreate();
    TwFrame* child = TwFrameCreate();
    TwFrameAddChild(root, child);
    TwFrameSetUserData(root, 11);
    TwFrameSetUserData(child, 12);
    // These frames never had sequences, so the clone must carry over the user values at both
    // levels without gaining any animation data.
    TwFrame* clone = TwFrameCloneHierarchy(root);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(TwFrameGetUserData(clone), 11);
    EXPECT_EQ(TwFrameGetUserData(clone->child), 12);
    EXPECT_EQ(tpAnimFrameExt(clone)->data, nullptr);
    TwFrameDestroyHierarchy(clone);
    TwFrameDestroyHierarchy(root);
}

TEST_F(TpAnimTest, StartingOrUpdatingASequenceEndsTheProgram)
{
    // EXPECT_EXIT runs the call in a child process, so the test itself survives. The child must
    // exit with code 3 and print the trap text to stderr.
    EXPECT_EXIT(tpAnimClumpStartSequence(), ::testing::ExitedWithCode(3), "TRAP: ");
    EXPECT_EXIT(tpAnimInterpolatorUpdate(), ::testing::ExitedWithCode(3), "TRAP: ");
    EXPECT_EXIT(tpAnimRotationUpdate(), ::testing::ExitedWithCode(3), "TRAP: ");
    EXPECT_EXIT(tpAnimInstanceReset(), ::testing::ExitedWithCode(3), "TRAP: ");
}

}  // namespace

// A sequence node list's block shows as a break in the run of node addresses.
TEST_F(TpAnimTest, SequenceNodesComeFiftyToABlock)
{
    TwFrame* f = TwFrameCreate();
    std::vector<intptr_t> at;
    for (int i = 0; i < 150; ++i) {
        // Each name has to differ, because a second sequence of the same name and type would be
        // refused.
        const std::string name = "s" + std::to_string(i);
        TpAnimSequence*   q    = tpAnimSequenceCreate(name.c_str(), kTpAnimTranslation, 1, 0);
        ASSERT_NE(tpAnimFrameAddSequence(f, q), nullptr);
        // New nodes go to the head of the list, so the head is the node just added.
        at.push_back(reinterpret_cast<intptr_t>(tpAnimFrameExt(f)->data->translations));
    }
    // The first two addresses set the normal step, and a different step marks the start of another
    // block. If the first block starts with node 0, the breaks fall at 50 and 100.
    std::vector<size_t> breaks;
    for (size_t i = 2; i < at.size(); ++i)
        if (at[i] - at[i - 1] != at[1] - at[0]) breaks.push_back(i);
    ASSERT_GE(breaks.size(), 2u);
    // Measures from one break to the next, which spans a whole block even if the first block was
    // already partly used.
    EXPECT_EQ(breaks[1] - breaks[0], 50u);
}
