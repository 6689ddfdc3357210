/*
 * Follows the scene module from its text database through opening a scene to closing it again.
 * Starting the engine parses the database into a tree of scenes with their models and animation
 * sets; opening a scene loads the components its scene file lists and fills the registry, the
 * object pool and the prop, point and tag lists, which closing empties. Tests with their own
 * database write it to the game folder, shut the module down and initialize it again. Syntax
 * errors make initialization return 0, while fatal errors exit with status 3 and are checked in a
 * child process.
 */
#include "Qge/QgeMods/qscene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwmdlload.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "Qge/QgeMods/qanim.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qpanorama.h"
#include "Qge/QgeMods/qprop.h"
#include "Qge/QgeMods/qscnpts.h"
#include "Qge/QgeMods/qstring.h"
#include "Qge/QgeMods/qtaginf.h"
#include "platform/vsltrap.h"
#include "support/debugprint.h"
#include "support/gamefolder.h"
#include "support/iffwriter.h"
#include "support/qtwengine.h"
#include "support/scenewriter.h"
#include "support/tempdir.h"

namespace {
using ::testing::ExitedWithCode;

class QsceneTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.start()); }
    // A level of our own in the game folder: its scene file and components.
    void level(const std::string& name, const std::vector<std::string>& records,
               const std::vector<std::pair<std::string, std::string>>& files)
    {
        // A record may name a file that is not in the list. Nothing is written for it then, which
        // is how the tests get a component whose file does not exist.
        engine.game->write("Assets/Levels/" + name, sceneFile(records));
        for (const auto& f : files)
            engine.game->write("Assets/Levels/" + f.first, f.second);
    }
    // Replaces the game folder's database with an empty common block and the given scenes. The
    // parsed tree does not change until qsceneShutdown and qsceneInitialize have run.
    void database(const std::string& scenes)
    {
        engine.game->write("Scene.Txt", "SCENE_COMMON { }\n" + scenes + "\nEND\n");
    }
    QtwTestEngine     engine;
    DebugPrintCapture print;
};

TEST_F(QsceneTest, TheDatabaseParsesIntoItsTree)
{
    const QSceneNode* common = qsceneCommon();
    EXPECT_STREQ(common->name, "COMMON");
    ASSERT_NE(common->firstChild, nullptr) << "from the included file";
    EXPECT_STREQ(common->firstChild->name, "BIKE");
    EXPECT_EQ(common->firstChild->kind, 1);
    // Paths are kept in upper case with backslashes, so messages and comparisons have to use that
    // form.
    EXPECT_STREQ(common->firstChild->file, "ASSETS\\MODELS\\BIKE.QMD");

    const QSceneNode* first = qsceneFirstScene();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "LEVEL1");
    // The name was stored as LEVEL1, yet the hash of the lower-case spelling matches: hashing
    // ignores case.
    EXPECT_EQ(first->hash, qstrHash("level1"));
    EXPECT_EQ(first->type, 2);
    EXPECT_EQ(first->subtype, 3);
    // Each child becomes "name:kind", where kind 1 is a model and kind 2 an animation set, so one
    // comparison covers order, names and kinds.
    std::vector<std::string> children;
    for (const QSceneNode* c = first->firstChild; c; c = c->next)
        children.push_back(std::string(c->name) + ":" + std::to_string(c->kind));
    EXPECT_EQ(children, (std::vector<std::string>{"LINKED:2", "PACKED:2", "HASHED:2", "MOVES:2", "IDLE:2", "RIDER:1"}));
    // the application's level scenes follow, newest first, down to Level2
    const QSceneNode* last = first->next;
    // Counts the steps to the end of the list, so the last node is not included: 14 steps plus
    // LEVEL2 make 15 scenes after the first.
    int               more = 0;
    for (; last && last->next; last = last->next)
        more++;
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->name, "LEVEL2");
    EXPECT_EQ(more, 14);
    EXPECT_EQ(qsceneFindNode(const_cast<QSceneNode*>(first), 2, 0)->hash, qstrHash("Linked")) << "hash 0: the first of its kind";
}

