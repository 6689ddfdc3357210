/*
 * Loads small model files built in memory, or written to a temporary directory, and checks what
 * the model layer makes of them: clumps, parts, materials, flags, objects, vertices and tagged
 * faces. A fixture starts the engine for each test; the tag tests extend it with a chunk loader,
 * and the plain maths tests do without. A test describes a model, has it turned into bytes, loads
 * it, drives it through its setters, updates or render callbacks, and then reads the library's own
 * clumps, frames and flags. World scale, centre, render flags and the current camera are globals
 * that the model code reads, so the order of assignments inside a test matters. Destroying a model
 * is part of the check too: counts of clumps and models must return to where they were.
 */
#include "Qge/Com/QglTw/qtwmodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwmdlgeom.h"
#include "Qge/Com/QglTw/qtwmdlload.h"
#include "Qge/Com/QglTw/qtwmdlobj.h"
#include "Qge/Com/QglTw/qtwmdlrender.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qtaginf.h"
#include "support/debugprint.h"
#include "support/modlwriter.h"
#include "support/qtwmdlengine.h"
#include "support/scenewriter.h"
#include "support/tempdir.h"
#include "tessel/world/tpworldobj.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twfreelist.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/maths/twframe.h"

namespace {
using ::testing::ExitedWithCode;

// Root 0x10 with children 0x20 and 0x30; 0x30 has a child 0x40.
const std::vector<ModlPart> kParts = {{0x10, -1}, {0x20, 0, 1, 0, 0}, {0x30, 0, 0, 2, 0}, {0x40, 2, 0, 0, 3}};

// Matches the free list's callback form, so the running total comes in through the untyped data
// pointer, which must point to an int.
void countOne(void*, void* data) { ++*static_cast<int*>(data); }

// Counts the clumps by walking the used blocks of the library's free list. The tests compare the
// figure from before a load with a later one, since clumps of other owners would be counted as
// well.
int clumpsAlive()
{
    int n = 0;
    TwFreeListForAllUsed(tpClumpGlobals()->clumpFreeList, countOne, &n);
    return n;
}

// Builds a model with 0 to 5 levels of detail, the limit set by the distance table. Each level
// gets the same four-part tree, so part counts can be compared across levels. The entry names
// belong to hashes that are in that tree, and the expected log lines contain the name given here.
ModlSpec spec(int lods, uint32_t flags = 0)
{
    ModlSpec s;
    s.name  = "Lodded";
    s.flags = flags;
    s.entryKey = 77;
    s.entries = {{"Hand", 0x20}, {"Wheel", 0x40}};
    // The third distance is 0 so that loading has to fill in a default there, while 60 and 170 are
    // real distances. The fifth belongs to a level that is one more than a model keeps.
    const float distances[5] = {0.0f, 60.0f, 0.0f, 170.0f, 200.0f};
    for (int i = 0; i < lods; i++)
        s.lods.push_back({distances[i], modlClump(kParts)});
    return s;
}

// One part with a 2 by 2 texture of four colours. The name Quad appears both in the material and
// in the clump, which is what ties the two together.
ModlSpec textured()
{
    ModlSpec s;
    s.name      = "Crate";
    s.materials = {modlMaterial("Quad", 2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF})};
    s.lods      = {{0.0f, modlClump({{0x10, -1}}, "Quad")}};
    return s;
}

// Shared by the model tests. It owns the running engine, the captured log and the bytes of the
// models loaded through it.
class QtwModelTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use the engine
    // without asking whether it started.
    void SetUp() override { ASSERT_TRUE(engine.start()); }
    QtwModel* load(const ModlSpec& s)
    {
        // The bytes are kept in the fixture and not in a temporary, so they last until the test
        // ends and not just until the load returns.
        files_.push_back(modlFile(s));
        return qtwTestLoadModel(files_.back());
    }
    // Declared first and therefore destroyed last: the log capture and the file bytes go while the
    // engine still exists.
    QtwMdlEngine           engine;
    DebugPrintCapture      print;
    std::vector<std::string> files_;
};

TEST_F(QtwModelTest, OneToFiveLevelsLoadAndEveryClumpGoesWithTheModel)
{
    // With n = 5 the fifth level is dropped with a message, and the level count, the living clumps
    // and the filled part tables all stop at four.
    for (int n = 1; n <= 5; n++) {
        print.clear();
        const int before = clumpsAlive();
        QtwModel* m      = load(spec(n));
        ASSERT_NE(m, nullptr) << n;
        EXPECT_EQ(m->definition->levelCount, n < 4 ? n : 4) << n;
        EXPECT_EQ(print.has("Ignoring extra LOD in Lodded\n"), n == 5) << n;
        EXPECT_TRUE(print.has("Loading model:Lodded\n"));
        EXPECT_TRUE(print.has("Num atomics:1 ( [F:2, V:4] )\n"));
        EXPECT_EQ(clumpsAlive() - before, n < 4 ? n : 4) << "each level's clump read";
        if (n >= 2) {
            EXPECT_EQ(m->lods[1].distance, 60.0f);
        }
        if (n >= 3) {
            EXPECT_EQ(m->lods[2].distance, 100.0f) << "a distance of 0 takes the level's default";
        }
        // Levels past the last one loaded must read as empty, with a part count of 0. For n = 2
        // the counts are 4, 4, 0, 0.
        for (int l = 0; l < 4; l++)
            EXPECT_EQ(m->lods[l].partCount, l < n ? 4u : 0u) << n << " level " << l;
        EXPECT_EQ(qtwModelDestroy(m), 1);
        EXPECT_EQ(clumpsAlive(), before) << "levels beyond the first go with the model too, " << n;
    }
    EXPECT_EQ(qtwModelsInUse(), 0u);

    // every level without a distance (0, or not a number) takes its own default
    ModlSpec bare = spec(4);
    // Level 1 gets a NaN, which compares unequal to everything, so a plain test against 0 would
    // let it through. It must end up as 50 like a missing distance.
    for (int l = 0; l < 4; l++)
        bare.lods[size_t(l)].distance = l == 1 ? std::nanf("") : 0.0f;
    QtwModel* m = load(bare);
    ASSERT_NE(m, nullptr);
    const float kDefaults[4] = {0.0f, 50.0f, 100.0f, 150.0f};
    for (int l = 0; l < 4; l++)
        EXPECT_EQ(m->lods[l].distance, kDefaults[l]) << l;
    EXPECT_EQ(m->tint, 0xFFFFFFFFu) << "white: no tint";
    qtwModelDestroy(m);
}

