/*
 * Loads worlds in two ways and checks what is left in globals such as gQtwWorld and gQtwBounds.
 * qsceneOpen takes the game folder's level, while qtwworldLoad gets small scene blocks built here,
 * whose files the tests write below "mine/". Every test starts its own engine, which begins with
 * an empty world; a load replaces that world, and closing the scene brings its bounds back. Failed
 * loads must return 0 and leave no material behind. Further tests cover the log, PVS switching and
 * progress, and the resource arena.
 */
#include "Qge/Com/QglTw/qtwworld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwdebug.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/QgeMods/qscene.h"
#include "Qge/QgeMods/qstring.h"
#include "platform/vsltrap.h"
#include "support/chunkwriter.h"
#include "support/debugprint.h"
#include "support/gamefolder.h"
#include "support/iffwriter.h"
#include "support/qtwengine.h"
#include "support/scenewriter.h"
#include "support/tempdir.h"
#include "tessel/core/twresources.h"
#include "tessel/geometry/tplight.h"
#include "tessel/world/tpworld.h"
#include "tessel/world/tpworldobj.h"

namespace {
class QtwWorldTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test meets an engine that
    // failed to start.
    void SetUp() override { ASSERT_TRUE(engine.start()); }

    // A scene block of our own whose components lie in the game folder's "mine/".
    std::string scene(const std::vector<std::string>& records) { return sceneFile(records); }
    // Ends in a slash because the scene records hold bare file names.
    std::string prefix() const { return engine.game->path() + "/mine/"; }
    void        put(const std::string& name, const std::string& bytes) { engine.game->write("mine/" + name, bytes); }

    QtwTestEngine engine;
};

void expectBounds(const float* min, const float* max)
{
    // The minimum lies in elements 0 to 2 and the maximum in 4 to 6; elements 3 and 7 are not
    // compared.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(gQtwBounds[i], min[i]) << i;
        EXPECT_EQ(gQtwBounds[4 + i], max[i]) << i;
    }
}

// One material whose texture is named "Quad".
std::string quadMaterial()
{
    // Four words make 16 bytes, zeros fill up to 56, and four more words reach 72, so the name
    // starts at byte 72, the same number as the first word.
    std::string madf = iffWords({72, 0, 0, 0});
    madf.resize(56, '\0');
    madf += iffWords({0xFFFFFFFFu, 0, 0, 0});
    // The explicit length keeps the zeros after the name, which a plain C string conversion would
    // cut off.
    madf += std::string("Quad\0\0\0\0", 8);
    return IffWriter().begin("MATI").chunk("MADF", madf).end().data();
}

// Works as an update function: the pointer given at registration comes back as the argument, so
// the count lives in the test.
int32_t countRun(void* runs)
{
    ++*static_cast<int32_t*>(runs);
    return 1;
}
}  // namespace