// A new scene is linked in right behind the first one, which keeps its place. The list grows as A,
// AB, ACB, ADCB, the order expected below.
TEST(QsceneDatabase, LaterScenesFollowTheFirstNewestFirstAndKeysIgnoreCase)
{
    QtwTestEngine engine;
    engine.database = "scene_common { }\n"
                      "SCENE { name \"A\" } SCENE { Name \"B\" } SCENE { NAME \"C\" TYPE x SUBTYPE 0x10 }\n"
                      "SCENE { NAME \"D\" MODEL { NAME \"M\" BOGUS FILE \"f.scn\" }\nEND";
    DebugPrintCapture print;
    ASSERT_TRUE(engine.start());
    std::string order;
    for (const QSceneNode* n = qsceneFirstScene(); n; n = n->next)
        order += n->name;
    EXPECT_EQ(order, "ADCB");
    const QSceneNode* c = qsceneFirstScene()->next->next;
    EXPECT_EQ(c->type, 0) << "a type that is not a number leaves it";
    // The value was written as 0x10, so numbers may be hexadecimal.
    EXPECT_EQ(c->subtype, 16);
    // BOGUS gives up the MODEL block, so the FILE after it is taken as a key of scene D and the
    // single closing brace ends the scene. That is why the text closes one brace less than it
    // opens.
    const QSceneNode* d = qsceneFirstScene()->next;
    EXPECT_STREQ(d->file, "F.SCN") << "an error inside a model block goes on in the scene's block";
    EXPECT_TRUE(print.has("**ERROR** Unknown token:'BOGUS'\n"));
}

// A null print means that no particular message is expected beyond the general one about loading
// the database.
struct BadDatabase {
    const char* text;
    const char* print;
};
// In turn: the common block is not first, a block is still open at the end of the text, an unknown
// block at the top level, a name where a brace belongs, and models nested beyond the limit.
const BadDatabase kBadDatabases[] = {
    {"SCENE { } END", "QTOKEN assert failed : found 'SCENE', expecting 'SCENE_COMMON'\n"},
    {"SCENE_COMMON { } SCENE { NAME \"A\" ", nullptr},
    {"SCENE_COMMON { } LEVEL { } END", nullptr},
    {"SCENE_COMMON NAME", "QTOKEN assert failed : found 'NAME', expecting '{'\n"},
    {"SCENE_COMMON { MODEL { MODEL { MODEL { MODEL { MODEL { MODEL { MODEL { MODEL { MODEL { } } } } } } } } } } END",
     "**ERROR** Blocks nested too deep:'MODEL'\n"},
};

// A syntax error makes the start return false and leaves the process running; a name or path that
// is too long is fatal at once.
TEST(QsceneDatabase, SyntaxErrorsFailTheStart)
{
    for (const BadDatabase& b : kBadDatabases) {
        // An expectation that fails inside the child would not reach this process, so the outcome
        // is packed into the exit status: 7 when all conditions hold, 1 when one does not. Neither
        // can be mistaken for the 3 of a fatal error. The captured text goes to stderr to be shown
        // when the test fails.
        EXPECT_EXIT(
            {
                QtwTestEngine engine;
                engine.database = b.text;
                DebugPrintCapture print;
                const bool        ok = engine.start();
                fprintf(stderr, "%s", print.text().c_str());
                exit(!ok && (!b.print || print.has(b.print)) && print.has("**ERROR** QSCENE: Loading database\n") ? 7 : 1);
            },
            ExitedWithCode(7), "")
            << b.text;
    }
    // The limits count the end of the string: 31 characters and a terminator fill 32 bytes for a
    // name, and 63 and a terminator fill 64 for a path. One more character is fatal.
    EXPECT_EXIT(
        {
            QtwTestEngine engine;
            engine.database = "SCENE_COMMON { NAME \"" + std::string(32, 'n') + "\" } END";
            engine.start();
        },
        ExitedWithCode(3), "Object name is too long.");
    EXPECT_EXIT(
        {
            QtwTestEngine engine;
            engine.database = "SCENE_COMMON { FILE \"" + std::string(64, 'f') + "\" } END";
            engine.start();
        },
        ExitedWithCode(3), "File name is too long.");
    // one character less of each fits
    EXPECT_EXIT(
        {
            QtwTestEngine engine;
            engine.database = "SCENE_COMMON { NAME \"" + std::string(31, 'n') + "\" FILE \"" + std::string(63, 'f') + "\" } END";
            exit(engine.start() && std::strlen(qsceneCommon()->file) == 63 && std::strlen(qsceneCommon()->name) == 31 ? 7 : 1);
        },
        ExitedWithCode(7), "");
}

