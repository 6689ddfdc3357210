#include "com/action/replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qmem.h"
#include "com/action/action.h"
#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "com/action/game.h"
#include "com/action/overlayint.h"
#include "com/action/prop.h"
#include "com/action/physride.h"
#include "com/action/prop.h"
#include "com/action/game.h"
#include "com/action/ridermode.h"
#include "pacing/vslpacing.h"
#include "support/colworld.h"
#include "support/debugprint.h"
#include "support/qtwengine.h"
#include "support/tempdir.h"

using namespace physride;

namespace {
using ::testing::ExitedWithCode;
using Bytes = std::vector<uint8_t>;

struct PadTick {
    uint32_t held;
    float    a[2];  // stick A x, y
    float    b[2];
    bool     lost;
};

class Replay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startFloorLevel(engine));
        ASSERT_EQ(qmemStaticInit(1u << 20), 1);
        replayInit();
        placeBike(0, 0, 0);  // a rider the start of a play can put back at its start
        std::memset(gContrlerPads, 0, sizeof gContrlerPads);
    }
    void TearDown() override { std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup); }

    // One poll of a pad as the controllers leave it.
    void pad(const PadTick& t, int n = 0)
    {
        ContrlerPad& p = gContrlerPads[n];
        std::memcpy(p.state.previous, p.state.sticks, sizeof p.state.sticks);
        p.state.changed   = p.state.held ^ t.held;
        p.state.held      = t.held;
        p.state.sticks[0] = t.a[0];
        p.state.sticks[1] = t.a[1];
        p.state.sticks[2] = t.b[0];
        p.state.sticks[3] = t.b[1];
        p.flags           = t.lost ? kContrlerLost : 0;
    }
    Bytes stream(uint8_t h, size_t n)
    {
        uint8_t* blob;
        uint32_t size;
        replayGetBuffer(h, &blob, &size);
        return Bytes(blob + kReplayHeaderBytes, blob + kReplayHeaderBytes + n);
    }
    // The replay stopped and its blob cleared down to a header of its own:
    // configuration, ticks, the stream at 64 of the capacity.
    uint8_t* blankBlob(uint8_t h, uint32_t config, uint32_t ticks, uint32_t capacity)
    {
        replaySetMode(h, kReplayOff);
        uint8_t* blob;
        uint32_t size;
        replayGetBuffer(h, &blob, &size);
        std::memset(blob, 0, size);
        const uint32_t base[] = {config, ticks, 0, 0, 0, 0, 0, 0, 64, capacity};
        std::memcpy(blob, base, sizeof base);
        return blob;
    }
    uint32_t header(uint8_t h, uint32_t offset)
    {
        uint8_t* blob;
        uint32_t size;
        replayGetBuffer(h, &blob, &size);
        uint32_t v;
        std::memcpy(&v, blob + offset, 4);
        return v;
    }
    QtwTestEngine     engine;
    DebugPrintCapture print;
};

TEST_F(Replay, CreateLaysOutTheBlobByItsFlagsAndRoundsTheCapacity)
{
    struct Case {
        uint8_t  flags;
        uint32_t capacity, stream, size, riderStart, propStart, goalStart;
    };
    const Case cases[] = {
        {0, 10, 12, 52 + 12 + 25712 + 7424 + 78, 76, 76 + 25712, 76 + 25712 + 7424},
        {7, 0, 8192, 52 + 8192, 8256, 8256, 8256},
        {kReplayNoRider, 8, 8, 52 + 8 + 7424 + 78, 72, 72, 72 + 7424},
        {kReplayNoProps, 4, 4, 52 + 4 + 25712 + 78, 68, 68 + 25712, 68 + 25712},
    };
    for (const Case& c : cases) {
        const ReplayParams params = {c.flags, 0, c.capacity};
        const uint8_t      h      = replayCreate(&params);
        ASSERT_EQ(h, 0);
        uint8_t* blob;
        uint32_t size;
        EXPECT_EQ(replayGetBuffer(h, &blob, &size), c.flags);
        EXPECT_EQ(size, c.size) << int(c.flags);
        EXPECT_EQ(header(h, kReplayHdrCapacity), c.stream);
        EXPECT_EQ(header(h, kReplayHdrStream), 64u);
        EXPECT_EQ(header(h, kReplayHdrRiderStart), c.riderStart);
        EXPECT_EQ(header(h, kReplayHdrRiderLive), c.riderStart + 12856);
        EXPECT_EQ(header(h, kReplayHdrPropStart), c.propStart);
        EXPECT_EQ(header(h, kReplayHdrPropLive), c.propStart + 3712);
        EXPECT_EQ(header(h, kReplayHdrGoalStart), c.goalStart);
        EXPECT_EQ(header(h, kReplayHdrGoalLive), c.goalStart + 39);
        EXPECT_EQ(replayGetState(h), kReplayOff);
        replayDestroy(h);
    }
}