TEST_F(QtwWorldTest, ASceneLoadsItsWorldWithBoundsMaterialsAndLog)
{
    // Copied out before the scene opens, since loading overwrites gQtwBounds; the copies are
    // compared again after the close.
    const float emptyMin[3] = {gQtwBounds[0], gQtwBounds[1], gQtwBounds[2]};
    const float emptyMax[3] = {gQtwBounds[4], gQtwBounds[5], gQtwBounds[6]};
    EXPECT_EQ(emptyMax[0] - emptyMin[0], 200.0f) << "the empty world is a 200-unit box";
    const TpWorld* empty = gQtwWorld;

    DebugPrintCapture print;
    ASSERT_EQ(qsceneOpen(GameFolder::kScene), 1) << print.text();
    EXPECT_NE(gQtwWorld, empty);
    expectBounds(GameFolder::kWorldMin, GameFolder::kWorldMax);
    EXPECT_EQ(gQtwWorldCenter.x, 10.0f);
    ASSERT_EQ(qtwWorldMaterialCount(), 2);
    for (int i = 0; i < 2; i++) {
        QtwMaterial* m = qtwWorldGetMaterial(i);
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(qtwTextureGetName(qtwmatGetTexture(m, 0)), GameFolder::kWorldTextures[i]);
        EXPECT_EQ(m->material, TpWorldGetMaterial(gQtwWorld, i)) << "bound to the world's material of its texture";
        EXPECT_EQ(qtwWorldFindMaterial(qstrHash(GameFolder::kWorldTextures[i])), m);
    }
    EXPECT_EQ(qtwWorldGetMaterial(2), nullptr);
    EXPECT_FALSE(print.has("Failed to match")) << print.text();
    EXPECT_TRUE(print.has("- SCENE INFO FOR:")) << print.text();
    EXPECT_TRUE(print.has("level1.bsp\n")) << print.text();
    EXPECT_TRUE(print.has("  0: ground\n")) << print.text();
    EXPECT_TRUE(print.has("  1: wall\n")) << print.text();
    EXPECT_TRUE(print.has("- STATIC GEOM\n")) << print.text();
    EXPECT_TRUE(print.has("Number of polygons:2\n")) << print.text();
    EXPECT_TRUE(print.has("Number of vertices:4\n")) << print.text();
    EXPECT_TRUE(print.has("Number of clumps  :0\n")) << print.text();

    EXPECT_EQ(qsceneClose(), 1);
    expectBounds(emptyMin, emptyMax);
    EXPECT_EQ(qtwWorldMaterialCount(), 0);
    // The count alone would not show a material that can still be found by its texture's hash.
    EXPECT_EQ(qtwmatFindByTextureHash(qstrHash("ground"), 0), nullptr) << "the world's materials went with it";
    EXPECT_EQ(qtwWorldReset(), 1) << "nothing open: nothing to do";
}

// The loading screen draws and shows a frame from list 6, so a level's load
// takes one shown frame per world material: a folder with one material more
// starts its ride a frame later.
TEST_F(QtwWorldTest, TheLogListsEachLightWithItsColourUnderTheSectionTitle)
{
    TpLight*         light  = TpLightCreate(kTpLightPoint);
    const TwRGBAReal orange = {1.0f, 0.5f, 0.0f, 1.0f};
    ASSERT_NE(light, nullptr);
    TpLightSetColor(light, &orange);
    // The light goes straight into the empty world and the log is called by hand, so no scene is
    // needed.
    TpWorldAddLight(gQtwWorld, light);
    // With neither flag the log prints no flag line at all, so the materials title follows
    // directly after the colour.
    const struct {
        int32_t     flags;
        const char* line;
    } kFlags[] = {{kTpLightAtomics | kTpLightWorld, " LightAtomics LightWorld \n"},
                  {kTpLightWorld, " LightWorld \n"},
                  {kTpLightAtomics, " LightAtomics \n"},
                  {0, ""}};
    for (const auto& c : kFlags) {
        TpLightSetFlags(light, c.flags);
        DebugPrintCapture print;
        qtwworldLogInfo();
        // One string from the lights title to the next title, so an extra line anywhere between
        // them fails the search.
        const std::string want = std::string("- LIGHTS\n Light:  0: tpLIGHTPOINT\n R:1.000000 G:0.500000 B:0.000000\n") +
                                 c.line + "- MATERIALS\n";
        EXPECT_NE(print.indented().find(want), std::string::npos) << c.flags << print.indented();
    }
    // Removed before it is destroyed, so the world does not keep a pointer to a freed light.
    TpWorldRemoveLight(gQtwWorld, light);
    TpLightDestroy(light);
}

TEST_F(QtwWorldTest, EachWorldMaterialRunsTheLoadingListOnce)
{
    int32_t runs = 0;
    QtwUpdateNode* node = qtwRegisterUpdateFunction(6, countRun, &runs, 0);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(qsceneOpen(GameFolder::kScene), 1);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(runs, qtwWorldMaterialCount());
    EXPECT_EQ(qsceneClose(), 1);
    EXPECT_EQ(runs, 2) << "closing the world adds no material";
    // The node holds the address of the local counter, so it has to go before this function
    // returns.
    EXPECT_EQ(qtwUnregisterUpdateFunction(node), 1);
}