// One open scene is checked component by component, then closed. The counts that were above zero
// must fall back to zero, with the application's own camera left in the pool.
TEST_F(QsceneTest, ASceneOpensWithEveryComponentAndClosesNewestFirst)
{
    ASSERT_EQ(qsceneOpen(GameFolder::kScene), 1);
    EXPECT_EQ(qsceneOpenScene(), qsceneFirstScene());
    EXPECT_EQ(qtwWorldMaterialCount(), 2) << "the level world with its materials";
    EXPECT_FALSE(print.has("qtwWorld: Failed")) << print.text();

    // tag info
    ASSERT_EQ(qtaginfGetFaceCount(), GameFolder::kTagFaces);
    EXPECT_STREQ(qtaginfGetFaces()[0].name, "GRASS");
    EXPECT_STREQ(qtaginfGetFaces()[0].strings[0], "rough");
    // Face 0 has a single string; the slot after it reads as null.
    EXPECT_EQ(qtaginfGetFaces()[0].strings[1], nullptr);
    EXPECT_STREQ(qtaginfGetFaces()[1].name, "METAL");
    EXPECT_EQ(qtaginfGetFaces()[1].rows[3][2], -11.0f);
    ASSERT_NE(qtaginfGetRoot(), nullptr);
    EXPECT_EQ(qtaginfGetRoot()->right->faceCount, 2);
    // The tree node points into the face array and has no copy of the face, so the addresses must
    // be equal.
    EXPECT_EQ(qtaginfGetRoot()->right->faces[0], &qtaginfGetFaces()[1]);

    // scene points and the markers over them
    EXPECT_EQ(qscnptsCount(), 3u);
    const QScenePoint* player = qtwcamFindMarker(qstrHash("Player"), 0);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->position.y, GameFolder::kPlayerPosition[1]);
    EXPECT_EQ(player->a.x, -1.0f);
    EXPECT_EQ(player->b.y, 5.0f);
    EXPECT_EQ(player->c.z, -9.0f);
    EXPECT_EQ(std::memcmp(player->user, "start", 5), 0);
    EXPECT_NE(qtwcamFindMarker(qstrHash("PLAYERT"), 0), nullptr);
    EXPECT_EQ(qtwcamFindMarker(qstrHash("SpotLight"), 0), nullptr);
    // The game folder has this name under index 1 and not under 0. The lookup does not fall back
    // to another index of the same name.
    EXPECT_NE(qtwcamFindMarker(qstrHash("SpotLight"), 1), nullptr);

    // props: two definitions, three placed props, two of one definition
    EXPECT_NE(qpanoramaModel(), nullptr);
    // Counts are asserted before the first and last nodes are used, since an empty list would
    // leave nothing to read through those pointers.
    ASSERT_EQ(qobjTreeObjectList()->count, 2u);
    ASSERT_EQ(qobjPropList()->count, uint32_t(GameFolder::kPlacedProps));
    const QpropInst* p0 = reinterpret_cast<QpropInst*>(qobjPropList()->first);
    const QpropInst* p2 = reinterpret_cast<QpropInst*>(qobjPropList()->last);
    EXPECT_EQ(p0->definition, p2->definition);
    EXPECT_NE(p0->object, p2->object);
    EXPECT_EQ(qobjGetPosition(p0->object)->x, 10.0f);
    const QpropDef* bench = reinterpret_cast<QpropDef*>(qobjTreeObjectList()->first);
    EXPECT_STREQ(bench->name, "Bench");
    EXPECT_EQ(std::memcmp(bench->user[0].data, "bench data", 10), 0);
    // The definition is called Bench and its model Thing, so the two names cannot be confused in
    // the check below.
    ASSERT_NE(bench->model, nullptr);
    EXPECT_STREQ(bench->model->definition->name, "Thing") << "the definition's model, loaded";
    EXPECT_EQ(qsceneEntryCount(), 2u + 1u + 3u) << "definitions' models, the panorama, the props' objects";

    // models by name, from the scene and from the common block
    QObj* rider = qsceneFindModel(0, GameFolder::kModel);
    QObj* bike  = qsceneFindModel(0, GameFolder::kCommonModel);
    ASSERT_NE(rider, nullptr);
    ASSERT_NE(bike, nullptr);
    // Asking a second time for a model that is already registered makes another object with a
    // model of its own, not the pointer handed out before.
    QObj* again = qsceneFindModel(0, GameFolder::kModel);
    EXPECT_NE(again, rider) << "an instance of the registered model";
    EXPECT_NE(qobjGetModel(again), qobjGetModel(rider));
    // With the newest first, live[0] is the instance just made and live[6], the last, is the
    // camera, which is older than the scene.
    std::vector<QmemFreeNode*> live;  // the pool's objects, newest first
    for (QmemFreeNode* n = qmemFreeListFirst(gQobjPool); n; n = qmemFreeNodeNext(n))
        live.push_back(n);
    ASSERT_EQ(live.size(), 7u) << "the scene's six and the application's camera";
    EXPECT_EQ(qmemFreeNodePayload(live[0]), again);

    EXPECT_EQ(qsceneClose(), 1);
    // The free chain starts with the object freed last. At i = 0 that is live[5], the scene's
    // oldest, and at i = 5 it is live[0], its newest, so the close went from newest to oldest.
    QmemFreeNode* freed = gQobjPool->freeChain;  // the last freed first
    for (uint32_t i = 0; i < 6 && freed; i++, freed = freed->next)
        EXPECT_EQ(freed, live[5 - i]) << "newest first, so the oldest went last";
    EXPECT_EQ(qmemFreeListUsedCount(gQobjPool), 1u) << "the application's camera";
    EXPECT_EQ(qtwModelsInUse(), 0u);
    EXPECT_EQ(qsceneEntryCount(), 0u);
    EXPECT_EQ(qtaginfGetFaceCount(), 0u);
    EXPECT_EQ(qscnptsCount(), 0u);
    EXPECT_EQ(qtwcamFindMarker(qstrHash("Player"), 0), nullptr);
    EXPECT_EQ(qobjPropList()->count, 0u);
    EXPECT_EQ(qobjTreeObjectList()->count, 0u);
    EXPECT_EQ(qtwWorldMaterialCount(), 0);
    EXPECT_EQ(qsceneClose(), 1) << "nothing open: nothing to do";

    ASSERT_EQ(qsceneOpen(GameFolder::kOtherScene), 1) << "components of size 0 read nothing";
    EXPECT_EQ(qscnptsCount(), 0u);
    EXPECT_FALSE(print.has("qtwWorld: Failed"));
    qsceneClose();
    ASSERT_EQ(qsceneOpen(""), 1) << "the empty name opens the first scene";
    EXPECT_EQ(qsceneOpenScene(), qsceneFirstScene());
    // A second open is fatal while a scene is open, so each open in these tests is preceded by a
    // close or runs on a fresh engine.
    EXPECT_EXIT(qsceneOpen("Level2"), ExitedWithCode(3), "There is already a scene open");
}