// Looks parts up by hash, converts offsets and points to engine space and finds entry names, all
// on one model with a single level.
TEST_F(QtwModelTest, PartsFollowTheFrameTreeAndEntriesTheDefinition)
{
    QtwModel* m = load(spec(1));
    ASSERT_NE(m, nullptr);
    // This has to be a fatal check: the hash array below has room for four, and the call that
    // fills it is given no size.
    ASSERT_EQ(qtwModelPartCount(m), 4u);
    uint32_t hashes[4];
    qtwModelGetPartHashes(m, hashes);
    // the library links a frame's children newest first: 0x30 before 0x20
    EXPECT_EQ(std::vector<uint32_t>(hashes, hashes + 4), (std::vector<uint32_t>{0x10, 0x30, 0x40, 0x20}))
        << "depth first along the frame links, the root first";
    QtwModelPartNode* root = qtwModelFindPart(m, 0x10);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->firstChild->hash, 0x20u) << "children in the reverse of the walk";
    EXPECT_EQ(root->firstChild->nextSibling->hash, 0x30u);
    // Part 0x40 was written with parent index 2, which is 0x30 in the order of kParts, although
    // 0x30 comes second in the loaded order.
    EXPECT_EQ(qtwModelPartParent(m, qtwModelFindPart(m, 0x40))->hash, 0x30u);
    EXPECT_EQ(qtwModelFindPart(m, 0x99), nullptr);
    EXPECT_TRUE(print.has("Part (0x99)not found in model:Lodded\n"));

    // Part 0x30 sits 2 up the library's y axis. At a scale of 2 that is 4 engine units, and the
    // flipped axis makes it -4.
    gQtwWorldScale = 2.0f;
    QVec3 offset;
    qtwModelPartOffset(m, qtwModelFindPart(m, 0x30), &offset);
    EXPECT_EQ(offset.y, -4.0f) << "engine y grows downwards, in engine units";

    // a point on a part comes into the library's units divided by the scale; at
    // 100, times the reciprocal would be a bit off for 10 and 15
    gQtwWorldScale      = 100.0f;
    gQtwWorldScaleRecip = 1.0f / gQtwWorldScale;
    const QVec3     point = {10, 15, -15};
    const TwMatrix* M     = TwFrameGetMatrix(root->frame);
    // Does by hand what the part conversion should do: turn the point by the root's matrix, add
    // the matrix position, then go over to engine space. The vector transform leaves the position
    // out, hence the separate sum.
    auto            world = [&](float x, float y, float z) {
        const TwV3d d = {x, y, z};
        TwV3d       v;
        TwV3dTransformVectors(&v, &d, 1, M);
        return qtwToEngine(TwV3d{v.x + M->pos.x, v.y + M->pos.y, v.z + M->pos.z});
    };
    const float s = gQtwWorldScale, r = gQtwWorldScaleRecip;
    // Going from engine to library units negates y and z as well as dividing by the scale.
    const QVec3 divided = world(point.x / s, -point.y / s, -point.z / s);
    const QVec3 timed   = world(point.x * r, -point.y * r, -point.z * r);
    // If dividing and multiplying by the reciprocal gave the same floats, the exact comparisons
    // below could not tell them apart. So the chosen numbers must differ on each axis before the
    // result counts.
    ASSERT_TRUE(divided.x != timed.x && divided.y != timed.y && divided.z != timed.z);
    QVec3 out;
    qtwModelPartToWorld(m, root, &point, &out, 0);
    EXPECT_EQ(out.x, divided.x);
    EXPECT_EQ(out.y, divided.y);
    EXPECT_EQ(out.z, divided.z);

    // Without a hash the key query answers with the key of the model as a whole, 77 from the spec.
    // The name lookup below behaves alike and returns the model's name for a null key, but null
    // for a hash that no entry has.
    EXPECT_EQ(qtwModelEntryKey(m, nullptr), 77u);
    const uint32_t key = 0x40;
    EXPECT_STREQ(qtwModelEntryLookup(m, &key), "Wheel");
    EXPECT_STREQ(qtwModelEntryLookup(m, nullptr), "Lodded");
    const uint32_t none = 5;
    EXPECT_EQ(qtwModelEntryLookup(m, &none), nullptr);
    qtwModelDestroy(m);
}

// Follows position, rotation and scale from the setters to the clump's world matrix. The setters
// take engine values, and the matrix is read after qtwModelUpdate has carried them over.
TEST_F(QtwModelTest, UpdatePlacesTheClumpFromEngineSpace)
{
    QtwModel* m = load(spec(1));
    ASSERT_NE(m, nullptr);
    gQtwWorldScale  = 2.0f;
    gQtwWorldCenter = TwV3d{1, 2, 3};
    const QVec3 p   = {10, 20, 30};
    qtwModelSetPosition(m, &p);
    // A quaternion holds the sine and cosine of half the angle; for a quarter turn both are the
    // square root of one half.
    const float s    = std::sqrt(0.5f);
    const QQuat turn = {0, s, 0, s};  // a quarter turn about engine y
    qtwModelSetRotation(m, &turn);
    qtwModelUpdate(m);
    const TwMatrix* ltm = TwFrameGetLTM(TpClumpGetFrame(m->clump));
    // Centre plus position over scale, with y and z flipped: 1 + 10 / 2 = 6, 2 - 20 / 2 = -8 and 3
    // - 30 / 2 = -12.
    EXPECT_FLOAT_EQ(ltm->pos.x, 6.0f);
    EXPECT_FLOAT_EQ(ltm->pos.y, -8.0f);
    EXPECT_FLOAT_EQ(ltm->pos.z, -12.0f);
    EXPECT_NEAR(ltm->right.z, 1.0f, 1e-6);
    // Bit 2 of the global parameter flags selects the mirrored matrix, in which right.z changes
    // its sign. It is cleared again below, or the later checks of the same model would see
    // mirrored rows.
    gQtwParamFlags |= 2;
    qtwModelUpdate(m);
    EXPECT_NEAR(TwFrameGetLTM(TpClumpGetFrame(m->clump))->right.z, -1.0f, 1e-6) << "mirrored";
    gQtwParamFlags &= ~2u;

    // the Tessel position in double precision: 0.1f + 7 / 3 rounds once
    gQtwWorldScale  = 3.0f;
    gQtwWorldCenter = TwV3d{0.1f, 2, 3};
    const QVec3 odd = {7, 0, 0};
    qtwModelSetPosition(m, &odd);
    qtwModelUpdate(m);
    // Rounding 7 / 3 to a float before adding 0.1f would land one float lower, at about 2.4333332,
    // so this exact comparison catches a sum done in single precision.
    EXPECT_EQ(TwFrameGetLTM(TpClumpGetFrame(m->clump))->pos.x, 2.433333396911621f);
    // Back to 2 so that the scale checks below do not run with the odd scale of the rounding case.
    gQtwWorldScale = 2.0f;

    struct ScaleCase {
        QVec3 scale;
        bool  scaled;
    };
    // Bit 0 of the model's flags says that a scale is in force. Being off by 0.000009 still counts
    // as unscaled, while 0.00001 on a single axis, up or down, counts as scaled. The last row goes
    // back to exactly 1 and must clear the bit that the row before it set.
    const ScaleCase kScales[] = {{{1, 1.000009f, 1}, false}, {{1, 1.00001f, 1}, true}, {{0.99999f, 1, 1}, true}, {{1, 1, 1}, false}};
    for (const ScaleCase& c : kScales) {
        qtwModelSetScale(m, &c.scale);
        EXPECT_EQ((m->flags & 1) != 0, c.scaled) << c.scale.x << " " << c.scale.y;
    }
    const QVec3 twice = {2, 2, 2};
    qtwModelSetScale(m, &twice);
    qtwModelUpdate(m);
    // The quarter turn set earlier is still in force, so the scale of 2 shows up in right.z, which
    // was 1 before.
    EXPECT_NEAR(TwFrameGetLTM(TpClumpGetFrame(m->clump))->right.z, 2.0f, 1e-5);
    qtwModelDestroy(m);
}