TEST_F(Replay, FiveHandlesThenNoneAndDestroyGivesTheHeapBack)
{
    void* const        mark   = qmemStaticMark();
    const ReplayParams params = {7, 0, 16};
    for (uint8_t i = 0; i < kReplayMax; i++)
        EXPECT_EQ(replayCreate(&params), i);
    EXPECT_EQ(replayCreate(&params), kReplayNone);
    replayDestroy(2);
    EXPECT_EQ(replayCreate(&params), 2) << "the freed slot is taken again";
    replayDestroyAll();
    EXPECT_EQ(qmemStaticMark(), mark);
    for (ReplayRec* rp : gReplays)
        EXPECT_EQ(rp, nullptr);

    EXPECT_EXIT(replayGetState(5), ExitedWithCode(3), "invalid replay handle");
    EXPECT_EXIT(replaySetMode(1, 1), ExitedWithCode(3), "invalid handle passed or replay has been destroyed");
}

// A press, a 40-tick hold with its keep-alive at 31, a release, a stick A move
// alone, a button and stick B in one tick, a lost pad long enough for a
// keep-alive of its own, and the closing event.
TEST_F(Replay, RecordingWritesTheEventBytesOfTheInput)
{
    gPlayerRecsGroup[0].config = 1;
    const ReplayParams params  = {7, 0, 64};
    const uint8_t      h       = replayCreate(&params);
    ASSERT_EQ(replaySetMode(h, kReplayRecording), kReplayRecording);
    EXPECT_EQ(header(h, kReplayHdrConfig), 1u);
    for (int tick = 1; tick <= 82; tick++) {
        PadTick t = {};
        if (tick >= 2 && tick <= 41)
            t.held = 0x20 | 0x10000;  // the high bit is never recorded
        if (tick >= 45)
            t.a[0] = 0.5f, t.a[1] = -1.0f;
        if (tick >= 46)
            t.held = 0x10, t.b[0] = -0.25f;
        t.lost = tick >= 48;
        pad(t);
        replayUpdate();
    }
    ASSERT_EQ(replaySetMode(h, kReplayOff), kReplayOff);
    const Bytes expect = {
        0x02, 0x20, 0x00,  // tick 2: 0x20 pressed
        0x1F, 0x00, 0x00,  // tick 33: nothing changed for 31 ticks
        0x09, 0x20, 0x00,  // tick 42: released
        0x23, 0x81, 0x3F,  // tick 45: stick A y -127, x 63
        0x01, 0x10, 0x00,  // tick 46: 0x10 pressed
        0x40, 0x00, 0xE1,  // tick 46 too: stick B x -31
        0x1F, 0x00, 0x00,  // tick 77: the pad is lost, yet the wait stays within its bits
        0x06, 0x00, 0x00,  // closing, a tick after the last
        0x00};
    EXPECT_EQ(stream(h, expect.size()), expect);
    EXPECT_EQ(header(h, kReplayHdrTicks), 82u);
    EXPECT_EQ(replayGetField08(h), 82u);
}