TEST_F(QsceneTest, AnimationSetsLoadFromEveryKindOfFile)
{
    ASSERT_EQ(qsceneOpen(GameFolder::kScene), 1);
    // The sets come in different kinds of file; whichever it is, the lookup must give the same
    // sort of entry and the motions in the listed order.
    for (const GameFolderAnimSet& s : GameFolder::kAnimSets) {
        QSceneEntry* e = qsceneFindAnim(0, s.name);
        ASSERT_NE(e, nullptr) << s.name;
        // 0x10202 is 0x02 for the type, 0x02 shifted up by 8 for byte 1, and 0x10000 for the owned
        // bit.
        EXPECT_EQ(e->word, 0x10202u) << "type 2, byte 1 2, owned";
        // The second lookup finds the registered entry and returns the same pointer; unlike
        // models, sets are not instanced.
        EXPECT_EQ(qsceneFindAnim(0, s.name), e);
        QanimRecord*  table[6] = {};
        const int32_t n        = qsceneAnimTable(e, table, 6);
        ASSERT_EQ(n, int32_t(s.words.size())) << s.name;
        // Slots past the set's own motions repeat its first one: with 3 motions, slots 3, 4 and 5
        // hold motion 0 again. A caller can therefore index the whole table it passed.
        for (int32_t i = 0; i < 6; i++)
            EXPECT_EQ(qiffAnimName(table[i]), s.words[i < n ? i : 0]) << s.name << " " << i;
    }
    // The first argument counts when an entry is made. This set was registered as owned above, and
    // asking again with bit 0 does not take that away.
    QSceneEntry* kept = qsceneFindAnim(1, "Idle");
    EXPECT_EQ(kept->word & kQsceneOwned, kQsceneOwned) << "already registered: the entry as it was";
    // Two slots for three motions: a table that is too small is fatal, not filled as far as it
    // goes.
    QanimRecord* small[2];
    EXPECT_EXIT(qsceneAnimTable(kept, small, 2), ExitedWithCode(3), "Table not big enough \\(TabSize:2, NumMotions:3");
    qsceneClose();
    EXPECT_EQ(qsceneEntryCount(), 0u);

    ASSERT_EQ(qsceneOpen(GameFolder::kScene), 1);
    // The registry is empty after the close, so this call makes the entry and bit 0 leaves it
    // without the owned mark. Closing removes owned entries and passes this one by.
    QSceneEntry* lasting = qsceneFindAnim(1, "Moves");
    EXPECT_EQ(lasting->word & kQsceneOwned, 0u);
    qsceneClose();
    EXPECT_EQ(qsceneEntryCount(), 1u) << "a set asked for with bit 0 outlives the scene";
    ASSERT_EQ(qsceneOpen(GameFolder::kOtherScene), 1);
    // The same pointer comes back under another scene, so the set was neither loaded again nor
    // registered twice.
    EXPECT_EQ(qsceneFindAnim(0, "Moves"), lasting);
}