// Checks who owns what: an instance has its own clump and frames but shares the definition and its
// materials, which have to outlive the first of the two destroys.
TEST_F(QtwModelTest, MaterialsBindAndInstancesShareTheDefinitionUntilTheLastGoes)
{
    QtwModel* m = load(textured());
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(qtwModelMaterialCount(m), 1u);
    QtwMaterial*   mat  = qtwModelGetMaterial(m, 0);
    // Taken now because the last check searches by this hash after the material and its texture
    // have been let go.
    const uint32_t hash = qtwTextureGetNameHash(mat->passes[0]);
    EXPECT_EQ(mat->material, TpGeometryGetMaterial(m->definition->firstGeometry, 0)) << "bound to the clump's material";
    EXPECT_EQ(qtwModelFindMaterial(m, qtwTextureGetNameHash(mat->passes[0])), mat);
    // The link from atomic back to model is what render callbacks go by, since they are handed
    // nothing but the atomic.
    EXPECT_EQ(qtwMdlGetUserData(m->definition->firstAtomic), m);
    EXPECT_EQ(TpClumpGetWorld(m->clump), gQtwWorld);

    QtwModel* copy = qtwModelCreateInstance(m);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->clump, m->clump);
    EXPECT_EQ(copy->definition, m->definition);
    EXPECT_EQ(m->definition->refCount, 2u);
    EXPECT_EQ(mat->refCount, 2);
    EXPECT_EQ(copy->lods[0].parts[0].hash, 0x10u) << "the clone keeps the part hashes";
    // The part table of the copy must point into the cloned clump. Pointing at the frames of the
    // first model would leave it dangling once that model is destroyed.
    EXPECT_EQ(copy->lods[0].parts[0].frame, TpClumpGetFrame(copy->clump));
    EXPECT_EQ(TpClumpGetWorld(copy->clump), gQtwWorld);

    // The texture is read again after the first destroy, which works because the copy still holds
    // the definition. The count falls by one there, not to nothing.
    QtwTexture* const texture    = mat->passes[0];
    const int32_t     textureRefs = texture->refCount;
    // The model that was loaded goes first on purpose: the copy must not depend on its source
    // staying alive.
    EXPECT_EQ(qtwModelDestroy(m), 1);
    EXPECT_EQ(copy->definition->refCount, 1u) << "the first destroy only lowers the count";
    EXPECT_EQ(texture->refCount, textureRefs - 1) << "the loading reference goes with the last";
    EXPECT_EQ(qtwModelDestroy(copy), 1);
    EXPECT_EQ(qtwModelsInUse(), 0u);
    EXPECT_EQ(qtwmatFindByTextureHash(hash, 0), nullptr) << "no material is left";
}

// Follows a model that has a separate collision clump, with the drawn clump left out of the world
// at load. Drawing, collision and world membership are switched one at a time.
TEST_F(QtwModelTest, ACollisionClumpGoesIntoTheWorldWhereTheModelDoesNot)
{
    ModlSpec s      = spec(1, 0x80 | 0x04);  // a collision clump, not in the world
    s.collision     = modlClump({{0x10, -1}});
    QtwModel* m     = load(s);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->collisionClump, nullptr);
    EXPECT_EQ(TpClumpGetWorld(m->clump), nullptr);
    EXPECT_EQ(TpClumpGetWorld(m->collisionClump), gQtwWorld);
    EXPECT_EQ(qtwModelCollisionClump(m), m->collisionClump);
    // Reads the two interesting bits from the collision clump. The callback overwrites its result
    // for each atomic, so the last one visited counts; the clump here is built from a single part.
    auto drawBits = [&] {
        uint8_t flags = 0;
        TpClumpForAllAtomics(
            m->collisionClump,
            [](TpAtomic* at, void* d) { *static_cast<uint8_t*>(d) = at->object.object.flags; return at; }, &flags);
        return flags & (kTpAtomicRender | kTpAtomicCollisionTest);
    };
    EXPECT_EQ(drawBits(), kTpAtomicCollisionTest);
    qtwModelSetFlags(m, 0, 0x10);
    EXPECT_EQ(drawBits(), kTpAtomicCollisionTest) << "0x10 is no model flag";
    // Bits in the second argument of qtwModelSetFlags switch something off and bits in the third
    // switch it on again. In these tests 1 stands for visibility, 2 for being in the world, 4 for
    // drawing the collision clump and 8 for collision.
    qtwModelSetFlags(m, 0, 4);
    EXPECT_EQ(drawBits(), kTpAtomicRender | kTpAtomicCollisionTest) << "the collision clump drawn";
    qtwClumpMaskAtomicFlags(m->collisionClump, kTpAtomicCollisionTest, 0);
    qtwModelSetFlags(m, 4, 0);
    EXPECT_EQ(drawBits(), kTpAtomicCollisionTest) << "hidden again, still collidable";
    EXPECT_EQ(TpClumpGetWorld(m->collisionClump), gQtwWorld) << "and still in the world";

    qtwModelSetFlags(m, 2, 0);
    EXPECT_EQ(TpClumpGetWorld(m->collisionClump), nullptr);
    qtwModelSetFlags(m, 2, 0);  // already out: nothing changes
    // Clearing bit 2 adds both clumps, including the drawn one that the definition's 0x04 had kept
    // out of the world when the model was loaded.
    qtwModelSetFlags(m, 0, 2);
    EXPECT_EQ(TpClumpGetWorld(m->clump), gQtwWorld);
    EXPECT_EQ(TpClumpGetWorld(m->collisionClump), gQtwWorld);
    qtwModelDestroy(m);
    EXPECT_EQ(qtwModelsInUse(), 0u);
}

// With no collision clump, the collision bit lives on the model's own atomics, and bit 8 has to
// move it there. Visibility goes along in two places, bit 0x80 of the atomic and bit 0 of the
// definition.
TEST_F(QtwModelTest, FlagsWithoutACollisionClumpMoveTheAtomicsCollisionTest)
{
    QtwModel* m = load(spec(1));
    ASSERT_NE(m, nullptr);
    // Reads the flags anew on each call, so one lambda serves the checks before and after a
    // change.
    auto atomicFlags = [&] { return m->definition->firstAtomic->object.object.flags; };
    EXPECT_TRUE(atomicFlags() & kTpAtomicCollisionTest);
    qtwModelSetFlags(m, 8 | 1, 0);
    EXPECT_FALSE(atomicFlags() & kTpAtomicCollisionTest);
    EXPECT_FALSE(atomicFlags() & 0x80);
    EXPECT_EQ(m->definition->visibility & 1, 0u);
    qtwModelSetFlags(m, 0, 8 | 1);
    EXPECT_TRUE(atomicFlags() & kTpAtomicCollisionTest);
    EXPECT_TRUE(atomicFlags() & 0x80);
    EXPECT_EQ(m->definition->visibility & 1, 1u);
    qtwModelDestroy(m);
}

// Asking for an instance of a skinned model means reading its file a second time. That fails for a
// model loaded from memory, and gives a separate definition for one loaded from disk.
TEST_F(QtwModelTest, SkinnedModelsFromAChunkAreNotInstancedAndLoadedOnesAreReread)
{
    QtwModel* m = load(spec(1, 0x02));  // skinned
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(qtwModelCreateInstance(m), nullptr) << "no file to read again";
    EXPECT_TRUE(print.has("qtwModelCreateInstance: Not instancing skinned model - ReLoading\n"));
    EXPECT_TRUE(print.has("QGLMODEL: No file to reload model:Lodded\n"));
    qtwModelDestroy(m);

    // The directory has to exist until the instance has been made, since that call opens the same
    // path again.
    TempDir           dir;
    const std::string path = dir.file("skin.qmd");
    // Two levels, so that the count checked on the second model shows that the whole file was read
    // again.
    const std::string file = modlFile(spec(2, 0x02));
    FILE*             f    = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    QtwModel* loaded = qtwModelLoadFromFile(path.c_str());
    ASSERT_NE(loaded, nullptr);
    // The path stored in the definition is what makes the later reread possible.
    EXPECT_STREQ(loaded->definition->fileName, path.c_str());
    QtwModel* again = qtwModelCreateInstance(loaded);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->definition, loaded->definition) << "a fresh load, not a copy";
    EXPECT_EQ(again->definition->levelCount, 2);
    // The two models share no definition, so neither destroy depends on the other and their order
    // is free.
    qtwModelDestroy(again);
    qtwModelDestroy(loaded);
    EXPECT_EQ(qtwModelsInUse(), 0u);
}