// The tick count is a whole 32-bit word: a count past 16 bits carries on.
TEST_F(Replay, TheTickCountCarriesThroughAllFourBytes)
{
    const ReplayParams params = {7, 0, 64};
    const uint8_t      h      = replayCreate(&params);
    ASSERT_EQ(replaySetMode(h, kReplayRecording), kReplayRecording);
    uint8_t* blob;
    uint32_t size;
    replayGetBuffer(h, &blob, &size);
    const uint32_t counted = 0x01FEFFFF;
    std::memcpy(blob + kReplayHdrTicks, &counted, 4);
    pad(PadTick{});
    replayUpdate();
    EXPECT_EQ(header(h, kReplayHdrTicks), 0x01FF0000u);
}

// An event goes in only while more than 3 bytes are left: one that would
// fill the stream exactly stops the recording as well.
TEST_F(Replay, AFullStreamStopsTheRecordingWithItsLogLine)
{
    struct Case {
        uint32_t capacity;
        size_t   events;
    };
    for (const Case c : {Case{8, 2}, Case{12, 3}, Case{16, 5}}) {
        print.clear();
        const ReplayParams params = {7, 0, c.capacity};
        const uint8_t      h      = replayCreate(&params);
        replaySetMode(h, kReplayRecording);
        size_t ticks = 0;
        while (replayGetState(h) == kReplayRecording && ticks < 10) {
            pad({uint32_t(ticks++ & 1 ? 0 : 0x20), {}, {}, false});
            replayUpdate();
        }
        EXPECT_EQ(ticks, c.events + 1) << c.capacity;
        EXPECT_EQ(replayGetState(h), kReplayOff);
        EXPECT_TRUE(print.has("vslreplayUpdate: reached end of replay buffer (replay 0, 0 seconds)\n"));
        Bytes want;
        for (size_t e = 0; e < c.events; e++)
            want.insert(want.end(), {0x01, 0x20, 0x00});
        want.resize(c.capacity, 0);
        EXPECT_EQ(stream(h, c.capacity), want) << "what it had is kept";
        replayDestroy(h);
    }
    // the line tells the seconds of 30 ticks: a press, its keep-alive, and a
    // release on the 60th tick with no room left
    print.clear();
    const ReplayParams params = {7, 0, 8};
    const uint8_t      h      = replayCreate(&params);
    replaySetMode(h, kReplayRecording);
    for (int tick = 1; tick <= 60; tick++) {
        pad({tick < 60 ? 0x20u : 0u, {}, {}, false});
        replayUpdate();
    }
    EXPECT_EQ(replayGetState(h), kReplayOff);
    EXPECT_TRUE(print.has("vslreplayUpdate: reached end of replay buffer (replay 0, 2 seconds)\n")) << print.text();
}

TEST_F(Replay, AReplayWithNoTicksRefusesToPlay)
{
    const ReplayParams params = {7, 0, 64};
    const uint8_t      h      = replayCreate(&params);
    replaySetMode(h, kReplayRecording);
    EXPECT_EQ(replaySetMode(h, kReplayPlaying), kReplayOff);
    EXPECT_EQ(replayGetState(h), kReplayOff);
    EXPECT_EQ(stream(h, 3), (Bytes{0x01, 0x00, 0x00})) << "the recording was closed";
}