TEST_F(QsceneTest, TheRegistryForgetsWhatItIsToldTo)
{
    // Has to run before the open below: registering is fatal without a scene to hold the entry.
    EXPECT_EXIT(qsceneAddEntry(nullptr, 1, 1, 1, nullptr), ExitedWithCode(3), "No scene is open");
    ASSERT_EQ(qsceneOpen(GameFolder::kOtherScene), 1);
    const uint8_t white[4] = {255, 255, 255, 255};
    QObj*         light    = qsceneAddLight(0, 2, white);
    QObj*         fx       = qsceneAddWorldObject(0);
    // With 1 as the first argument the light is made but not registered. Three objects exist and
    // two are counted, and this one is left for the test to free.
    QObj*         loose    = qsceneAddLight(1, 1, white);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(qsceneEntryCount(), 2u);
    // A world object is registered as type 5. The second call finds no entry, returns 0 and prints
    // a warning, while a type the registry does not handle is fatal.
    EXPECT_EQ(qsceneForgetEntry(5, 0, fx, nullptr), 1);
    EXPECT_EQ(qsceneForgetEntry(5, 0, fx, nullptr), 0);
    EXPECT_TRUE(print.has("QSCENE: Warning object was not in scene:Type:5, idType:0, QID:0x"));
    EXPECT_EXIT(qsceneForgetEntry(6, 0, fx, nullptr), ExitedWithCode(3), "Uncoded");
    // Forgetting drops the entry and not the object. From then on the scene will not free it, so
    // the test has to.
    qobjFree(fx);
    qobjFree(loose);

    // an entry's word: type in bits 0-7, byte 1 in bits 8-15, owned in bit 16
    int          model = 0;
    // The int serves just as an address. Both entries are marked as owned, so they must be
    // forgotten before qsceneClose, which would release them as if they were real models.
    QSceneEntry* rec   = qsceneAddEntry(nullptr, 0x1234, 1, 1, &model);
    QSceneEntry* obj   = qsceneAddEntry(nullptr, 0x1234, 1, 0, &model);
    EXPECT_EQ(rec->word, 0x10101u);
    EXPECT_EQ(obj->word, 0x10001u);
    // Both entries share type and pointer, so byte 1 alone decides which goes. The repeated call
    // returns 0 and leaves the entry with byte 1 = 0 in place.
    EXPECT_EQ(qsceneForgetEntry(1, 1, &model, nullptr), 1) << "the model record, told apart by its byte 1";
    EXPECT_EQ(qsceneForgetEntry(1, 1, &model, nullptr), 0);
    EXPECT_EQ(qsceneForgetEntry(1, 0, &model, nullptr), 1);
    // The entry left is the light's; the world object and both test entries have been forgotten.
    EXPECT_EQ(qsceneEntryCount(), 1u);

    EXPECT_EQ(qsceneForgetEntry(3, 0, light, nullptr), 1) << "a light is type 3";
    qobjFree(light);
    qsceneAddWorldObject(0);  // goes with the scene
    qsceneClose();
    EXPECT_EQ(qmemFreeListUsedCount(gQobjPool), 1u) << "the world object went with the scene; the application's camera stays";
}

TEST_F(QsceneTest, MissingThingsEndTheProgram)
{
    EXPECT_EXIT(qsceneOpen("Level9"), ExitedWithCode(3), "Scene not found:Level9");
    ASSERT_EQ(qsceneOpen(GameFolder::kScene), 1);
    // These names are in neither the open scene's block nor the common one. Further down the names
    // are known but their files are gone, which gives a different message.
    EXPECT_EXIT(qsceneFindModel(0, "Nobody"), ExitedWithCode(3), "Model not in scene:Nobody");
    EXPECT_EXIT(qsceneFindAnim(0, "Nothing"), ExitedWithCode(3), "Anim not in scene:Nothing");
    qsceneClose();
    // The paths are relative, so this relies on the game folder being the working directory.
    unlink("Assets/Models/rider.qmd");
    unlink("Assets/Anims/idle.nad");
    // Still opens: the rider model and the idle set are read when they are asked for, not when the
    // scene opens.
    ASSERT_EQ(qsceneOpen(GameFolder::kScene), 1);
    // The pattern is a regular expression in which each dot also matches the backslash of the
    // stored path.
    EXPECT_EXIT(qsceneFindModel(0, "Rider"), ExitedWithCode(3), "Model not found:ASSETS.MODELS.RIDER.QMD");
    EXPECT_EXIT(qsceneFindAnim(0, "Idle"), ExitedWithCode(3), "AnimLib not found:ASSETS.ANIMS.IDLE.NAD");
}