TEST_F(QtwModelTest, ABlockShorterThanItsLengthWordIsRefused)
{
    // The same bytes are loaded intact first, so the refusal afterwards can come only from the
    // changed length word.
    std::string file = modlFile(spec(1));
    EXPECT_NE(qtwModelLoadFromBuffer(file.data(), uint32_t(file.size())), nullptr);
    const uint32_t longer = uint32_t(file.size());  // 8 more than the data after the header
    // The length is stored right after the four letters of the chunk name, and is copied bytewise
    // because a string's data has no promised alignment for a 32-bit word.
    std::memcpy(&file[4], &longer, 4);
    print.clear();
    EXPECT_EQ(qtwModelLoadFromBuffer(file.data(), uint32_t(file.size())), nullptr);
    EXPECT_TRUE(print.has("QGLMODEL: MODL of")) << print.text();
}

// Broken input falls into two kinds: a damaged model stops the program with exit code 3 and a
// message, while a well-formed one without any level is merely refused with a null result.
// EXPECT_EXIT runs its statement in a child process, so the cases can follow one another here.
TEST_F(QtwModelTest, MalformedModelsEndTheProgram)
{
    ModlSpec noClump = spec(1);
    // Sixteen letters x are no clump, yet the definition before them is sound, so the message can
    // still give the model's name and the level.
    noClump.lods[0].clump = std::string(16, 'x');
    // The four zero bytes are a length of 0. They are appended as a counted string because a
    // literal would end at its first zero.
    const std::string noDef = "MODL" + std::string(4, '\0');
    const std::string notModl = "FORM" + std::string(4, '\0');
    // Each pattern is matched against the child's error output. The (.|\n)* in the middle one
    // allows other lines between the detailed message and the general one.
    struct Bad {
        std::string bytes;
        const char* message;
    } kCases[] = {
        {noDef, "Missing model def block"},
        {modlFile(noClump), "model: \"Lodded\": the clump of its level of detail 0 cannot be read\n(.|\n)*"
                            "Clump failed to load"},
        {notModl, "Not a MODL"},
    };
    for (const Bad& b : kCases)
        EXPECT_EXIT(qtwModelLoadFromBuffer(b.bytes.data(), uint32_t(b.bytes.size())), ExitedWithCode(3), b.message) << b.message;
    // from a file, the file is named too
    TempDir           dir;
    const std::string path = dir.write("bike.qmd", modlFile(noClump));
    EXPECT_EXIT(qtwModelLoadFromFile(path.c_str()), ExitedWithCode(3),
                "model: \"Lodded\" in " + path + ": the clump of its level of detail 0 cannot be read\n(.|\n)*"
                "Clump failed to load");
    // no level of detail at all: nothing to place, refused without an end
    ModlSpec empty = spec(0);
    EXPECT_EQ(load(empty), nullptr);
    EXPECT_TRUE(print.has("QGLMODEL: No level of detail in model:Lodded\n"));
    EXPECT_EQ(qtwModelsInUse(), 0u);
}

// Turns models into objects. More than one part gives a skeleton and the skinned operations, a
// single part the simple ones. The object takes the model over: freeing the object is the only
// release in this test, and no model may be left at the end.
TEST_F(QtwModelTest, ObjectsGetSkeletonsSortedAndUniqueWhenTheyHaveParts)
{
    std::vector<ModlPart> many = {{0x900, -1}};
    // Gives 19 different hashes out of order, starting 920, 839, 758, all between 1 and 1000. The
    // root's 0x900 lies above them, so 20 distinct values have to be sorted.
    for (uint32_t i = 1; i < 20; i++)
        many.push_back({(i * 7919u) % 1000u + 1u, 0});
    ModlSpec s;
    s.lods      = {{0.0f, modlClump(many)}};
    QObj* object = qtwmatCreateObject(load(s));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(qobjGetOps(object), &gQtwSkinnedObjOps);
    QtwSkeleton* sk = qobjGetSkeleton(object);
    ASSERT_NE(sk, nullptr);
    ASSERT_EQ(sk->count, 20u);
    // Strictly smaller, so this proves the hashes unique as well as sorted.
    for (uint32_t i = 1; i < 20; i++)
        EXPECT_LT(sk->nodes[i - 1].hash, sk->nodes[i].hash) << i;
    QtwModel* model = static_cast<QtwModel*>(qobjGetModel(object));
    EXPECT_EQ(model->flags & 2, 2u) << "parts matched";
    EXPECT_EQ(model->definition->visibility & 1, 0u) << "hidden until posed";
    EXPECT_EQ(model->definition->firstAtomic->object.object.flags & 0x80, 0) << "its atomics too";
    EXPECT_EQ(qtwModelGetUserValue(model), object);

    // an override turns its part's frame on the next update
    const float       r    = std::sqrt(0.5f);
    // A quarter turn about z, which swings the part's right axis onto y.
    const QQuat       turn = {0, 0, r, r};
    QtwSkeletonNode*  node = qtwmatFindSkeletonNode(sk, many[3].hash);
    ASSERT_NE(node, nullptr);
    qtwmatSetNodeRotation(node, &turn);
    // Setting a rotation also marks the node as overridden. The offset below is written straight
    // into the node, after that mark is in place.
    EXPECT_EQ(node->flags, 1u);
    node->offset = QVec3{2, 4, 6};  // engine units, from the part's own place
    qtwmatUpdate(object);
    const QtwModelPartNode* part       = qtwmatFindNode(object, many[3].hash);
    const TwMatrix*         partMatrix = TwFrameGetMatrix(part->frame);
    // Only the size is compared, so the check holds for either sense of the quarter turn.
    EXPECT_NEAR(std::fabs(partMatrix->right.y), 1.0f, 1e-6);
    const float sc = gQtwWorldScale;
    // The offset is added to the part's own place after division by the scale, with y and z
    // negated on the way, so 2, 4, 6 becomes +2, -4, -6 over the scale.
    EXPECT_FLOAT_EQ(partMatrix->pos.x, part->localPosition.x + 2 / sc);
    EXPECT_FLOAT_EQ(partMatrix->pos.y, part->localPosition.y - 4 / sc);
    EXPECT_FLOAT_EQ(partMatrix->pos.z, part->localPosition.z - 6 / sc);
    EXPECT_EQ(qobjFree(object), 1);

    // repeated hashes: one node each, the rest 0xFFFFFFFF, both parts on the first
    ModlSpec twin;
    twin.lods = {{0.0f, modlClump({{5, -1}, {5, 0}, {3, 0}})}};
    QObj* o2  = qtwmatCreateObject(load(twin));
    QtwSkeleton* s2 = qobjGetSkeleton(o2);
    // The skeleton keeps one slot per part even when hashes repeat. The unused slot holds the
    // largest 32-bit value, so it sorts to the end, behind the real nodes 3 and 5.
    ASSERT_EQ(s2->count, 3u);
    EXPECT_EQ(s2->nodes[0].hash, 3u);
    EXPECT_EQ(s2->nodes[1].hash, 5u);
    EXPECT_EQ(s2->nodes[2].hash, 0xFFFFFFFFu);
    QtwModel* m2 = static_cast<QtwModel*>(qobjGetModel(o2));
    // parts along the frame links: 5, then the children newest first, 3 and 5
    EXPECT_EQ(m2->lods[0].parts[0].skeletonNode, &s2->nodes[1]);
    EXPECT_EQ(m2->lods[0].parts[1].skeletonNode, &s2->nodes[0]);
    EXPECT_EQ(m2->lods[0].parts[2].skeletonNode, &s2->nodes[1]);
    qobjSetVisible(o2, 1);
    EXPECT_EQ(m2->definition->visibility & 1, 0u) << "shown, yet hidden until posed";
    qobjFree(o2);

    // The smallest model that still gets a skeleton; the single part below is the other side of
    // that limit.
    ModlSpec pair;
    pair.lods = {{0.0f, modlClump({{7, -1}, {8, 0}})}};
    QObj* o4  = qtwmatCreateObject(load(pair));
    EXPECT_EQ(qobjGetOps(o4), &gQtwSkinnedObjOps) << "two parts are more than one";
    qobjFree(o4);

    ModlSpec one;
    one.lods = {{0.0f, modlClump({{0x10, -1}})}};
    QObj* o3 = qtwmatCreateObject(load(one));
    EXPECT_EQ(qobjGetOps(o3), &gQtwSimpleObjOps);
    EXPECT_EQ(qobjGetSkeleton(o3), nullptr);
    QtwModel* simple = static_cast<QtwModel*>(qobjGetModel(o3));
    EXPECT_EQ(simple->definition->visibility & 1, 1u);
    // shown moves the model in and out of the world and leaves its visibility alone
    qobjSetVisible(o3, 0);
    EXPECT_EQ(TpClumpGetWorld(simple->clump), nullptr);
    EXPECT_EQ(simple->definition->visibility & 1, 1u);
    qobjSetVisible(o3, 1);
    EXPECT_EQ(TpClumpGetWorld(simple->clump), gQtwWorld);

    // the object's own setter and the object pass move the model
    const QVec3 at = {1, 2, 3};
    qobjSetPosition(o3, &at);
    // Setting the position on the object alone is not enough for the check: the pass over the
    // objects carries it into the clump's frame, which is read next.
    ASSERT_EQ(qobjUpdateAll(nullptr), 1);
    const TwV3d placed = TwFrameGetMatrix(TpClumpGetFrame(static_cast<QtwModel*>(qobjGetModel(o3))->clump))->pos;
    EXPECT_FLOAT_EQ(placed.x, gQtwWorldCenter.x + 1.0f / gQtwWorldScale);
    EXPECT_FLOAT_EQ(placed.y, gQtwWorldCenter.y - 2.0f / gQtwWorldScale);
    EXPECT_FLOAT_EQ(placed.z, gQtwWorldCenter.z - 3.0f / gQtwWorldScale);
    qobjFree(o3);
    EXPECT_EQ(qtwModelsInUse(), 0u);
}

