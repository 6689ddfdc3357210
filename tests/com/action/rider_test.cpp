/*
 * Checks how a rider is set up for a level, put back to his start, moved between modes, and given
 * points for impacts. The RiderTest cases run against a started engine and a small level written
 * to disk: startLevel opens the scene, riderCreate fills a player's record, and riderReset then
 * places that rider in the scene. The RiderState and RiderScore cases need no level and work on
 * bare records. What ties them together is the global pair of records in gPlayerRecsGroup, which
 * outlives a test, so whoever fills it with pointers zeroes it again.
 */
#include "com/action/rider.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qscene.h"
#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/action/ridermode.h"
#include "com/action/camera.h"
#include "com/qge/LmIF/lmifqactorleast.h"
#include "com/qge/LmIF/lmifqres.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/vsl/qoverrag.h"
#include "support/actormodel.h"
#include "support/debugprint.h"
#include "support/qtwengine.h"
#include "support/restables.h"
#include "support/colworld.h"
#include "support/scenewriter.h"

namespace {
using ::testing::ExitedWithCode;

// Rider 0 (look 0), his four bikes and the special bike, rider 1 with his bike 2, with their named parts; "Bare" has no rider and
// bike models, "NoBike" only the rider's.
const char kDatabase[] =
    "SCENE_COMMON {\n"
    "  MODEL { NAME \"Rider Shadow\" FILE \"Assets\\Models\\rider.qmd\" }\n"
    "  MODEL { NAME \"Bike Shadow\" FILE \"Assets\\Models\\bike.qmd\" }\n"
    "}\n"
    "SCENE { NAME \"Ride\" FILE \"Assets\\Levels\\ride.scn\"\n"
    "  MODEL { NAME \"Rider001\" FILE \"Assets\\Models\\parts.qmd\" }\n"
    "  MODEL { NAME \"Bike00_0\" FILE \"Assets\\Models\\frame.qmd\" }\n"
    "  MODEL { NAME \"Bike00_1\" FILE \"Assets\\Models\\frame.qmd\" }\n"
    "  MODEL { NAME \"Bike00_2\" FILE \"Assets\\Models\\frame.qmd\" }\n"
    "  MODEL { NAME \"Bike00_3\" FILE \"Assets\\Models\\frame.qmd\" }\n"
    "  MODEL { NAME \"BikeSpecial\" FILE \"Assets\\Models\\frame.qmd\" }\n"
    "  MODEL { NAME \"Rider011\" FILE \"Assets\\Models\\parts.qmd\" }\n"
    "  MODEL { NAME \"Bike01_2\" FILE \"Assets\\Models\\frame.qmd\" } }\n"
    "SCENE { NAME \"Bare\" FILE \"Assets\\Levels\\ride.scn\" }\n"
    "SCENE { NAME \"NoBike\" FILE \"Assets\\Levels\\ride.scn\"\n"
    "  MODEL { NAME \"Rider001\" FILE \"Assets\\Models\\parts.qmd\" } }\n"
    "END\n";

// Over the floor at y 0, since y grows downwards: the upright rider in the reset test has -1 as
// the y of his up row.
const Vec3W kStart = {30, -20, 40};

// The byte lands in bits 16 to 23 and the other option bits become 0: 0x04 | 0x10 | 0x80 is 0x94,
// stored as 0x00940000.
void setOptions(uint8_t byte2) { vslSaveOptions.flags = uint32_t(byte2) << 16; }

// Gives each test its own engine, game folder and open "Ride" scene, with one player. A test that
// needs a fresh level calls startLevel again, after releasing static memory to the mark if the
// earlier level's share must be given back.
class RiderTest : public ::testing::Test {
protected:
    // The order matters. The database text is in place before the engine starts, and the level's
    // files are written before startLevel opens the scene that names them. writeLevel asks for the
    // sizes of level1.mat and level1.pdf without writing them, so both must already be on disk
    // when it runs. Static memory is set up before startLevel takes a mark in it.
    void SetUp() override
    {
        engine.database = kDatabase;
        ASSERT_TRUE(engine.start());
        resWriteLibraries(*engine.game);
        writeLevel();
        qmathInitTables();
        ASSERT_EQ(qmemStaticInit(1u << 20), 1);
        qrollerSetOps(nullptr);
        ASSERT_EQ(qrollerInit(), 0);
        comdataInit();
        gPlayerCount = 1;
        startLevel("Ride");
    }
    // The edge group and the records are globals, so they are cleared by hand: the group's pointer
    // goes to null after the destroy so that a later test does not see a dead list, and the zeroed
    // records keep no pointers to this test's actors and rigs.
    void TearDown() override
    {
        qsceneClose();
        lmifqresUnload();
        if (gQrollerEdgesGroup)
            qlistDestroy(gQrollerEdgesGroup);
        gQrollerEdgesGroup = nullptr;
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
    }
    // A floor under a start marker facing its target.
    void writeLevel()
    {
        const std::string dir  = engine.game->path() + "/Assets/Levels/";
        auto              size = [&](const char* f) { return uint32_t(std::filesystem::file_size(dir + f)); };
        // Two triangles make a square of 400 by 400 at y 0, split along the line x + z = 0. Which
        // of them lies under kStart decides where the reset test expects the rider.
        engine.game->write("Assets/Levels/ride.bsp",
                           colWorldStream({{{{-200, 0, -200}, {200, 0, -200}, {-200, 0, 200}}},
                                           {{{200, 0, -200}, {200, 0, 200}, {-200, 0, 200}}}},
                                          300));
        // The target stands 10 further along z than the start, so the start has a direction to
        // face, and the reset test relies on that turn not being zero.
        const std::string pts  = scptChunk(qstrHash("Player"), 1, {}, {}, {}, kStart) +
                                scptChunk(qstrHash("PlayerT"), 1, {}, {}, {}, {kStart.x, kStart.y, kStart.z + 10});
        engine.game->write("Assets/Levels/ride.pts", pts);
        engine.game->write("Assets/Models/parts.qmd", actorRiderModel());
        engine.game->write("Assets/Models/frame.qmd", actorBikeModel());
        // Written last because its records carry the sizes of the other files; file_size throws
        // for a file that does not exist yet.
        engine.game->write("Assets/Levels/ride.scn",
                           sceneFile({scfiRecord(1, size("level1.mat"), "level1.mat"),
                                      scfiRecord(4, size("ride.bsp"), "ride.bsp"), scfiRecord(3, 0, ""),
                                      scfiRecord(6, uint32_t(pts.size()), "ride.pts"),
                                      scfiRecord(2, size("level1.pdf"), "level1.pdf"), scfiRecord(5, 0, "")}));
    }
    // What a level start does before the riders: the roller's start, the scene, the actors' table.
    void startLevel(const char* scene)
    {
        qsceneClose();
        // Taken after the old scene is closed and before the roller starts, so a release to it
        // gives back the static memory that this level and its riders take.
        mark = qmemStaticMark();
        ASSERT_EQ(qrollerStartup(), 0);
        ASSERT_EQ(qsceneOpen(scene), 1);
        qactorTableInit();
        gQoverRigNext = 0;
    }
    QtwTestEngine     engine;
    DebugPrintCapture print;
    // Static memory as it stood when the current level began; startLevel moves it each time.
    void*             mark = nullptr;
};

TEST_F(RiderTest, CreateFillsTheRecordFromTheStatTableTheBikeAndTheOptions)
{
    // The profile's config is 2 and so is the bike asked for below, but they are separate values:
    // one is expected in the record's config, the other in the roller record's bike.
    vslSaveProfiles[0].config = 2;
    setOptions(0x04 | 0x10 | 0x80);  // bouncy, soft suspension, relaxed
    RiderRec* r = riderCreate(0, 0, 0, 2);
    ASSERT_EQ(r, &gPlayerRecsGroup[0]);
    EXPECT_EQ(r->player, 0);
    EXPECT_EQ(r->config, 2);
    EXPECT_EQ(r->rider, 0);
    EXPECT_EQ(r->bikeModel, 2u) << "rider x 4 + bike";
    EXPECT_EQ(r->physState, kPhysNone);
    EXPECT_EQ(qrollerGetRecord(0)->bike, 2);

    // base x factor in single precision, capped for the rider's own bikes
    const volatile float speedBase = 0.93f, speedFactor = 1.05f, trickFactor = 1.045f;
    // The product would be 1.0185, so the cap of 1 shows. Speed gives 0.93 x 1.05 = 0.9765 and
    // stays as it is, while steer starts at 1.0 and is held there.
    EXPECT_EQ(r->stats[kRiderStatJump], 1.0f) << "0.97 x 1.05 capped";
    EXPECT_EQ(r->stats[kRiderStatSpeed], speedBase * speedFactor);
    EXPECT_EQ(r->stats[kRiderStatSteer], 1.0f);
    EXPECT_EQ(r->stats[kRiderStatTrickSpeed], 0.95f * trickFactor) << "below its cap of 2";

    ASSERT_NE(r->riderActor, nullptr);
    ASSERT_NE(r->bikeActor, nullptr);
    EXPECT_EQ(r->bikeActor->skeleton, 1u);
    ASSERT_NE(r->riderRig, nullptr);
    EXPECT_EQ(r->riderRig->hit, riderCollide);
    EXPECT_EQ(r->riderRig->points[0].bounce, 1.75f) << "bouncy";
    EXPECT_EQ(gQoverRelaxed[0], 1);
    ASSERT_NE(r->bikeRig, nullptr);
    EXPECT_EQ(r->bikeRig->pointCount, 3u);
    EXPECT_EQ(r->bikeRig->hit, guiPlayVelocitySound);

    EXPECT_EQ(r->loadHeight, 50.0f);
    EXPECT_EQ(r->suspensionMass, 5.0f);
    EXPECT_EQ(r->suspensionRateDivisor, 0.2f);
    auto hub = [](const QVec3& v) { return std::vector<float>{v.x, v.y, v.z}; };
    EXPECT_EQ(hub(r->wheels[kRiderFront].hub), (std::vector<float>{55.253f, -5.596f, 0.0f}));
    EXPECT_EQ(hub(r->wheels[kRiderBack].hub), (std::vector<float>{-36.52f, -5.596f, 0.0f}));
    EXPECT_EQ(r->wheels[kRiderFront].radius, 24.645f);
    EXPECT_EQ(r->wheels[kRiderBack].radius, 24.645f);
    // Gathered into one vector so that a failure prints the five values together.
    const float susp[5] = {r->suspensionMin, r->suspensionMax, r->spring, r->damping[0], r->damping[1]};
    EXPECT_EQ(std::vector<float>(susp, susp + 5), (std::vector<float>{-15.0f, 25.0f, 0.3f, 0.1f, 0.1f}));

    EXPECT_GT(r->limbs.leftUpperArm, 0.0f) << "lengths from the rider's parts";
    EXPECT_EQ(r->limbs.blend[0], 1.0f);
    EXPECT_EQ(r->limbs.blend[1], 0.0f);
    EXPECT_EQ(comdataGetViewPlayer(), 0) << "the camera goes back";
}

// Each bike's factors, on the stats rider 0 has below the caps: speed 0.93
// and trick speed 0.95; the special bike on his whole row.
TEST_F(RiderTest, EachBikeScalesTheRidersStatsByItsFactors)
{
    // The comparisons below are exact, so the factors are volatile: each is read as a float at run
    // time, and the compiler cannot fold the products into constants beforehand.
    const volatile float factor[5] = {1.0f, 1.025f, 1.05f, 1.075f, 1.1f};
    const volatile float trick[5]  = {1.015f, 1.03f, 1.045f, 1.06f, 1.075f};
    for (int32_t bike = 0; bike < 5; bike++) {
        // Each bike needs a level of its own, and giving back the last one's static memory first
        // keeps five level starts from piling up in the 1 MB set aside in SetUp.
        qmemStaticRelease(mark);
        startLevel("Ride");
        const RiderRec* r = riderCreate(0, 0, 0, bike);
        ASSERT_NE(r, nullptr) << bike;
        EXPECT_EQ(r->stats[kRiderStatSpeed], 0.93f * factor[bike]) << bike;
        EXPECT_EQ(r->stats[kRiderStatTrickSpeed], 0.95f * trick[bike]) << bike;
        // The special bike multiplies the six stats listed here by 1.1 with no cap, so a base of
        // 1.0 gives 1.1. The trick speed, checked above, has a factor of its own, 1.075. The row's
        // seventh element is left at 0 and not read.
        if (bike == 4) {
            const volatile float row[7] = {0.97f, 1.0f, 0.95f, 0.93f, 1.0f, 0.96f};
            for (int i = 0; i < 6; i++)
                EXPECT_EQ(r->stats[i], row[i] * factor[4]) << "stat " << i;
        }
    }
    // another rider's own bike is his model: rider x 4 + bike
    qmemStaticRelease(mark);
    startLevel("Ride");
    const RiderRec* r = riderCreate(1, 1, 0, 2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->bikeModel, 6u);
}

TEST_F(RiderTest, TheSpecialBikeIsUncappedAndTheOptionsNeedAPlayer)
{
    // The same three option bits as in the first test, which there gave a bounce of 1.75 and a
    // relaxed rider. With a player count of 0 they are expected to do nothing: bounce 0.6 and not
    // relaxed.
    setOptions(0x04 | 0x10 | 0x80);
    gPlayerCount        = 0;  // the attract demo
    const RiderRec* r   = riderCreate(0, 0, 0, 4);
    ASSERT_NE(r, nullptr);
    // The special bike's number does not follow rider x 4 + bike, which would give 4 here, the
    // number of rider 1's first bike. It is 12 x 4, just past rider 11's last bike at 11 x 4 + 3 =
    // 47.
    EXPECT_EQ(r->bikeModel, 48u);
    const volatile float jump = 0.97f, factor = 1.1f, trick = 1.075f;
    EXPECT_EQ(r->stats[kRiderStatSteer], 1.1f);
    EXPECT_EQ(r->stats[kRiderStatJump], jump * factor) << "above 1, not capped";
    EXPECT_EQ(r->stats[kRiderStatTrickSpeed], 0.95f * trick);
    EXPECT_EQ(r->riderRig->points[0].bounce, 0.6f);
    EXPECT_EQ(gQoverRelaxed[0], 0);
    const float susp[5] = {r->suspensionMin, r->suspensionMax, r->spring, r->damping[0], r->damping[1]};
    EXPECT_EQ(std::vector<float>(susp, susp + 5), std::vector<float>(5, 0.0f)) << "pinned";
}

// Nothing of an earlier level survives a create: the record is the same byte
// for byte whatever it held before.
TEST_F(RiderTest, CreateStartsFromAZeroedRecord)
{
    // A pattern without zero bytes, so that a field or padding byte which the create leaves alone
    // differs from the second run, where the record starts as zeros.
    std::memset(static_cast<void*>(&gPlayerRecsGroup[1]), 0xA5, sizeof(RiderRec));
    ASSERT_NE(riderCreate(1, 0, 0, 2), nullptr);
    std::vector<uint8_t> dirty(sizeof(RiderRec));
    // Copied out because the second create fills the same record.
    std::memcpy(dirty.data(), &gPlayerRecsGroup[1], sizeof(RiderRec));

    // The comparison takes in the record's pointers as well as its numbers. Going back to the mark
    // lets the second level start from the same point in static memory as the first, so that
    // addresses do not make the records differ.
    qmemStaticRelease(mark);
    startLevel("Ride");
    std::memset(static_cast<void*>(&gPlayerRecsGroup[1]), 0, sizeof(RiderRec));
    ASSERT_NE(riderCreate(1, 0, 0, 2), nullptr);
    EXPECT_EQ(std::memcmp(dirty.data(), &gPlayerRecsGroup[1], sizeof(RiderRec)), 0);
    EXPECT_EQ(gPlayerRecsGroup[1].player, 1);
}

TEST_F(RiderTest, RidersAndBikesOutsideTheGameAreRefusedWithALine)
{
    struct Case {
        int32_t player, rider, bike;
    };
    // One value past each end for the rider (0 to 11) and for the bike (0 to 4), then the first
    // player number beyond the two records.
    const Case cases[] = {{0, 12, 0}, {0, -1, 0}, {0, 0, 5}, {0, 0, -1}, {2, 0, 0}};
    for (const Case& c : cases) {
        // Emptied for each case, otherwise the line from an earlier refusal would satisfy the
        // check.
        print.clear();
        EXPECT_EQ(riderCreate(c.player, c.rider, 0, c.bike), nullptr) << c.rider << " " << c.bike;
        EXPECT_TRUE(print.has("cannot ride")) << print.text();
    }
    EXPECT_EQ(qrollerGetRecord(0), nullptr) << "no actor was made";
}

TEST_F(RiderTest, MissingActorsFailTheCreateWithTheirLines)
{
    // "Bare" stops at the rider, the first actor looked for. "NoBike" has the rider's model, so
    // the create gets past him and fails at the bike. In that second line "rider 1" is the player
    // passed first, as the rider asked for is 0.
    startLevel("Bare");
    EXPECT_EQ(riderCreate(0, 0, 0, 2), nullptr);
    EXPECT_TRUE(print.has("Failed to create rider actor for rider 0 (lookNum 0)\n")) << print.text();
    startLevel("NoBike");
    EXPECT_EQ(riderCreate(1, 0, 0, 3), nullptr);
    EXPECT_TRUE(print.has("Failed to create bike actor for rider 1 (bikeLookNum 3)\n")) << print.text();
}

TEST_F(RiderTest, ResetPutsTheRiderAtTheStartRollingAndShownOrHidden)
{
    RiderRec* r = riderCreate(0, 0, 0, 2);
    ASSERT_NE(r, nullptr);
    // Fields of several kinds get values that a reset must not leave behind, so the checks below
    // cannot pass merely because the create had zeroed them.
    r->held = r->changed = 0x30;
    r->stickA[0] = r->prevStickB[1] = 0.5f;
    r->directionCount = 3;
    r->directions[2]  = 7;
    r->stateLevels[0] = kRiderModeBail;
    r->stateLevels[2] = 4;
    r->impactCooldown = 45;
    r->motionSpeed    = 3.0f;
    r->motionFlags    = 0x3FF;
    r->velocity       = {1, 2, 3};
    gQoverLimp[0]     = 1;

    // The start's x 30 and z 40 add up to more than 0, which puts it over the second triangle,
    // with corners (200, -200), (200, 200) and (-200, 200) in x and z. Its centroid is (200 + 200
    // - 200) / 3 = 66.67 on both axes, not the marker's own position.
    riderReset(0, 1);
    // respawned from the start on the centroid of the floor's triangle under it
    EXPECT_FLOAT_EQ(r->position.x, 200 * 0.33333334f);
    EXPECT_EQ(r->position.y, 0.0f);
    EXPECT_FLOAT_EQ(r->position.z, 200 * 0.33333334f);
    QVec3  p;
    QAngle yaw[3];
    qrollerGetPlayerStartPos(0, &p, yaw);
    QMatrix want, identity;
    qmatrixIdentity(&identity);
    qmatrixRotateEuler(&want, &identity, yaw);
    // forward and side as the start turned them, up the floor's normal
    for (int j = 0; j < 3; j++) {
        EXPECT_NEAR(r->orientation.m[0][j], want.m[0][j], 1e-4) << j;
        // The up row is compared with the floor's normal, (0, -1, 0), and not with the turned
        // identity, whose own up row points the other way.
        EXPECT_NEAR(r->orientation.m[1][j], j == 1 ? -1.0f : 0.0f, 1e-4) << j;
        EXPECT_NEAR(r->orientation.m[2][j], want.m[2][j], 1e-4) << j;
    }
    // With no turn the expected matrix would be the identity, and a reset that ignored the start's
    // direction would pass as well.
    EXPECT_NE(yaw[1], 0) << "the start faces its target";

    EXPECT_EQ(gQoverLimp[0], 0);
    EXPECT_EQ(r->motionFlags, kRiderMotionUpdating);
    EXPECT_EQ(r->held | r->changed, 0u);
    EXPECT_EQ(r->stickA[0] + r->prevStickB[1], 0.0f);
    EXPECT_EQ(r->directionCount, 0);
    EXPECT_EQ(r->directions[2], 0);
    EXPECT_EQ(r->flags & (kRiderFlagActive | kRiderFlagMotionEnd), kRiderFlagActive | kRiderFlagMotionEnd);
    EXPECT_EQ(std::vector<uint8_t>(r->stateLevels, r->stateLevels + 4), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(r->trickKind, 255);
    EXPECT_EQ(r->motion2, 4);
    EXPECT_EQ(r->physState, kPhysRoll) << "placed by the respawn";
    EXPECT_EQ(r->impactCooldown, 0);
    EXPECT_EQ(r->motionSpeed, 1.0f);
    EXPECT_TRUE(r->riderActor->flags & kQactorVisible);
    EXPECT_TRUE(r->bikeActor->flags & kQactorVisible);

    // The same rider is reset again, now hidden: the active flag has to be taken away, not just
    // left unset, and both actors lose their visible bit.
    riderReset(0, 0);
    EXPECT_EQ(r->flags & kRiderFlagActive, 0u);
    EXPECT_FALSE(r->riderActor->flags & kQactorVisible);
    EXPECT_FALSE(r->bikeActor->flags & kQactorVisible);
}

// Each case fills a record with marks, sets one level and looks at what is left. The levels are
// nested: those above the one set keep value and ticks, the one set takes the value with its ticks
// at 0, and the deeper ones become 0.
TEST(RiderState, SettingALevelClearsTheDeeperOnesAndTheModesFields)
{
    RiderRec r{};
    struct Case {
        uint32_t level;
        uint8_t  value;
        bool     trickCleared;     // trick kind, limb trick, spin total, second motion
        bool     rotationCleared;  // trick rotation, flag bits 2 and 10
        bool     latched;
    };
    // Only a change at level 0 can end the trick. Air keeps the trick but drops its rotation and
    // latches, landing keeps both, and the other modes listed clear both. Level 1 drops the
    // rotation alone, and levels 2 and 3 touch neither.
    const Case cases[] = {
        {0, kRiderModeRoll, true, true, false},     {0, kRiderModeAir, false, true, true},
        {0, kRiderModeGrind, false, true, false},   {0, kRiderModeManual, true, true, false},
        {0, kRiderModeLanding, false, false, false}, {0, kRiderModeBail, true, true, false},
        {1, 3, false, true, false},                  {2, 1, false, false, false},
        {3, 2, false, false, false},
    };
    for (const Case& c : cases) {
        std::memset(static_cast<void*>(&r), 0, sizeof r);
        for (int l = 0; l < 4; l++) {
            r.stateLevels[l] = uint8_t(9 + l);
            r.levelTicks[l]  = uint16_t(100 + l);
        }
        // All flags are on except the latch, so a cleared bit shows as missing and the latch that
        // air sets shows as new.
        r.flags         = 0xFFFFFFFFu & ~kRiderFlagLatched;
        r.motionFlags   = 0xFFFFFFFFu;
        r.motionSpeed   = 2.0f;
        r.trickKind     = 5;
        r.limbTrick     = 3;
        r.airSpinTotal  = 99;
        r.trickRotation = 77;
        r.motion2       = 9;
        r.directionCount = 2;
        EXPECT_EQ(riderSetStateLevel(&r, c.level, c.value), c.value);
        EXPECT_EQ(riderGetStateLevel(&r, c.level), c.value);
        for (uint32_t l = 0; l < 4; l++) {
            // Setting level 1 to 3 turns the values 9, 10, 11, 12 into 9, 3, 0, 0 and the ticks
            // 100, 101, 102, 103 into 100, 0, 0, 0.
            EXPECT_EQ(r.stateLevels[l], l < c.level ? 9 + l : l == c.level ? c.value : 0) << c.level << l;
            EXPECT_EQ(r.levelTicks[l], l < c.level ? 100 + l : 0) << c.level << l;
        }
        EXPECT_EQ(r.motionSpeed, 1.0f);
        EXPECT_EQ(r.motionFlags & kRiderMotionSuspended, 0u);
        // The four fields are judged as one: true needs each of them at its rest value, which is
        // 255, -1, 0 and 4, while false is met as soon as one differs.
        EXPECT_EQ(r.trickKind == 255 && r.limbTrick == -1 && r.airSpinTotal == 0 && r.motion2 == 4,
                  c.trickCleared) << c.level << " " << int(c.value);
        EXPECT_EQ(r.trickRotation == 0 && !(r.flags & (kRiderFlagMarker | kRiderFlagLimbTrick)), c.rotationCleared)
            << c.level << " " << int(c.value);
        EXPECT_EQ(bool(r.flags & kRiderFlagLatched), c.latched) << c.level << " " << int(c.value);
        // The mark was set beforehand with the other flags, so for a grind this shows that it is
        // kept, not that it is set.
        if (c.level == 0) {
            EXPECT_EQ(bool(r.flags & kRiderFlagOnEdge), c.value == kRiderModeGrind || c.value == kRiderModeLip)
                << "the grind's mark ends with the grind";
        }
        if (c.level == 0 && c.value == kRiderModeAir) {
            EXPECT_EQ(r.flags & kRiderFlagWheelUp, 0u);
        }
        if (c.trickCleared) {
            EXPECT_EQ(r.directionCount, 0) << "unlatched";
        }
    }
}

TEST(RiderState, ALevelPastThreeIsFatal)
{
    // EXPECT_EXIT runs each call in a child process, so the exit with code 3 ends the child and
    // the test goes on.
    RiderRec r{};
    EXPECT_EXIT(riderGetStateLevel(&r, 4), ExitedWithCode(3), "stateLevel out of range.");
    EXPECT_EXIT(riderSetStateLevel(&r, 4, 0), ExitedWithCode(3), "stateLevel out of range.");
}

// There are two records: a reset of any other player ends the program.
TEST(RiderState, AResetPastTheTwoPlayersIsFatal)
{
    for (int32_t player : {-1, 2})
        EXPECT_EXIT(riderReset(player, 1), ExitedWithCode(3), "player number out of range") << player;
}

// The application poses the current player's two actors; a player past the
// two records has none.
TEST(RiderState, TheCurrentActorsAreTheCurrentPlayers)
{
    // Player p has his rider at 2p and his bike at 2p + 1, so player 1 owns actors 2 and 3.
    QActor        actors[4] = {};
    const int32_t kept      = gCurrentPlayer;
    for (int p = 0; p < 2; p++) {
        gPlayerRecsGroup[p].riderActor = &actors[2 * p];
        gPlayerRecsGroup[p].bikeActor  = &actors[2 * p + 1];
    }
    for (int32_t player : {0, 1, 2, -1}) {
        gCurrentPlayer = player;
        // Both start as a valid address, so a null afterwards proves that the call wrote it.
        QActor *rider = &actors[0], *bike = &actors[0];
        riderCurrentActors(&rider, &bike);
        const bool one = player == 0 || player == 1;
        EXPECT_EQ(rider, one ? &actors[2 * player] : nullptr) << player;
        EXPECT_EQ(bike, one ? &actors[2 * player + 1] : nullptr) << player;
    }
    // The current player and the records are shared with other tests, and the records now point
    // into a local array that ends with this one.
    gCurrentPlayer = kept;
    std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
}

TEST(RiderState, LatchingSeedsTheBufferWithTheHeldDirection)
{
    struct Case {
        uint32_t held;
        float    x, y;
        uint8_t  code;
    };
    // Bits 0x1 and 0x2 are up and down, 0x4 and 0x8 the two sides. The stick counts as the same
    // bits once it is more than 0.5 from the middle, so -0.51 on both axes equals 0x4 | 0x1, code
    // 5. Opposites cancel, even when one comes from the pad and the other from the stick.
    const Case cases[] = {
        {0x4, 0, 0, 1}, {0x8, 0, 0, 2}, {0x1, 0, 0, 3}, {0x2, 0, 0, 4},     {0x5, 0, 0, 5},
        {0x9, 0, 0, 6}, {0x6, 0, 0, 7}, {0xA, 0, 0, 8}, {0x3, 0, 0, 0},     {0, 0, 0, 0},
        {0, -0.51f, -0.51f, 5}, {0, 0.5f, 0, 0} /* not beyond */, {0x1, 0, 0.6f, 0} /* up and down */,
        {0, -0.5f, -0.5f, 0}, {0, 0, 0.5f, 0}, {0, 0.51f, 0.51f, 8}, {0, -0.6f, 0, 1}, {0, 0, 0.6f, 4},
    };
    for (const Case& c : cases) {
        RiderRec r{};
        // Bits 0x10 and 0x20 are held in each case and must not change the direction's code.
        r.held      = c.held | 0x30;
        r.stickA[0] = c.x;
        r.stickA[1] = c.y;
        r.flags     = kRiderFlagWaitA | kRiderFlagWaitB;
        EXPECT_EQ(riderStickDirection(&r), c.code) << std::hex << c.held;
        riderLatchDirection(&r, 1);
        // The whole word is compared: the latch bit goes on and both wait bits go off.
        EXPECT_EQ(r.flags, kRiderFlagLatched);
        EXPECT_EQ(r.directionCount, c.code ? 1 : 0);
        EXPECT_EQ(r.directions[0], c.code);
        // latching again while latched clears and does not seed
        riderLatchDirection(&r, 1);
        EXPECT_EQ(r.directionCount, 0);
        riderLatchDirection(&r, 0);
        EXPECT_EQ(r.flags, 0u);
    }
}

TEST(RiderScore, ImpactPointsByPointAndPosture)
{
    struct Case {
        uint32_t point;
        float    upY;
        bool     limp;
        float    v;
        int32_t  add;
    };
    // The points added are speed x the point's factor x posture / 12, cut to a whole number. Point
    // 13 alone gains from posture, 1 + 5 x upY when that is above 0, and limp halves the result
    // instead. Point 5 at 12006 gives 1000.5 x 0.44 = 440.22, so 440. In the third case 40 x 2 x
    // 1.05 / 12 comes to 7 on paper, and a result just under it would be cut to 6.
    const Case cases[] = {
        {13, 0.2f, false, 30, 10},  // trunc(30 x 2.0 x 2.0 / 12)
        {13, 0.2f, true, 30, 2},    // limp: trunc(30 x 2.0 x 0.5 / 12)
        {13, 0.01f, false, 40, 7},  // single precision: 6 in double
        {13, -0.5f, false, 30, 5},  // head up: factor 1
        {0, 0.2f, false, 36, 2},    // trunc(36 x 0.67 / 12)
        {14, 0.9f, false, 90, 0},
        {15, 0.0f, false, 90, 0},   // past the rig's points
        // every point's factor, at a speed that leaves each product half way
        // between two whole points: 12006 / 12 = 1000.5
        {0, 0.9f, false, 12006, 670},  {1, 0.9f, false, 12006, 375},  {2, 0.9f, false, 12006, 375},
        {3, 0.9f, false, 12006, 500},  {4, 0.9f, false, 12006, 500},  {5, 0.9f, false, 12006, 440},
        {6, 0.9f, false, 12006, 440},  {7, 0.9f, false, 12006, 500},  {8, 0.9f, false, 12006, 500},
        {9, 0.9f, false, 12006, 560},  {10, 0.9f, false, 12006, 560}, {11, 0.9f, false, 12006, 500},
        {12, 0.9f, false, 12006, 500}, {13, -0.5f, false, 12006, 2001}, {14, 0.9f, false, 12006, 0},
        {13, 0.2f, false, 12006, 4002},  // 1 + 5 x 0.2
        {13, 0.05f, false, 12006, 2501}, // 1 + 5 x 0.05: any upward tilt counts
        {13, 0.0f, false, 12006, 2001},
        {13, 0.2f, true, 12006, 1000},   // limp halves, whatever the tilt
        {5, 0.9f, true, 12006, 220},
        {15, 0.9f, false, 12006, 0},
    };
    for (const Case& c : cases) {
        RiderRec r{};
        // Starting from 100 shows that the impact adds to the points already there and does not
        // replace them.
        r.impactPoints          = 100;
        // This is -1 for a rider upright on the floor, so a value above 0 means that he is tipped
        // over.
        r.orientation.m[1][1]   = c.upY;
        r.flags                 = c.limp ? uint32_t(kRiderFlagLimp) : 0u;
        riderAddScore(&r, c.point, c.v);
        EXPECT_EQ(r.impactPoints, 100 + c.add) << c.point << " " << c.v;
    }
}

TEST(RiderScore, TheRiderRigsTouchesScoreOnlyForItsRider)
{
    std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
    QoverRig rigs[2]{};
    // The rig's address is what finds the rider: riderCollide looks for the record that holds it.
    // Player 1 gets the second rig, and the first belongs to nobody.
    gPlayerRecsGroup[1].riderRig = &rigs[1];
    // In a zeroed record upY is 0, so posture counts 1 and the touch scores 24 x 2 / 12 = 4. The
    // second touch, at speed 0, adds nothing.
    riderCollide(&rigs[1], 13, 24.0f, nullptr);
    riderCollide(&rigs[1], 13, 0.0f, nullptr);
    EXPECT_EQ(gPlayerRecsGroup[1].impactPoints, 4);
    EXPECT_EQ(gPlayerRecsGroup[0].impactPoints, 0);
    EXPECT_EXIT(riderCollide(&rigs[0], 0, 5.0f, nullptr), ExitedWithCode(3),
                "Couldn't associate rider with dynamic collision structure");
    std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
}
}  // namespace
