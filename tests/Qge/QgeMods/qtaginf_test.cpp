/*
 * Feeds hand-built TAGB chunks to the tag info loader and checks the faces, names and tree that
 * come out. The fixture starts the file and IFF layers, and load passes the bytes through a RAM
 * disk file and an IFF reader to qtaginfLoad, which leaves its result in module state that the
 * qtaginfGet calls read. Good input is loaded several times in one test; bad input is loaded in
 * child processes, since each fault ends the program with code 3.
 */
#include "Qge/QgeMods/qtaginf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qge/QgeMods/qiff.h"
#include "support/debugprint.h"
#include "support/iffwriter.h"
#include "support/scenewriter.h"

namespace {
using ::testing::ExitedWithCode;

// As a string offset this means no string, and the loaded name is then null.
constexpr uint32_t kNone = 0xFFFFFFFFu;

class QtaginfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startEngineFiles();
        qiffInitialize();
        ASSERT_EQ(qtaginfInitialize(), 1);
    }
    // Reads one TAGB through the handler, as a scene's tag component is read.
    int32_t load(const std::string& tagb)
    {
        // The RAM disk file gets a pointer into data_, so the bytes must stay in place until
        // qfileClose.
        data_ = tagb;
        QfileHandle* f = qfileOpenRamDisk(data_.data(), uint32_t(data_.size()));
        QiffReader*  r = qiffOpen(f, kQiffAnyId, 0);
        EXPECT_EQ(qiffFindChunk(r, qiffId("TAGB")), 1);
        const int32_t ok = qtaginfLoad(r, nullptr, nullptr);
        qiffClose(r);
        qfileClose(f, nullptr);
        return ok;
    }
    static TagFaceW face(uint32_t name)
    {
        TagFaceW f{};
        // Twelve different values, written as four rows of three. The loaded rows have four
        // columns, so value 4 turns up at rows[1][0], and rows[3][3], which has no source, is 0.
        for (int i = 0; i < 12; i++)
            f.rows[i] = float(i + 1);
        for (uint32_t& s : f.strings)
            s = kNone;
        f.strings[0] = name;
        return f;
    }
    static TagNodeW node(uint8_t leaf, std::vector<uint32_t> faces = {})
    {
        return TagNodeW{leaf, {10, 11, 12, 13, 14, 15, 16}, std::move(faces)};
    }
    std::string       data_;
    DebugPrintCapture print;
};

TEST_F(QtaginfTest, ReadsFacesStringsAndTheTree)
{
    // The length is given because the pool has nulls inside; SAND starts at offset 4, the value
    // passed to face.
    const std::string pool("ICE\0SAND\0", 9);
    // Nodes are stored parent first, then the left and the right subtree, so the second node is
    // root->left with face 1 and the third is root->right.
    ASSERT_EQ(load(tagbChunk(2, pool, {face(4), face(kNone)}, {node(0), node(1, {1}), node(1, {0, 1})})), 1);
    ASSERT_EQ(qtaginfGetFaceCount(), 2u);
    const QTagFace* f = qtaginfGetFaces();
    EXPECT_STREQ(f[0].name, "SAND");
    EXPECT_EQ(f[1].name, nullptr);
    EXPECT_EQ(f[0].rows[1][0], 4.0f);
    EXPECT_EQ(f[0].rows[3][2], 12.0f);
    EXPECT_EQ(f[0].rows[3][3], 0.0f);
    const QTagNode* root = qtaginfGetRoot();
    ASSERT_NE(root, nullptr);
    const float kOrder[7] = {10, 14, 15, 16, 11, 12, 13};  // a0 first, then a4..a6, then a1..a3
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(root->values[i], kOrder[i]) << i;
    ASSERT_NE(root->left, nullptr);
    EXPECT_EQ(root->left->faces[0], &f[1]);
    EXPECT_EQ(root->right->faceCount, 2);
    EXPECT_EQ(root->right->left, nullptr);

    // loading again releases what was there; F = 0 still reads the tree
    ASSERT_EQ(load(tagbChunk(0, "", {}, {node(1)})), 1);
    EXPECT_EQ(qtaginfGetFaceCount(), 0u);
    EXPECT_EQ(qtaginfGetFaces(), nullptr);
    ASSERT_NE(qtaginfGetRoot(), nullptr);
    EXPECT_EQ(qtaginfGetRoot()->leaf, 1);

    // a pool that fills its chunk without a closing zero keeps its last character;
    // a leaf flag other than 1 (here 3) has two children
    ASSERT_EQ(load(tagbChunk(1, "GRAS", {face(0)}, {node(3), node(1), node(1)})), 1);
    EXPECT_STREQ(qtaginfGetFaces()[0].name, "GRAS");
    ASSERT_NE(qtaginfGetRoot()->right, nullptr);
    EXPECT_EQ(qtaginfGetRoot()->right->leaf, 1);
    qtaginfRelease();
    EXPECT_EQ(qtaginfGetRoot(), nullptr);
}