// A blob written from outside (the demo assets) plays only when its header
// describes this buffer.
TEST_F(Replay, ABlobFromOutsideMustFitItsBufferToPlay)
{
    const ReplayParams params = {7, 0, 64};
    const uint8_t      h      = replayCreate(&params);
    struct Case {
        uint32_t offset, value;
        uint8_t  mode;
    };
    const Case cases[] = {
        {kReplayHdrCapacity, 68, kReplayOff}, {kReplayHdrCapacity, 62, kReplayOff}, {kReplayHdrStream, 60, kReplayOff},
        {kReplayHdrConfig, 3, kReplayOff},    {kReplayHdrConfig, 0x80, kReplayOff},
        {kReplayHdrCapacity, 32, kReplayPlaying},
    };
    uint8_t* blob = nullptr;
    for (const Case& c : cases) {
        blob = blankBlob(h, 2, 10, 64);
        std::memcpy(blob + c.offset, &c.value, 4);
        EXPECT_EQ(replaySetMode(h, kReplayPlaying), c.mode) << c.offset << " " << c.value;
    }
    EXPECT_EQ(gPlayerRecsGroup[0].config, 2) << "the configuration of the blob";

    // a stick byte no recording writes stays at the edge of the range
    replaySetMode(h, kReplayOff);
    const uint8_t events[] = {0x21, 0x80, 0x80, 0x41, 0x81, 0x7F};
    std::memcpy(blob + kReplayHeaderBytes, events, sizeof events);
    ASSERT_EQ(replaySetMode(h, kReplayPlaying), kReplayPlaying);
    replayUpdate();
    EXPECT_EQ(gPlayerRecsGroup[0].stickA[0], -1.0f);
    EXPECT_EQ(gPlayerRecsGroup[0].stickA[1], -1.0f);
    EXPECT_EQ(gPlayerRecsGroup[0].stickB[0], 0.0f) << "stick B comes a tick later";
    replayUpdate();
    EXPECT_EQ(gPlayerRecsGroup[0].stickB[0], 1.0f);
    EXPECT_EQ(gPlayerRecsGroup[0].stickB[1], -1.0f);
    EXPECT_EQ(gPlayerRecsGroup[0].prevStickA[0], -1.0f);
}

// A demo file from the replay library is taken only when its header could
// have come from the demo's own buffer: the stream where the header ends, a
// whole-word capacity that fits the buffer and a configuration the pads have.
TEST(ReplayDemoBlob, TheHeaderMustFitTheDemoBuffer)
{
    struct Case {
        uint32_t size, stream, capacity, config;
        int32_t  valid;
    };
    const uint32_t header = kReplayHeaderBytes;
    const Case     cases[] = {
        {header, 64, kActionDemoStream, kContrlerConfigs - 1, 1},
        {header - 1, 64, 0, 0, 0},
        {header, 65, 0, 0, 0},
        {header, 63, 0, 0, 0},
        {header, 0x00010040, 0, 0, 0},
        {header, 0x80000040, 0, 0, 0},
        {header, 64, kActionDemoStream + 4, 0, 0},
        {header, 64, 2, 0, 0},
        {header, 64, 1, 0, 0},
        {header, 64, 0, kContrlerConfigs, 0},
        {header, 64, 0, 0x81, 0},
        {header, 64, 0, 0xFF00u | (kContrlerConfigs - 1), 1},  // the configuration is the low byte
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> blob(header, 0);
        for (int b = 0; b < 4; b++) {
            blob[kReplayHdrStream + b]   = uint8_t(c.stream >> 8 * b);
            blob[kReplayHdrCapacity + b] = uint8_t(c.capacity >> 8 * b);
            blob[kReplayHdrConfig + b]   = uint8_t(c.config >> 8 * b);
        }
        EXPECT_EQ(actionDemoBlobValid(blob.data(), c.size), c.valid)
            << c.size << " " << c.stream << " " << c.capacity << " " << c.config;
    }
}

// The attract demos take their three entries in turn: the count picks the
// entry's level, and says how many rounds of the three have gone.
TEST(ReplayDemoPick, TheCountPicksTheEntrysLevelAndItsRound)
{
    const int32_t levels[3] = {4, 0, 1};
    const uint8_t saved     = gActionDemoCount;
    for (uint8_t count = 0; count < 9; count++) {
        gActionDemoCount = count;
        gSelLevelSetting = -1;
        EXPECT_EQ(actionPickDemo(), count / 3) << int(count);
        EXPECT_EQ(gSelLevelSetting, levels[count % 3]) << int(count);
    }
    gActionDemoCount = saved;
}