// Vertex numbers start at 1, so number 1 is element 0 of the library's array. Reads and writes
// convert between engine and library units, and bit 4 of the model's flags shows the lock.
TEST_F(QtwModelTest, VerticesAreNumberedFromOneInEngineUnits)
{
    QtwModel* m = load(spec(1));
    ASSERT_NE(m, nullptr);
    // Success is returned even though nothing was locked, so the return value alone does not tell
    // a caller that the geometry is open.
    EXPECT_EQ(qtwModelLockGeometry(m, 0), 1);
    EXPECT_EQ(m->flags & 4, 0u) << "flags without bit 0 lock nothing";
    ASSERT_EQ(qtwModelLockGeometry(m, 1), 1);
    EXPECT_EQ(m->flags & 4, 4u);
    EXPECT_EQ(qtwModelNextIndex(1), 2u);
    gQtwWorldScale = 2.0f;
    QVec3 v;
    // At scale 2 with y flipped, (-1, 1, 0) comes out as x = -2 and y = -2.
    qtwModelGetVertex(m, 1, &v);  // the first vertex: (-1, 1, 0)
    EXPECT_EQ(v.x, -2.0f);
    EXPECT_EQ(v.y, -2.0f);
    const QVec3 moved = {4, 6, -8};
    // Number 2 is raw[1]. Divided by 2 and with y and z negated, (4, 6, -8) is stored as (2, -3,
    // 4), and reading it back gives the first numbers again.
    qtwModelSetVertex(m, 2, &moved);
    const TwV3d* raw = TpMorphTargetGetVertices(TpGeometryGetMorphTarget(m->definition->firstGeometry, 0));
    EXPECT_EQ(raw[1].x, 2.0f);
    EXPECT_EQ(raw[1].y, -3.0f);
    EXPECT_EQ(raw[1].z, 4.0f);
    qtwModelGetVertex(m, 2, &v);  // and back
    EXPECT_EQ(v.x, 4.0f);
    EXPECT_EQ(v.y, 6.0f);
    EXPECT_EQ(v.z, -8.0f);
    EXPECT_EQ(qtwModelUnlockGeometry(m), 1);
    EXPECT_EQ(m->flags & 4, 0u);
    // 0 is the number just before the first vertex and ends the program instead of reading ahead
    // of the array.
    EXPECT_EXIT(qtwModelGetVertex(m, 0, &v), ExitedWithCode(3), "Vertex out of range");
    qtwModelDestroy(m);
}

// A tree split on y at 0: the first leaf's face lies in the plane y = -0.5,
// the second's in y = 0, both with corners (0, y, 0), (0, y, 10), (10, y, 0)
// and only their first edge (along z) tagged.
std::string tagTree(uint8_t rootFlags = 4)
{
    // Strings are named by their byte offset: LEFT at 0, LE at 5, RIGHT at 8, RE at 14. The length
    // of 17 is given because the zeros inside would otherwise cut the pool short.
    const std::string pool("LEFT\0LE\0RIGHT\0RE\0", 17);
    auto face = [](float y, uint32_t name, uint32_t edge) {
        TagFaceW f{};
        // Three corners and then the normal, which points up the y axis.
        const float rows[12] = {0, y, 0, 0, y, 10, 10, y, 0, 0, 1, 0};
        std::memcpy(f.rows, rows, sizeof rows);
        for (uint32_t& s : f.strings)
            s = 0xFFFFFFFFu;
        // Slot 0 names the face and slot 1 its first edge. The other slots keep 0xFFFFFFFF, which
        // stands for no string.
        f.strings[0] = name;
        f.strings[1] = edge;
        return f;
    };
    // Flag 4 splits on y and flag 1 marks a leaf. The leaves follow in the order of the root's
    // children, each listing one face by its index.
    TagNodeW root{rootFlags, {0, 0, 0, 0, 0, 0, 0}, {}};
    TagNodeW first{1, {}, {0}};
    TagNodeW second{1, {}, {1}};
    return tagbChunk(2, pool, {face(-0.5f, 0, 5), face(0.0f, 8, 14)}, {root, first, second});
}

// Adds tagged geometry to the model fixture. The tag store is set up and its loader registered for
// TAGB chunks, so that processing a chunk fills the tree which the searches walk.
class QtwTagSearchTest : public QtwModelTest {
protected:
    void SetUp() override
    {
        QtwModelTest::SetUp();
        ASSERT_TRUE(qtaginfInitialize());
        qiffSetupCallback(qiffId("TAGB"), qtaginfLoad, 0);
    }
    // Loads the standard tree with the given root flags. Tests call it repeatedly, and each must
    // fetch the root again afterwards, because loading puts a new tree in place.
    void tree(uint8_t rootFlags = 4)
    {
        bytes_ = tagTree(rootFlags);
        ASSERT_EQ(qtwTestProcessIff(bytes_), 1);
    }
    std::string bytes_;
};