TEST_F(QtwWorldTest, TheBoundsFollowTheScale)
{
    float two = 2.0f;
    // Set before the scene opens, so that the load itself already works with the scale of 2.
    ASSERT_EQ(qtwSetParameter(1, &two, nullptr), 1);
    ASSERT_EQ(qsceneOpen(GameFolder::kScene), 1);
    const float min[3] = {-20, -10, -10}, max[3] = {20, 0, 0};
    expectBounds(min, max);
    // Equals half of the 40 units between -20 and 20; the midpoint of those bounds would be 0.
    EXPECT_EQ(gQtwWorldScaledCenter.x, 20.0f);
}

TEST_F(QtwWorldTest, AMaterialsRecordOfSizeZeroStillLoadsTheWorld)
{
    put("w.bsp", readFile(engine.game->path() + "/Assets/Levels/level1.bsp"));
    // No file named nothing.mat is written, so the load succeeds only if a size of 0 keeps the
    // materials file from being required.
    const std::string block = scene({scfiRecord(1, 0, "nothing.mat"), scfiRecord(4, 1, "w.bsp")});
    ASSERT_EQ(qtwworldLoad(block.data(), prefix().c_str()), 1);
    EXPECT_EQ(qtwWorldMaterialCount(), 0);
    expectBounds(GameFolder::kWorldMin, GameFolder::kWorldMax);
    EXPECT_EQ(qtwWorldReset(), 1);
}

TEST_F(QtwWorldTest, AWorldThatFailsToReadLeavesNoMaterialsBehind)
{
    const std::string mat = quadMaterial();
    put("m.mat", mat);
    // Both blocks begin with a good materials record, so there is something to undo when the world
    // then fails: one names a file that was never written, the other has no world record.
    const std::string cases[] = {
        scene({scfiRecord(1, uint32_t(mat.size()), "m.mat"), scfiRecord(4, 1, "missing.bsp")}),
        scene({scfiRecord(1, uint32_t(mat.size()), "m.mat")}),  // no world record
    };
    for (const std::string& block : cases) {
        DebugPrintCapture print;
        EXPECT_EQ(qtwworldLoad(block.data(), prefix().c_str()), 0);
        EXPECT_EQ(qtwWorldMaterialCount(), 0);
        EXPECT_EQ(qtwmatFindByTextureHash(qstrHash("Quad"), 0), nullptr) << "the material read before the failure is gone";
    }
    // and a world can still open after them
    ASSERT_EQ(qsceneOpen(GameFolder::kScene), 1);
}

// The record's size is the materials reader's limit: one past the file's end
// is the scene's damage, and the scene is named.
TEST_F(QtwWorldTest, AMaterialsSizePastItsFileNamesTheScene)
{
    const std::string mat = quadMaterial();
    put("m.mat", mat);
    put("w.bsp", readFile(engine.game->path() + "/Assets/Levels/level1.bsp"));
    const uint32_t    over  = uint32_t(mat.size()) + 0xF50000;
    const std::string block = scene({scfiRecord(1, over, "m.mat"), scfiRecord(4, 1, "w.bsp")});
    vslTrapDataFile("ASSETS\\LEVELS\\level.scn");  // as the scene's loading left it
    // EXPECT_EXIT runs the call in a child process, so the exit with code 3 leaves this one
    // running. The pattern is a regular expression in which each dot of the scene's path matches a
    // backslash.
    EXPECT_EXIT(qtwworldLoad(block.data(), prefix().c_str()), ::testing::ExitedWithCode(3),
                "while reading ASSETS.LEVELS.level.scn: fatal error: the scene gives .*m.mat as " +
                    std::to_string(over) + " bytes, the file has " + std::to_string(mat.size()));
}