// Playback reads an event only while more than 3 bytes of the stream are left;
// a one-tick replay plays its tick and ends; a wait has five bits.
TEST_F(Replay, PlaybackReadsWhileMoreThanThreeBytesAreLeft)
{
    const ReplayParams params = {7, 0, 64};
    const uint8_t      h      = replayCreate(&params);
    // 0x20 pressed and released in turn a tick apart, then 0x40 pressed two
    // ticks later in the stream's last event: at byte 12 of 16 (4 left: read
    // when its wait is over), at byte 9 of 12 (3 left: never read)
    struct Case {
        uint32_t capacity, last;
        bool     read;
    };
    for (const Case c : {Case{16, 12, true}, Case{12, 9, false}}) {
        uint8_t* events = blankBlob(h, 0, 8, c.capacity) + kReplayHeaderBytes;
        for (uint32_t at = 0; at < c.last; at += 3)
            events[at] = 0x01, events[at + 1] = 0x20;
        events[c.last] = 0x02, events[c.last + 1] = 0x40;
        ASSERT_EQ(replaySetMode(h, kReplayPlaying), kReplayPlaying);
        const uint32_t before = c.last / 3;  // ticks of the events before it
        for (uint32_t tick = 0; tick <= before; tick++)
            replayUpdate();
        const uint32_t then = (before & 1) ? 0x20 : 0;
        EXPECT_EQ(gPlayerRecsGroup[0].held, then) << c.capacity << ": not before its wait";
        replayUpdate();
        EXPECT_EQ(gPlayerRecsGroup[0].held, c.read ? 0x40 : then) << c.capacity;
    }

    const uint8_t press[] = {0x01, 0x10, 0x80, 0x01, 0x00, 0x00};  // and the closing event
    std::memcpy(blankBlob(h, 0, 1, 64) + kReplayHeaderBytes, press, sizeof press);
    ASSERT_EQ(replaySetMode(h, kReplayPlaying), kReplayPlaying);
    replayUpdate();
    EXPECT_EQ(gPlayerRecsGroup[0].held, 0x8010u) << "all 16 bits";
    EXPECT_EQ(replayGetState(h), kReplayEnded);

    // a wait takes all five bits: a release 20 ticks after the press
    const uint8_t later[] = {0x01, 0x10, 0x00, 0x14, 0x10, 0x00, 0x01, 0x00, 0x00};
    std::memcpy(blankBlob(h, 0, 30, 64) + kReplayHeaderBytes, later, sizeof later);
    ASSERT_EQ(replaySetMode(h, kReplayPlaying), kReplayPlaying);
    for (int tick = 1; tick <= 20; tick++)
        replayUpdate();
    EXPECT_EQ(gPlayerRecsGroup[0].held, 0x10u);
    replayUpdate();
    EXPECT_EQ(gPlayerRecsGroup[0].held, 0u);
}