TEST_F(QtwTagSearchTest, TheFaceSearchAndTheEdgeQueryTakeTheirChildrenByTheirOwnRules)
{
    tree();
    const QTagNode* root = qtaginfGetRoot();
    ASSERT_NE(root, nullptr);
    // The two searches choose children differently on a y split: the face search sends y above 0
    // to the first child and the rest to the second, whereas the edge query sends y below 0 to the
    // first.
    const QVec3 on = {1, 0, 1}, below = {0.2f, -0.5f, 5}, above = {1, 0.5f, 1};
    EXPECT_EQ(qtwModelFindNode(&on), root->right) << "on the split: the second child";
    EXPECT_EQ(qtwModelFindNode(&below), root->right) << "y below the split still goes second";
    EXPECT_EQ(qtwModelFindNode(&above), root->left);

    // the point goes back along the normal by its unsigned distance: from above
    // the face that lands on it, from behind the face as far again behind
    const QVec3       over = {0.2f, 0.5f, 5}, onFace = {0.2f, 0.0f, 5};
    // From y = 0.5 the search goes to the first leaf, whose face lies at -0.5. The distance is
    // exactly 1, which a limit of 1 still admits and 0.9 does not.
    const QtwFaceHit* hit  = qtwModelFindTriangle(&over, 1.0f);
    ASSERT_NE(hit, nullptr);
    EXPECT_STREQ(hit->tag, "LEFT");
    EXPECT_EQ(hit->corners[1].z, 10.0f);
    EXPECT_EQ(qtwModelFindTriangle(&over, 0.9f), nullptr) << "farther than allowed";
    // A limit of 0 is enough for a point lying in the plane itself.
    hit = qtwModelFindTriangle(&onFace, 0.0f);
    ASSERT_NE(hit, nullptr);
    EXPECT_STREQ(hit->tag, "RIGHT");
    EXPECT_EQ(qtwModelFindTriangle(&below, 1.0f), nullptr) << "half a unit behind the face: projected a unit behind it";

    // The point is 0.2 from the edge LE, within the radius of 0.4. The split is 0.5 away, farther
    // than the radius, so the other child is left alone.
    const QtwEdgeList* edges = qtwModelQuery(&below, 0.4f);
    ASSERT_NE(edges, nullptr);
    ASSERT_EQ(edges->count, 1);
    EXPECT_STREQ(edges->entries[0].tag, "LE") << "the edge query goes to the first child";
    EXPECT_EQ(edges->entries[0].kind, 2u);

    // The split is 0.1 away. LE is about 0.45 from the point and RE about 0.22, both under the
    // radius of 0.5.
    const QVec3 both = {0.2f, -0.1f, 5};
    edges            = qtwModelQuery(&both, 0.5f);
    ASSERT_NE(edges, nullptr);
    EXPECT_EQ(edges->count, 2) << "within the radius of the split: both children";

    // LE runs at x = 0, exactly 2 from the first point and 1.99 from the second. The radius also
    // reaches over the split, but RE is about 2.05 from either point and stays out of the list.
    const QVec3 at = {2, -0.5f, 5}, inside = {1.99f, -0.5f, 5};
    EXPECT_EQ(qtwModelQuery(&at, 2.0f), nullptr) << "an edge exactly at the radius is not listed";
    edges = qtwModelQuery(&inside, 2.0f);
    ASSERT_NE(edges, nullptr);
    EXPECT_EQ(edges->count, 1);
}

TEST_F(QtwTagSearchTest, AnInvalidNodeStopsTheSearches)
{
    // With flags 0 the root is neither a leaf nor a split. The limits of 100 below are generous,
    // so distance cannot be the reason for the null results.
    tree(0);
    const QVec3 p = {1, 0, 1};
    EXPECT_EQ(qtwModelFindNode(&p), nullptr);
    EXPECT_EQ(qtwModelFindTriangle(&p, 100.0f), nullptr);
    EXPECT_EQ(qtwModelQuery(&p, 100.0f), nullptr);
}

// Needs no engine, as the function works on its arguments alone. One outside point lies across the
// edge at x = 0, the other beyond the slanted edge where x + z = 10.
TEST(QtwModelPointInTriangle, InsideWhenEveryEdgeAgreesWithTheNormal)
{
    const QVec3 a = {0, 0, 0}, b = {0, 0, 10}, c = {10, 0, 0}, n = {0, 1, 0};
    const QVec3 in = {1, 0, 1}, out = {-1, 0, 1}, far = {20, 0, 20};
    EXPECT_EQ(qtwModelPointInTriangle(&a, &b, &c, &n, &in), 1);
    EXPECT_EQ(qtwModelPointInTriangle(&a, &b, &c, &n, &out), 0);
    EXPECT_EQ(qtwModelPointInTriangle(&a, &b, &c, &n, &far), 0);
}

// What the loaded callback sees while a tinted or billboarded atomic draws.
uint32_t gSeenColour;
// The render word in force during the draw. It has to be noted then, because the billboard
// callback puts the old word back before it returns.
uint32_t gSeenWord;
// Takes the place of the definition's own draw callback and notes the state instead of drawing. A
// plain function has nowhere to keep results, hence the globals; the model is found through the
// atomic.
TpAtomic* spyDraw(TpAtomic* atomic)
{
    QtwModel* m = qtwMdlGetUserData(atomic);
    std::memcpy(&gSeenColour, &TpGeometryGetMaterial(m->definition->firstGeometry, 0)->color, 4);
    gSeenWord = gQtwRenderFlags;
    return atomic;
}

TEST_F(QtwModelTest, TintAndBillboardCallbacksDrawWithTheTintAndPutWhiteBack)
{
    QtwModel* m = load(spec(1));
    ASSERT_NE(m, nullptr);
    // The tint and billboard callbacks set up their state and then call this one, so the spy sees
    // exactly what a real draw would.
    m->definition->loadedRender = spyDraw;
    qtwModelSetDrawColor(m, 0xFF00FF00u);
    TpAtomic* atomic = m->definition->firstAtomic;
    // Setting a draw colour is what puts the tinting callback on the atomic.
    EXPECT_EQ(atomic->renderCallBack, qtwModelRenderCallback);
    atomic->renderCallBack(atomic);
    EXPECT_EQ(gSeenColour, 0xFF00FF00u);
    uint32_t after;
    std::memcpy(&after, &TpGeometryGetMaterial(m->definition->firstGeometry, 0)->color, 4);
    EXPECT_EQ(after, 0xFFFFFFFFu);
    // Without this geometry flag the library would leave the material colour out of the shading
    // and the tint would not show.
    EXPECT_TRUE(TpGeometryGetFlags(m->definition->firstGeometry) & kTpGeometryModulateMaterialColor);

    gQtwRenderFlags = 0x6502;
    qtwModelRenderBillboard(atomic);
    // The mask removes the high byte and bits 0x22, which leaves 0 of 0x6502, so the word seen is
    // 0x2222.
    EXPECT_EQ(gSeenWord, (0x6502u & ~0xFF22u) + 0x2222u) << "blending one and one, clamped";
    EXPECT_EQ(gSeenColour, 0xFF00FF00u);
    EXPECT_EQ(gQtwRenderFlags, 0x6502u) << "the state popped";
    qtwModelDestroy(m);
}

// A camera looking along x is a quarter turn (0x4000) round: the billboard
// turns the same quarter, 360 / 65536 degrees a step.
TEST_F(QtwModelTest, ABillboardTurnsToFaceTheWayTheCameraLooks)
{
    ASSERT_EQ(qmathInitialize(), 1);
    QtwModel* m = load(spec(1));
    ASSERT_NE(m, nullptr);
    m->definition->loadedRender = spyDraw;
    TwCamera* camera = TwCameraCreate();
    ASSERT_NE(camera, nullptr);
    TwCameraSetFrame(camera, TwFrameCreate());
    // Written straight into the camera's world matrix; the at row is the direction in which the
    // camera looks.
    TwFrameGetLTM(TwCameraGetFrame(camera))->at = TwV3d{1, 0, 0};
    // The current camera is global to the engine, so it is kept here and put back before the test
    // ends.
    void* saved                 = TwEngineInstance->curCamera;
    TwEngineInstance->curCamera = camera;
    TpAtomic*   atomic          = m->definition->firstAtomic;
    TwMatrix*   ltm             = TwFrameGetLTM(TpAtomicGetFrame(atomic));
    // The billboard rebuilds the axes of this matrix in place, and the position has to come
    // through unchanged.
    ltm->pos                    = TwV3d{3, 4, 5};
    qtwModelRenderBillboard(atomic);
    EXPECT_NEAR(std::fabs(ltm->at.x), 1.0f, 1e-5);
    EXPECT_NEAR(ltm->at.z, 0.0f, 1e-5) << "exactly a quarter turn";
    EXPECT_NEAR(ltm->up.y, 1.0f, 1e-6);
    EXPECT_EQ(ltm->pos.x, 3.0f);
    EXPECT_EQ(ltm->pos.z, 5.0f);
    TwEngineInstance->curCamera = saved;
    qtwModelDestroy(m);
    qmathShutdown();
}