// A scene the database lacks names the database, or the file it includes
// that held nothing, which is where the scene would have been.
TEST_F(QsceneTest, AMissingSceneNamesTheDatabaseOrItsEmptyInclude)
{
    EXPECT_EXIT(qsceneOpen("Level9"), ExitedWithCode(3), "while reading Scene.Txt: fatal error: Scene not found:Level9");
    // Just a comment and a blank line, so the include adds no scene. That is no syntax error, and
    // the initialization below succeeds.
    engine.game->write("empty.txt", "; nothing here\n\n");
    database("#INCLUDE \"empty.txt\"\n");
    // The database is read by qsceneInitialize, so the old tree has to be shut down before a
    // rewritten file takes effect.
    qsceneShutdown();
    ASSERT_EQ(qsceneInitialize(nullptr), 1) << print.text();
    EXPECT_EXIT(qsceneOpen("Level9"), ExitedWithCode(3), "while reading EMPTY.TXT: fatal error: Scene not found:Level9");
}

// A database that fails to parse names the file whose bytes are wrong: an
// include its block did not end in, though the error comes after it, or a
// folder where the include should be; otherwise the file the error is in.
TEST_F(QsceneTest, ADatabaseThatFailsNamesTheFileAtFault)
{
    struct Case {
        const char* include;  // the text of inc.txt; null: a folder of that name
        const char* after;    // the database after the common block
        const char* named;
    };
    // In the second row the include leaves its MODEL open. The brace after the include line closes
    // that model and not the common block, so the parser meets SCENE while still inside
    // SCENE_COMMON. The error shows up in Scene.Txt, but INC.TXT is named.
    const Case kCases[] = {
        {"MODEL { NAME", "SCENE { NAME \"A\" } END", "INC.TXT"},  // the name is the database's brace
        {"MODEL { NAME \"Bike\" FILE \"b.qmd\"", "SCENE { NAME \"A\" } END", "INC.TXT"},  // closed by it
        {"MODEL { NAME \"Bike\" }", "LEVEL { } END", "Scene.Txt"},
        {"MODEL { NAME \"Bike\" }", "SCENE { NAME \"A\" ", "Scene.Txt"},
        {nullptr, "SCENE { NAME \"A\" } END", "INC.TXT"},
    };
    for (const Case& c : kCases) {
        // A round may find the file or the folder of the round before; remove_all clears either,
        // so that the name is free for what comes next.
        std::filesystem::remove_all(engine.game->file("inc.txt"));
        if (c.include)
            engine.game->write("inc.txt", c.include);
        else
            std::filesystem::create_directory(engine.game->file("inc.txt"));
        engine.game->write("Scene.Txt", std::string("SCENE_COMMON { #INCLUDE \"inc.txt\" }\n") + c.after);
        qsceneShutdown();
        // Every round fails with the same general message, so text kept from an earlier round
        // would satisfy the check without this one printing anything.
        print.clear();
        EXPECT_EQ(qsceneInitialize(nullptr), 0) << c.after;
        EXPECT_TRUE(print.has("**ERROR** QSCENE: Loading database\n")) << print.text();
        EXPECT_STREQ(vslTrapDataFileNow(), c.named) << c.include << " / " << c.after;
        if (!c.include) {
            EXPECT_TRUE(print.has("Can't open include file: INC.TXT\n")) << "as a missing include:\n" << print.text();
        }
    }
}

// Without an open scene an animation set is still looked up and loaded; only
// its registration then asks for a scene.
TEST_F(QsceneTest, AnAnimationSetLoadsBeforeItsRegistrationAsksForAScene)
{
    // The sets belong to scene A, which is not opened in this test. The lookup must reach them all
    // the same.
    database("SCENE { NAME \"A\" FILE \"Assets\\Levels\\a.scn\"\n"
             "  ANIM { NAME \"Odd\" FILE \"Assets\\Anims\\odd.xyz\" }\n"
             "  ANIM { NAME \"Gone\" FILE \"Assets\\Anims\\gone.nad\" }\n"
             "  ANIM { NAME \"Idle\" FILE \"Assets\\Anims\\idle.nad\" } }");
    qsceneShutdown();
    ASSERT_EQ(qsceneInitialize(nullptr), 1) << print.text();
    // The cases stop at successive stages: the extension is refused, the file cannot be found, and
    // last a set that loads and fails when it is registered.
    const struct {
        const char* name;
        const char* fatal;
    } kCases[] = {
        {"Odd", "Unknown extension"},
        {"Gone", "AnimLib not found:ASSETS.ANIMS.GONE.NAD"},
        {"Idle", "No scene is open"},
    };
    for (const auto& c : kCases)
        EXPECT_EXIT(qsceneFindAnim(0, c.name), ExitedWithCode(3), c.fatal) << c.name;
}