// The record, its actors, pose and rig, the props and the goals come back at
// the start of every play, and leaving play brings back what was there before.
TEST_F(Replay, PlayLoadsTheStartStateAndStoppingRestoresTheLiveState)
{
    static QActor     riderActor, bikeActor;
    static QActorPose riderPose, bikePose;
    static QoverRig   rig;
    RiderRec*         r = &gPlayerRecsGroup[0];
    r->flags            = kRiderFlagActive;
    r->riderActor       = &riderActor;
    r->riderActor->pose = &riderPose;
    r->riderRig         = &rig;
    r->bikeActor        = &bikeActor;
    bikeActor.pose      = &bikePose;
    qmatrixIdentity(&r->orientation);
    gSelLevelSetting = 2;
    GoalInfo* goals  = comdataGetGoalInfo(0, 2);

    auto stamp = [&](uint8_t v) {
        r->position         = {float(v), 0, 0};
        riderActor.position = {0, float(v), 0};
        riderPose.rec[0].clock = v;
        rig.origin          = {0, 0, float(v)};
        bikeActor.position  = {float(v), float(v), 0};
        bikePose.rec[0].height = float(v);
        std::memset(&gPropRecordsGroup, v, sizeof gPropRecordsGroup);
        goals->done = v;
    };
    stamp(1);
    pad({0x18011, {}, {}, false});
    const ReplayParams params = {0, 0, 64};
    const uint8_t      h      = replayCreate(&params);
    replaySetMode(h, kReplayRecording);
    for (int tick = 0; tick < 3; tick++)
        replayUpdate();
    replaySetMode(h, kReplayOff);
    stamp(2);

    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(replaySetMode(h, kReplayPlaying), kReplayPlaying);
        EXPECT_EQ(r->position.x, 1.0f);
        EXPECT_EQ(riderActor.position.y, 1.0f);
        EXPECT_EQ(riderPose.rec[0].clock, 1u);
        EXPECT_EQ(rig.origin.z, 1.0f);
        EXPECT_EQ(bikeActor.position.x, 1.0f);
        EXPECT_EQ(bikePose.rec[0].height, 1.0f);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&gPropRecordsGroup)[100], 1);
        EXPECT_EQ(goals->done, 1);
        EXPECT_EQ(header(h, 44), 0x8011u) << "the last button word: the snapshot's buttons, low 16 bits";
        for (int tick = 0; tick < 3; tick++)
            replayUpdate();
        EXPECT_EQ(replayGetState(h), kReplayEnded);
        EXPECT_EQ(r->held, 0x8011u);
        stamp(3);
        ASSERT_EQ(replaySetMode(h, kReplayOff), kReplayOff);
        EXPECT_EQ(r->position.x, 2.0f);
        EXPECT_EQ(riderActor.position.y, 2.0f);
        EXPECT_EQ(riderPose.rec[0].clock, 2u);
        EXPECT_EQ(rig.origin.z, 3.0f) << "the rig stays as the playback left it";
        EXPECT_EQ(bikeActor.position.x, 2.0f);
        EXPECT_EQ(bikePose.rec[0].height, 2.0f);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&gPropRecordsGroup)[3000], 2);
        EXPECT_EQ(goals->done, 2);
    }

    // played to its end and started again: the state from before the first
    // play is what stopping brings back, not the state the end left
    ASSERT_EQ(r->position.x, 2.0f);
    replaySetMode(h, kReplayPlaying);
    for (int tick = 0; tick < 3; tick++)
        replayUpdate();
    ASSERT_EQ(replayGetState(h), kReplayEnded);
    stamp(3);
    ASSERT_EQ(replaySetMode(h, kReplayPlaying), kReplayPlaying);
    EXPECT_EQ(r->position.x, 1.0f);
    EXPECT_EQ(goals->done, 1);
    replaySetMode(h, kReplayOff);
    EXPECT_EQ(r->position.x, 2.0f);
    EXPECT_EQ(riderActor.position.y, 2.0f);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&gPropRecordsGroup)[3000], 2);
    EXPECT_EQ(goals->done, 2);

    // outside career sub-mode 0 the goals are left alone
    gGameSubMode = 1;
    goals->done  = 9;
    replaySetMode(h, kReplayPlaying);
    EXPECT_EQ(goals->done, 9);
}

// The goals travel with a replay on the six career levels only; past them
// there are no goals to touch.
TEST_F(Replay, GoalsTravelOnlyOnTheCareerLevels)
{
    gGameMode    = 0;
    gGameSubMode = 0;
    for (const int32_t level : {0, 5, 6}) {
        gSelLevelSetting          = level;
        GoalInfo* goals           = level < 6 ? comdataGetGoalInfo(0, level) : nullptr;
        const ReplayParams params = {kReplayNoRider | kReplayNoProps, 0, 64};
        const uint8_t      h      = replayCreate(&params);
        if (goals)
            goals->done = 7;
        replaySetMode(h, kReplayRecording);
        for (int tick = 0; tick < 2; tick++)
            replayUpdate();
        replaySetMode(h, kReplayOff);
        uint8_t* blob;
        uint32_t size;
        replayGetBuffer(h, &blob, &size);
        GoalInfo start;
        std::memcpy(&start, blob + header(h, kReplayHdrGoalStart) - 12, sizeof start);
        EXPECT_EQ(start.done, level < 6 ? 7 : 0) << level;
        if (goals)
            goals->done = 8;
        ASSERT_EQ(replaySetMode(h, kReplayPlaying), kReplayPlaying) << level;
        replaySetMode(h, kReplayOff);
        if (goals) {
            EXPECT_EQ(goals->done, 8) << "the live goals back";
        }
        replayDestroy(h);
    }
}