// An atomic just created has no geometry. Drawing it must report success and leave the camera's
// far distance at the 1234 set here, a value unlike the 300 of a sky.
TEST_F(QtwModelTest, ASkyAtomicWithoutGeometryLeavesTheFarClip)
{
    TwCamera* camera = TwCameraCreate();
    ASSERT_NE(camera, nullptr);
    TwCameraSetFrame(camera, TwFrameCreate());
    TwCameraSetFarClipPlane(camera, 1234.0f);
    void* saved                 = TwEngineInstance->curCamera;
    TwEngineInstance->curCamera = camera;
    TpAtomic* bare              = TpAtomicCreate();
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(qtwModelRenderAtomic(bare), 1);
    EXPECT_EQ(TwCameraGetFarClipPlane(camera), 1234.0f);
    TwEngineInstance->curCamera = saved;
    TpAtomicDestroy(bare);
}

// The sky's word keeps only bits outside 0x2, 0x8, 0x20 and the high byte of
// the current word and adds 0x1220; it is set while the far clip is 300.
TEST_F(QtwModelTest, TheSkyDrawsWithItsOwnWordUnderAFarClipOf300)
{
    QtwModel* sky = load(spec(1, 0x10 | 0x01));
    ASSERT_NE(sky, nullptr);
    // Static, because the hook is a plain function pointer: a lambda can be turned into one only
    // if it captures nothing, and statics need no capture.
    static TwCamera* camera;
    static uint32_t  seenWord;
    static float     seenFar;
    camera = TwCameraCreate();
    ASSERT_NE(camera, nullptr);
    TwCameraSetFrame(camera, TwFrameCreate());
    TwCameraSetFarClipPlane(camera, 1234.0f);
    void* saved                 = TwEngineInstance->curCamera;
    TwEngineInstance->curCamera = camera;
    // The whole set of hooks is copied and restored after the draw, so the replacement lasts for
    // this one call.
    const QglRenderStateHooks hooks = gQglRenderStateHooks;
    // Reads the far clip at the moment the word is set, which shows that the distance was changed
    // first.
    gQglRenderStateHooks.setRenderState = [](uint32_t word, TwRaster*) {
        seenWord = word;
        seenFar  = TwCameraGetFarClipPlane(camera);
        return 1;
    };
    gQtwRenderFlags = 0xFF;
    EXPECT_EQ(qtwModelRenderAtomic(sky->definition->firstAtomic), 1);
    gQglRenderStateHooks = hooks;
    // The mask turns 0xFF into 0xD5, and adding 0x1220 gives 0x12F5.
    EXPECT_EQ(seenWord, (0xFFu & ~0xFF2Au) + 0x1220u);
    EXPECT_EQ(seenFar, 300.0f);
    EXPECT_EQ(TwCameraGetFarClipPlane(camera), 1234.0f) << "and put back";
    TwEngineInstance->curCamera = saved;
    qtwModelDestroy(sky);
}

TEST_F(QtwModelTest, ACustomRenderModelIsListedOnceAndLeavesWithItsDestroy)
{
    QtwModel* sky = load(spec(1, 0x10 | 0x01));  // the custom render list
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(qtwModelRenderRegistered(), sky);
    EXPECT_EQ(TpClumpGetWorld(sky->clump), nullptr) << "drawn by its own list, not the world";
    EXPECT_EQ(gQtwUpdateLists[1].count, 1u);
    qtwModelDestroy(sky);
    // Destroying must take the model off the list, or the next pass over it would follow a pointer
    // to freed memory.
    EXPECT_EQ(qtwModelRenderRegistered(), nullptr);
    EXPECT_EQ(gQtwUpdateLists[1].count, 0u);
}
}  // namespace

namespace {
// Each row is a basis vector turned by q' = (x, -y, -z, w): v + 2w(u x v) + 2u x (u x v).
TEST(QtwModelRotation, RowsAreTheAxesTurnedByTheFlippedQuaternion)
{
    // unit length: a is 2 / L of the length before normalising
    const QQuat kCases[] = {{0.1f, 0.3f, 0.5f, 0.80622577f}, {-0.5f, 0.5f, -0.5f, 0.5f}, {0.7f, -0.1f, 0.1f, -0.7f}};
    for (const QQuat& q : kCases) {
        // The expected rows are worked out in double precision from a normalised copy, so their
        // own rounding stays far below the tolerance of 1e-6.
        const double n = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
        const double u[3] = {q.x / n, -q.y / n, -q.z / n}, w = q.w / n;
        double       want[3][3];
        for (int r = 0; r < 3; r++) {
            double v[3] = {0, 0, 0};
            v[r]        = 1;
            // c1 is the axis part crossed with the basis vector and c2 the axis part crossed with
            // c1. For the second quaternion and the x axis they are (0, 0.5, 0.5) and (-0.5, 0.25,
            // -0.25), which turns x into (0, 1, 0).
            const double c1[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            const double c2[3] = {u[1] * c1[2] - u[2] * c1[1], u[2] * c1[0] - u[0] * c1[2], u[0] * c1[1] - u[1] * c1[0]};
            for (int k = 0; k < 3; k++)
                want[r][k] = v[k] + 2 * w * c1[k] + 2 * c2[k];
        }
        TwMatrix m{}, mirrored{};
        qtwQuatToMatrix(&q, &m);
        qtwQuatToMatrixMirrored(&q, &mirrored);
        const TwV3d* rows[3]  = {&m.right, &m.up, &m.at};
        const TwV3d* mrows[3] = {&mirrored.right, &mirrored.up, &mirrored.at};
        // the mirrored matrix flips right.y, right.z, up.x and at.x
        const int flip[3][3] = {{1, -1, -1}, {-1, 1, 1}, {-1, 1, 1}};
        for (int r = 0; r < 3; r++) {
            const float got[3]  = {rows[r]->x, rows[r]->y, rows[r]->z};
            const float mgot[3] = {mrows[r]->x, mrows[r]->y, mrows[r]->z};
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(got[k], want[r][k], 1e-6) << r << k;
                EXPECT_NEAR(mgot[k], flip[r][k] * want[r][k], 1e-6) << r << k;
            }
        }
    }
}
}  // namespace

namespace {
// A definition's low byte of 0x40 or more (no collision, or a collision
// clump) leaves the atomics out of collision tests; flags as the file stores them.
// Names fill their 16 bytes; the sixteenth is forced to 0.
TEST_F(QtwModelTest, SixteenByteNamesKeepFifteenAndTheDumpNamesTheGeometryFlags)
{
    ModlSpec s = spec(1);
    s.name     = "SixteenCharsName";
    s.entries  = {{"EntryNameIs16Chr", 0x99}};
    print.clear();
    QtwModel* m = load(s);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(print.has("Loading model:SixteenCharsNam\n")) << print.text();
    // No part of the tree has this hash, so the lookup must go through the definition's entries
    // and not the parts.
    const uint32_t key = 0x99;
    ASSERT_NE(qtwModelEntryLookup(m, &key), nullptr);
    EXPECT_STREQ(qtwModelEntryLookup(m, &key), "EntryNameIs16Ch");
    EXPECT_TRUE(print.has("Flags (Atomic0): tpGEOMETRYPRELIT\n")) << "the writer's pre-lit square";
    qtwModelDestroy(m);
}

TEST_F(QtwModelTest, TheDefinitionsLowByteSetsCollisionTests)
{
    // 0x29 is the largest low byte here that still collides. 0x100 shows that bits above the low
    // byte do not count, since its low byte is 0.
    const struct {
        uint32_t flags;
        bool     collides;
    } kCases[] = {{0x00, true}, {0x29, true}, {0x40, false}, {0x100, true}};
    for (const auto& c : kCases) {
        QtwModel* m = load(spec(1, c.flags));
        ASSERT_NE(m, nullptr) << c.flags;
        EXPECT_EQ((m->definition->firstAtomic->object.object.flags & kTpAtomicCollisionTest) != 0, c.collides)
            << c.flags;
        // an instance turns collision on unless the definition says none (0x40)
        QtwModel* copy   = qtwModelCreateInstance(m);
        uint8_t   copied = 0;
        TpClumpForAllAtomics(
            copy->clump, [](TpAtomic* at, void* d) { *static_cast<uint8_t*>(d) = at->object.object.flags; return at; },
            &copied);
        EXPECT_EQ((copied & kTpAtomicCollisionTest) != 0, !(c.flags & 0x40)) << c.flags;
        qtwModelDestroy(copy);
        qtwModelDestroy(m);
    }
}
}  // namespace