// A placed prop whose definition is missing ends in the props' file, unless
// the definitions' file gave none at all: then its bytes are at fault.
TEST_F(QsceneTest, APropWithoutADefinitionNamesTheFileAtFault)
{
    // The real world file is needed, as a world that does not load would end the program before
    // the props are reached.
    const std::string world       = readFile(engine.game->path() + "/Assets/Levels/level1.bsp");
    const float       identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::string prp         = prblChunk(qstrHash("Crate"), identity, {0, 0, 0});
    // Neither file of definitions has the id the prop asks for. The first is 64 zero bytes without
    // a definition in them, so that file is named; the second does define something, so the prop's
    // own file is.
    const struct {
        const char* scene;
        std::string pdf;
        const char* named;
    } kCases[] = {
        {"Z", std::string(64, '\0'), "Z\\.pdf"},
        {"O", pdblChunk(qstrHash("Other"), "Other"), "O\\.prp"},
    };
    std::string scenes;
    for (const auto& c : kCases) {
        // A record is a type, a size and a file name. Type 2, the definitions, is listed ahead of
        // type 5, the placed props that need them. Sizes are taken from the data, since a size
        // beyond the file is fatal, and size 0 reads nothing.
        level(std::string(c.scene) + ".scn",
              {scfiRecord(1, 0, ""), scfiRecord(4, uint32_t(world.size()), "w.bsp"), scfiRecord(3, 0, ""),
               scfiRecord(6, 0, ""), scfiRecord(2, uint32_t(c.pdf.size()), std::string(c.scene) + ".pdf"),
               scfiRecord(5, uint32_t(prp.size()), std::string(c.scene) + ".prp")},
              {{"w.bsp", world}, {std::string(c.scene) + ".pdf", c.pdf}, {std::string(c.scene) + ".prp", prp}});
        scenes += std::string("SCENE { NAME \"") + c.scene + "\" FILE \"Assets\\Levels\\" + c.scene + ".scn\" } ";
    }
    // Both scenes go into one database, so a single shutdown and initialization serves the whole
    // loop below.
    database(scenes);
    qsceneShutdown();
    ASSERT_EQ(qsceneInitialize(nullptr), 1) << print.text();
    for (const auto& c : kCases)
        EXPECT_EXIT(qsceneOpen(c.scene), ExitedWithCode(3),
                    std::string("while reading .*") + c.named + ": fatal error: qprop : No prop def corresponds to the prop")
            << c.scene;
}

// Tag info or scene points that fail print a message and the open still returns 1. A world that
// does not load, or a component file that cannot be found, is fatal.
TEST_F(QsceneTest, ComponentFailuresAfterTheWorldOnlyPrint)
{
    // A tag chunk without faces is valid input, so level B gets past the tag info and fails later,
    // at its points.
    const std::string tag  = tagbChunk(0, "", {}, {});
    const std::string bare = IffWriter().begin("SDPA").end().data();
    // every level but C has the game folder's world
    const std::string world = readFile(engine.game->path() + "/Assets/Levels/level1.bsp");
    const std::string w     = scfiRecord(4, uint32_t(world.size()), "w.bsp");
    // Level A has no record of type 3, the tag info. It also writes w.bsp, which the later levels
    // name without writing it themselves.
    level("a.scn", {scfiRecord(1, 0, ""), w, scfiRecord(6, 8, "b.pts"), scfiRecord(2, 0, "")},
          {{"b.pts", ""}, {"w.bsp", world}});
    level("b.scn",
          {scfiRecord(1, 0, ""), w, scfiRecord(3, uint32_t(tag.size()), "b.tag"),
           scfiRecord(6, uint32_t(bare.size()), "n.pts")},
          {{"b.tag", tag}, {"n.pts", bare}});
    // Level C has no record of type 4, so there is no world to load and the open must not succeed.
    level("c.scn", {scfiRecord(1, 0, ""), scfiRecord(3, 0, "")}, {});
    level("d.scn", {scfiRecord(1, 0, ""), w, scfiRecord(3, 64, "gone.tag")}, {});
    // The file exists, written for level B, but the size is close to the 32-bit limit. The result
    // is the same message as for level D, whose file does not exist.
    level("e.scn", {scfiRecord(1, 0, ""), w, scfiRecord(3, 0xFFFFFFF0u, "b.tag")}, {});
    database("SCENE { NAME \"A\" FILE \"Assets\\Levels\\a.scn\" } SCENE { NAME \"B\" FILE \"Assets\\Levels\\b.scn\" } "
             "SCENE { NAME \"C\" FILE \"Assets\\Levels\\c.scn\" } SCENE { NAME \"D\" FILE \"Assets\\Levels\\d.scn\" } "
             "SCENE { NAME \"E\" FILE \"Assets\\Levels\\e.scn\" }");
    qsceneShutdown();
    ASSERT_EQ(qsceneInitialize(nullptr), 1) << print.text();

    ASSERT_EQ(qsceneOpen("A"), 1);
    EXPECT_TRUE(print.has("qtwWorld: Failed to load scene tagging info\n")) << "no tag record";
    qsceneClose();
    // Level A printed the tagging message, which would make the check that B does not print it
    // fail.
    print.clear();
    ASSERT_EQ(qsceneOpen("B"), 1);
    EXPECT_FALSE(print.has("tagging info"));
    EXPECT_TRUE(print.has("qtwWorld: Failed to load scene point\n")) << "a panorama without its model";
    qsceneClose();
    // a world that does not load is named before its scene's fatal end
    EXPECT_EXIT(qsceneOpen("C"), ExitedWithCode(3),
                "world: \\(none\\): the scene names no world stream\n(.|\n)*Error loading:ASSETS.LEVELS.C.SCN");

    // The folder is in upper case because it comes from the stored scene path; the component's
    // name keeps the case it has in its record.
    EXPECT_EXIT(qsceneOpen("D"), ExitedWithCode(3), "Scene component file not found:ASSETS.LEVELS.gone.tag");
    EXPECT_EXIT(qsceneOpen("E"), ExitedWithCode(3), "Scene component file not found:ASSETS.LEVELS.b.tag")
        << "a size beyond the file";
}