TEST_F(QtwWorldTest, AWorldNameLongerThanAPathIsRefused)
{
    const std::string longPrefix = prefix() + std::string(120, 'd') + "/";
    // The materials record has size 0, so the refusal must come from the world's name: the prefix
    // alone already holds more than 120 characters.
    const std::string block      = scene({scfiRecord(1, 0, ""), scfiRecord(4, 1, "a-long-world-name.bsp")});
    EXPECT_EQ(qtwworldLoad(block.data(), longPrefix.c_str()), 0);
    EXPECT_EQ(qtwworldLoad(block.data(), "nowhere/"), 0) << "an unopenable stream";
}

TEST_F(QtwWorldTest, PvsCannotBeSwitchedOnWithoutData)
{
    DebugPrintCapture print;
    EXPECT_EQ(qtwWorldHasPvs(), 0);
    EXPECT_EQ(qtwWorldSetPvsEnabled(1), 0);
    // Compares the whole output, so the qtwWorldHasPvs call before it must have printed nothing.
    EXPECT_EQ(print.text(), "QTWWORLD: No PVS data\n");
    EXPECT_EQ(gQtwPvsEnabled, 0u);
    // Switching off needs no data and succeeds; only switching on is refused.
    EXPECT_EQ(qtwWorldSetPvsEnabled(0), 1);
}


// Building PVS data reaches the library's pass that this build lacks: an
// unported function without a known address; the progress on the way shows
// message 12 only.
TEST_F(QtwWorldTest, BuildingPvsEndsInTheLibrarysMissingPass)
{
    // The exit happens in a child process, so the engine here is untouched and the callback can
    // still be tried below.
    EXPECT_EXIT(qtwWorldSetupPvs(), ::testing::ExitedWithCode(3),
                "TRAP: unported original function 00000000 \\? reached\n  caller: [0-9a-f]{8} ");
    // Static, because the lambda below captures nothing and can reach only variables of static
    // storage. Its comma expression appends the text and then returns 1.
    static std::string shown;
    qtwDbgSetCharset([](const char* text, int32_t, int32_t) { return shown += text, 1; }, 6, 8);
    DebugPrintCapture print;
    // Cleared so that the counts below belong to the callback alone.
    engine.standards.calls.clear();
    EXPECT_EQ(qtwWorldPvsCallback(20, 0.0f), 1);
    EXPECT_EQ(print.text(), "");
    EXPECT_TRUE(engine.standards.calls.empty());
    EXPECT_EQ(qtwWorldPvsCallback(12, 37.5f), 1);
    EXPECT_EQ(print.text(), "Percent complete: 37.500000\n");
    EXPECT_EQ(shown, "Percent complete: 37.500000\n");
    // One progress message makes exactly one complete frame: clear, begin, end and show, each
    // called once.
    for (int32_t standard : {kTwStdCameraClear, kTwStdCameraBeginUpdate, kTwStdCameraEndUpdate, kTwStdRasterShowRaster})
        EXPECT_EQ(engine.standards.callsTo(standard).size(), 1u) << standard;
}

TEST_F(QtwWorldTest, TheResourceArenaHoldsTwoMebibytes)
{
    TwResEntry* ref   = nullptr;
    // 0x200000 is 2 * 1024 * 1024 bytes, so this single entry takes the full size.
    TwResEntry* whole = TwResourcesAllocateResEntry(&ref, &ref, 0x200000, nullptr);
    ASSERT_NE(whole, nullptr);
    // Freed first, so the failure below comes from the one byte too many and not from an arena
    // already in use.
    EXPECT_EQ(TwResourcesFreeResEntry(whole), 1);
    TwResEntry* other = nullptr;
    EXPECT_EQ(TwResourcesAllocateResEntry(&other, &other, 0x200001, nullptr), nullptr);
}

// The empty world is the box from (-100, -100, -100) to (100, 100, 100).
TEST_F(QtwWorldTest, TheEmptyWorldIsAHundredEachWay)
{
    const float min[3] = {-100, -100, -100}, max[3] = {100, 100, 100};
    expectBounds(min, max);
}