namespace {
TEST_F(QtwTagSearchTest, XAndZSplitsSendTheSplitValueSecondAndInvalidNodesNowhere)
{
    const struct {
        uint8_t flags;
        QVec3   at, below, above;  // on the split (0), just below, just above
    } kAxes[] = {{2, {0, 5, 5}, {-0.1f, 5, 5}, {0.1f, 5, 5}}, {8, {5, 5, 0}, {5, 5, -0.1f}, {5, 5, 0.1f}}};
    // The other two coordinates stay at 5, so nothing but the split axis can decide. On x and z
    // lower values go to the first child, the reverse of the y split, while the split value itself
    // goes second on all three axes.
    for (const auto& c : kAxes) {
        QtwTagSearchTest::tree(c.flags);
        const QTagNode* root = qtaginfGetRoot();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(qtwModelFindNode(&c.at), root->right) << int(c.flags);
        EXPECT_EQ(qtwModelFindNode(&c.below), root->left) << int(c.flags);
        EXPECT_EQ(qtwModelFindNode(&c.above), root->right) << int(c.flags);
    }
    // 0x03 mixes the leaf bit with a split bit, 0x10 is neither, and 0x00 is empty. A node needs
    // exactly one known kind to be followed.
    for (uint8_t bad : {uint8_t(0x03), uint8_t(0x10), uint8_t(0x00)}) {
        QtwTagSearchTest::tree(bad);
        const QVec3 p = {1, 1, 1};
        EXPECT_EQ(qtwModelFindNode(&p), nullptr) << int(bad);
    }
}

// One leaf, one face (0,0,0), (0,0,10), (10,0,0) with only its third edge
// (from the last corner back to the first, along x at z = 0) tagged, and a
// tagged first corner that no edge search may take for an edge.
TEST_F(QtwTagSearchTest, EveryEdgeRunsFromItsCornerToTheNext)
{
    const std::string pool("F\0E2\0C0\0", 8);
    TagFaceW          f{};
    const float       rows[12] = {0, 0, 0, 0, 0, 10, 10, 0, 0, 0, 1, 0};
    std::memcpy(f.rows, rows, sizeof rows);
    for (uint32_t& s : f.strings)
        s = 0xFFFFFFFFu;
    // Offset 0 is F, the face, 2 is E2 in the slot of the third edge, and 5 is C0 in the first
    // corner's slot, right after the edge slots.
    f.strings[0] = 0;
    f.strings[3] = 2;
    f.strings[4] = 5;
    bytes_ = tagbChunk(1, pool, {f}, {TagNodeW{1, {}, {0}}});
    ASSERT_EQ(qtwTestProcessIff(bytes_), 1);
    // Lies 0.3 from the third edge, halfway along it. The edge is reported in its running
    // direction, from (10, 0, 0) back to the origin.
    const QVec3        near = {5, 0, 0.3f};
    const QtwEdgeList* list = qtwModelQuery(&near, 0.5f);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 1);
    EXPECT_STREQ(list->entries[0].tag, "E2");
    EXPECT_EQ(list->entries[0].start.x, 10.0f);
    EXPECT_EQ(list->entries[0].end.x, 0.0f);
    EXPECT_EQ(list->entries[0].end.z, 0.0f);
    // halfway from the normal's row to the second corner, where a fourth
    // "edge" would run
    const QVec3 pastTheCorners = {0, 0.5f, 5};
    EXPECT_EQ(qtwModelQuery(&pastTheCorners, 0.5f), nullptr) << "a corner's tag is no edge";
}

// Sixty-five faces in one leaf, each with its first edge (along z at x = 0) tagged.
TEST_F(QtwTagSearchTest, AFullEdgeListTakesNoMore)
{
    const std::string pool("F\0E\0", 4);
    TagFaceW          f{};
    const float       rows[12] = {0, 0, 0, 0, 0, 10, 10, 0, 0, 0, 1, 0};
    std::memcpy(f.rows, rows, sizeof rows);
    for (uint32_t& s : f.strings)
        s = 0xFFFFFFFFu;
    f.strings[0] = 0;
    f.strings[1] = 2;
    // One more face than the list has room for. They are identical, and as the result is a full
    // list, equal edges are not merged.
    const std::vector<TagFaceW> faces(65, f);
    TagNodeW                    leaf{1, {}, {}};
    for (uint32_t i = 0; i < faces.size(); i++)
        leaf.faces.push_back(i);
    bytes_ = tagbChunk(uint32_t(faces.size()), pool, faces, {leaf});
    ASSERT_EQ(qtwTestProcessIff(bytes_), 1);
    // 0.1 away from the shared edge, well within the radius, so each face would qualify and only
    // the list's size can hold one back.
    const QVec3        near = {0.1f, 0, 5};
    const QtwEdgeList* list = qtwModelQuery(&near, 0.5f);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 64);
    EXPECT_STREQ(list->entries[63].tag, "E");
}

// Two faces named A and B in the plane y = 0, B listed second, with corners
// (0, 0, 0), (0, 0, 10), (10, 0, 0), in one leaf.
TEST_F(QtwTagSearchTest, TheFaceSearchKeepsTheFirstOfEqualFacesAndLooksNoFurtherThan9999Point9)
{
    const std::string pool("A\0B\0", 4);
    auto              face = [](uint32_t name) {
        TagFaceW    f{};
        const float rows[12] = {0, 0, 0, 0, 0, 10, 10, 0, 0, 0, 1, 0};
        std::memcpy(f.rows, rows, sizeof rows);
        for (uint32_t& s : f.strings)
            s = 0xFFFFFFFFu;
        f.strings[0] = name;
        return f;
    };
    // The leaf lists A before B. Both lie 2 below the point, so the order of the list decides.
    bytes_ = tagbChunk(2, pool, {face(0), face(2)}, {TagNodeW{1, {}, {0, 1}}});
    ASSERT_EQ(qtwTestProcessIff(bytes_), 1);
    const QVec3       over = {1, 2, 1};
    const QtwFaceHit* hit  = qtwModelFindTriangle(&over, 100.0f);
    ASSERT_NE(hit, nullptr);
    EXPECT_STREQ(hit->tag, "A") << "an equally near face does not replace the first";
    // 9999 is still below the fixed reach of 9999.9 and 10000 is not; the caller's limit of a
    // million lies far above both and does not widen it.
    const QVec3 inReach = {1, 9999, 1}, beyond = {1, 10000, 1};
    EXPECT_NE(qtwModelFindTriangle(&inReach, 1e6f), nullptr);
    EXPECT_EQ(qtwModelFindTriangle(&beyond, 1e6f), nullptr) << "however far the caller allows";
}
}  // namespace