TEST_F(QsceneTest, AWorldThatDoesNotLoadIsNamedBeforeItsScene)
{
    // The text is 22 bytes long and the record asks for 20, so the stream opens and it is the
    // reading that fails. The world of level G has no file at all and fails at the open.
    level("f.scn", {scfiRecord(1, 0, ""), scfiRecord(4, 20, "bad.bsp")}, {{"bad.bsp", "not a world at all, no"}});
    level("g.scn", {scfiRecord(1, 0, ""), scfiRecord(4, 64, "gone.bsp")}, {});
    database("SCENE { NAME \"F\" FILE \"Assets\\Levels\\f.scn\" } SCENE { NAME \"G\" FILE \"Assets\\Levels\\g.scn\" }");
    qsceneShutdown();
    ASSERT_EQ(qsceneInitialize(nullptr), 1) << print.text();
    // Two messages in a fixed order: first the world and its reason, then the scene's fatal error.
    // The middle of the pattern lets other lines stand between them.
    EXPECT_EXIT(qsceneOpen("F"), ExitedWithCode(3),
                "world: ASSETS.LEVELS.bad\\.bsp: the world stream cannot be read\n(.|\n)*"
                "Error loading:ASSETS.LEVELS.F.SCN");
    EXPECT_EXIT(qsceneOpen("G"), ExitedWithCode(3),
                "world: ASSETS.LEVELS.gone\\.bsp: the world stream cannot be opened\n(.|\n)*"
                "Error loading:ASSETS.LEVELS.G.SCN");
}

TEST_F(QsceneTest, ASceneFileMustHoldItsOwnChunk)
{
    // The last 20 bytes go after the file was built, so its headers still announce the full length
    // and the data ends too early.
    std::string cut = sceneFile({scfiRecord(1, 0, ""), scfiRecord(4, 0, "")});
    cut.resize(cut.size() - 20);
    engine.game->write("Assets/Levels/cut.scn", cut);
    // This file is whole, but its SCFI holds 36 zero bytes in place of a record made by
    // scfiRecord. The error then comes from stepping through the chunks, not from loading the
    // file.
    std::string odd = IffWriter().begin("SCEN").header("SCFI", 36).bytes(std::string(36, '\0')).end().data();
    engine.game->write("Assets/Levels/odd.scn", odd);
    database("SCENE { NAME \"Cut\" FILE \"Assets\\Levels\\cut.scn\" } SCENE { NAME \"Odd\" FILE \"Assets\\Levels\\odd.scn\" }");
    qsceneShutdown();
    // Succeeds in spite of both broken files, because scene files are not read until their scene
    // is opened.
    ASSERT_EQ(qsceneInitialize(nullptr), 1);
    EXPECT_EXIT(qsceneOpen("Cut"), ExitedWithCode(3), "QSCENE: Could not load ASSETS.LEVELS.CUT.SCN");
    EXPECT_EXIT(qsceneOpen("Odd"), ExitedWithCode(3), "Chunk out of sync");
}
}  // namespace