// A run recorded with snapshots and played back drives the rider record
// exactly as the live pads did, every tick, through the mode machine and the
// physics.
TEST_F(Replay, APlayedBackRunGivesTheLiveRidersRecordsEveryTick)
{
    RiderRec*          r      = placeBike(0, 0, 10);
    const ReplayParams params = {kReplayNoProps | kReplayNoGoals, 0, 1024};
    const uint8_t      h      = replayCreate(&params);
    auto script = [](int tick) {
        PadTick t = {};
        t.held    = (tick / 7) % 3 == 1 ? 0x20u : (tick / 11) % 2 ? 0x41u : 0u;
        t.a[0]    = float(tick % 13) / 13.0f - 0.4f;
        t.a[1]    = tick > 40 ? -0.7f : 0.3f;
        t.b[0]    = tick % 50 > 25 ? 0.9f : 0.0f;
        return t;
    };
    replaySetMode(h, kReplayRecording);
    std::vector<RiderRec> live;
    for (int tick = 0; tick < 120; tick++) {
        pad(script(tick));
        replayUpdate();
        riderReadPads();
        riderUpdateAll();
        physUpdateRiders();
        live.push_back(*r);
    }
    replaySetMode(h, kReplayOff);
    const RiderRec after = *r;

    ASSERT_EQ(replaySetMode(h, kReplayPlaying), kReplayPlaying);
    std::memset(gContrlerPads, 0, sizeof gContrlerPads);
    for (int tick = 0; tick < 120; tick++) {
        replayUpdate();
        riderUpdateAll();
        physUpdateRiders();
        ASSERT_EQ(std::memcmp(&live[tick], r, sizeof *r), 0) << "tick " << tick;
    }
    EXPECT_EQ(replayGetState(h), kReplayEnded);
    replaySetMode(h, kReplayOff);
    EXPECT_EQ(std::memcmp(&after, r, sizeof *r), 0) << "stopping restores the live state";
}
}  // namespace