// count goes into the chunk as stated, whatever the length of faces, so that the two can disagree.
struct BadTag {
    const char* why;
    uint32_t    count;
    std::string pool;
    std::vector<TagFaceW> faces;
    std::vector<TagNodeW> nodes;
    const char* message;
};

TEST_F(QtaginfTest, MalformedTagInfoEndsTheProgram)
{
    // Each inner node becomes the first child of the one before, so the depth limit is met before
    // the missing children are noticed.
    std::vector<TagNodeW> chain;
    for (int i = 0; i < 300; i++)
        chain.push_back(node(0));
    const BadTag kCases[] = {
        {"a fourth node", 1, "", {face(kNone)}, {node(0), node(1), node(1), node(1)}, "qtaginf : Extra nodes in tree\\?\\?\\?"},
        {"more faces than counted", 1, "", {face(kNone), face(kNone)}, {}, "qtaginf : More faces than the tag data counts"},
        {"a face index past the count", 2, "", {face(kNone), face(kNone)}, {node(1, {2})},
         "qtaginf : Tree node names a face that does not exist"},
        {"a name past the pool", 1, std::string("AB\0", 3), {face(4)}, {}, "qtaginf : String offset outside the string pool"},
        {"a name without a pool", 1, "", {face(0)}, {}, "qtaginf : String offset outside the string pool"},
        {"an unending chain", 0, "", {}, chain, "qtaginf : Tree too deep"},
        {"a node without its children", 0, "", {}, {node(0), node(1)}, "qtaginf : Missing nodes in tree"},
        {"a count beyond the chunk", 100000000, "", {}, {}, "qtaginf : More faces than the tag data holds"},
    };
    for (const BadTag& c : kCases)
        EXPECT_EXIT(load(tagbChunk(c.count, c.pool, c.faces, c.nodes)), ExitedWithCode(3), c.message) << c.why;

    IffWriter w;
    // TAGF is consistent in itself, 4 + 76 = 80 bytes, so the fault is the stated face size of 76.
    w.begin("TAGB").header("TAGD", 8).u32(8).u32(1).header("TAGF", 80).u32(76).bytes(std::string(76, '\0')).end();
    EXPECT_EXIT(load(w.data()), ExitedWithCode(3), "qtaginf : Tagging info face structure mismatch");
    IffWriter noData;
    noData.begin("TAGB").end();
    EXPECT_EXIT(load(noData.data()), ExitedWithCode(3), "Tag data not found");
    IffWriter sync;
    sync.begin("TAGB").header("TAGD", 8).u32(12).u32(0).end();
    EXPECT_EXIT(load(sync.data()), ExitedWithCode(3), "Chunk sync error");
    IffWriter shortNode;
    // The node fills its chunk: 4 + 4 + 28 + 4 = 40 bytes. Its closing word announces five faces,
    // for which no bytes are left.
    shortNode.begin("TAGB").header("TAGD", 8).u32(8).u32(0).header("TAGN", 40).u32(0).u32(1).bytes(std::string(28, '\0')).u32(5).end();
    EXPECT_EXIT(load(shortNode.data()), ExitedWithCode(3), "qtaginf : Tree node face list overruns its chunk");
}
}  // namespace