namespace {
// A rider's part of the simulation hash: after the random state, the two
// pads, the camera's player and its camera.
constexpr uint32_t kHashRider0 = 4 + 2 * 28 + 4 + 24;
constexpr uint32_t kHashRider  = 82;

Bytes riderHash(int rider)
{
    uint8_t        bytes[256];
    const uint32_t n = vslSimStateBytes(bytes);
    EXPECT_EQ(n, 256u);
    const uint8_t* at = bytes + kHashRider0 + kHashRider * uint32_t(rider);
    return Bytes(at, at + kHashRider);
}

// What the replay feeds into the rider record.
struct RiderInput {
    uint32_t held, changed;
    float    sticks[8];
    uint8_t  config;
    bool     operator==(const RiderInput&) const = default;
};
RiderInput riderInput(const RiderRec& r)
{
    return {r.held, r.changed,
            {r.stickA[0], r.stickA[1], r.stickB[0], r.stickB[1], r.prevStickA[0], r.prevStickA[1], r.prevStickB[0],
             r.prevStickB[1]},
            r.config};
}

// The second player of a two-player game rides a run as the game records it
// (no snapshots, the run starting from the rider's reset), the end menu dumps
// the replay, and the attract demo plays the file on its own rider: every
// tick the demo's rider gives the hash's rider bytes and the input the live
// rider had.
TEST_F(Replay, ATwoPlayerDumpPlayedAsTheDemoGivesTheLiveRidersRecords)
{
    constexpr int      kTicks = 150;
    constexpr int32_t  kLevel = 1, kCharacter = 0;
    const RiderRec     bike   = *placeBike(0, 0, 0);
    gPlayerRecsGroup[1]       = bike;
    gPlayerRecsGroup[0].flags = 0;
    gPlayerCount              = 2;
    gGameMode                 = 2;
    gCurrentPlayer            = 1;
    gSelLevelSetting          = kLevel;
    vslSaveProfiles[1].padIndex = 1;
    vslSaveProfiles[1].config   = 1;

    // the game's replay of player 1, the run set up and started as the game does
    const ReplayParams game = {kReplayNoRider | kReplayNoProps | kReplayNoGoals, 1, 4096 / 2};
    const uint8_t      h    = replayCreate(&game);
    riderReset(0, 0);
    gameResetRider(1, 1);
    gPlayerRecsGroup[1].config = vslSaveProfiles[1].config;
    // the rider card's confirm is still held when the run starts
    auto script = [](int tick) {
        PadTick t = {};
        t.held    = tick < 4 ? 0x1u : (tick / 9) % 3 == 1 ? 0x20u : (tick / 13) % 2 ? 0x41u : 0u;
        t.a[0]    = float(tick % 17) / 17.0f - 0.3f;
        t.a[1]    = tick > 60 ? -0.8f : 0.4f;
        t.b[1]    = tick % 40 > 30 ? 0.6f : 0.0f;
        return t;
    };
    pad(script(0), 1);
    pad(script(0), 1);  // held from the tick before: nothing newly pressed
    ASSERT_EQ(replaySetMode(h, kReplayRecording), kReplayRecording);
    std::vector<Bytes>      hashes;
    std::vector<RiderInput> inputs;
    for (int tick = 0; tick < kTicks; tick++) {
        pad(script(tick), 1);
        replayUpdate();
        riderReadPads();
        riderUpdateAll();
        physUpdateRiders();
        propUpdate();
        hashes.push_back(riderHash(1));
        inputs.push_back(riderInput(gPlayerRecsGroup[1]));
    }
    replaySetMode(h, kReplayOff);
    ASSERT_NE(hashes.front(), hashes.back()) << "the rider went somewhere";

    // the end menu's dump, read back as the replay library would hand it over
    ASSERT_EQ(ovlDumpReplay(h, kLevel, kCharacter), 1);
    const std::string file = readFile(engine.game->file("replay/demo0100.rpy"));
    replayDestroy(h);

    // the attract demo: a level of its own with one rider, in the first mode,
    // that rider reset on entering the demo and by the play itself
    std::memset(static_cast<void*>(&gPlayerRecsGroup[1]), 0, sizeof gPlayerRecsGroup[1]);
    std::memset(gContrlerPads, 0, sizeof gContrlerPads);
    *placeBike(300, 0, 25) = bike;
    gPlayerRecsGroup[0].position = {300, 0, 40};
    gPlayerCount   = 0;
    gGameMode      = 0;
    gGameSubMode   = 0;
    gCurrentPlayer = 0;
    gameResetRider(0, 1);
    const ReplayParams demo = {kReplayNoRider | kReplayNoProps | kReplayNoGoals, 0, kActionDemoStream};
    const uint8_t      d    = replayCreate(&demo);
    uint8_t*           blob;
    uint32_t           room;
    replayGetBuffer(d, &blob, &room);
    ASSERT_LE(file.size(), room);
    std::memcpy(blob, file.data(), file.size());
    ASSERT_EQ(actionDemoBlobValid(blob, uint32_t(file.size())), 1);
    ASSERT_EQ(replaySetMode(d, kReplayPlaying), kReplayPlaying);
    int played = 0;
    for (; played < kTicks; played++) {
        replayUpdate();
        if (replayGetState(d) != kReplayPlaying)
            break;  // the demo's tick simulates nothing once its replay has ended
        riderUpdateAll();
        physUpdateRiders();
        propUpdate();
        RiderInput expect = inputs[played];
        if (played == 0) {
            // the replay knows no word before its first: what is held there
            // comes as newly pressed, and the sticks come from the centre
            expect.changed = expect.held;
            std::fill(expect.sticks + 4, expect.sticks + 8, 0.0f);
        }
        ASSERT_EQ(riderInput(gPlayerRecsGroup[0]), expect) << "tick " << played;
        ASSERT_EQ(riderHash(0), hashes[played]) << "tick " << played;
    }
    EXPECT_EQ(played, kTicks - 1) << "every tick but the last, which ends the replay";
    EXPECT_EQ(replayGetState(d), kReplayEnded);
}
}  // namespace
