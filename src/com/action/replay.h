#pragma once
// Replay buffers: one rider's pad input as an event stream, with snapshots of
// the rider, the props and the goals taken when recording started, played
// back into the rider record while the rider logic and physics run. Five
// handles (0-4), each one block of the level's static heap.
#include <cstddef>
#include <cstdint>

#include "com/action/rider.h"

struct ContrlerPad;

constexpr int      kReplayMax         = 5;
constexpr uint8_t  kReplayNone        = 255;
constexpr uint32_t kReplayHeaderBytes = 52;
constexpr uint32_t kReplayDefaultCapacity = 8192;

enum ReplayMode : uint8_t {
    kReplayOff       = 0,
    kReplayRecording = 1,
    kReplayPlaying   = 2,
    kReplayEnded     = 4,
};

// Flag bits: sections left out of the blob.
enum : uint8_t {
    kReplayNoRider = 1u << 0,
    kReplayNoProps = 1u << 1,
    kReplayNoGoals = 1u << 2,
};

// Event tags: kind in bits 5-7, the wait in bits 0-4.
enum : uint8_t {
    kReplayEventButtons = 0,
    kReplayEventStickA  = 1,
    kReplayEventStickB  = 2,
    kReplayWaitMask     = 0x1F,
    kReplayWaitMax      = 31,
};

// The blob's header, little-endian; "rel" offsets count from 12 bytes before
// the blob's first byte.
enum : uint32_t {
    kReplayHdrConfig     = 0,
    kReplayHdrTicks      = 4,
    kReplayHdrRiderStart = 8,
    kReplayHdrRiderLive  = 12,
    kReplayHdrPropStart  = 16,
    kReplayHdrPropLive   = 20,
    kReplayHdrGoalStart  = 24,
    kReplayHdrGoalLive   = 28,
    kReplayHdrStream     = 32,
    kReplayHdrCapacity   = 36,
    kReplayHdrButtons    = 44,
    kReplayHdrStickA     = 48,
    kReplayHdrStickB     = 50,
    kReplayRelBase       = 12,
};

// A byte image of the rider's records, meaningful only to this program.
struct RiderSnapshot {
    RiderRec   rider;
    QActor     actor;
    QActorPose pose;
    QoverRig   rig;
    QVec3      bikePosition;
    float      unused;
    float      bikeHeight;
    uint32_t   held;
    uint8_t    spare[kRiderSnapshotBytes - sizeof(RiderRec) - sizeof(QActor) - sizeof(QActorPose) - sizeof(QoverRig) - 24];
};
static_assert(sizeof(RiderSnapshot) == kRiderSnapshotBytes);
static_assert(offsetof(RiderSnapshot, held) + 4 + sizeof(RiderSnapshot::spare) == kRiderSnapshotBytes);

struct ReplayParams {
    uint8_t  flags;
    uint8_t  rider;
    uint32_t capacity;  // 0: 8,192; else rounded up to a multiple of 4
};

struct ReplayRec {
    void*    mark;  // the static heap before the block
    uint8_t  mode;
    uint8_t  wait;
    uint8_t  rider;
    uint8_t  flags;
    uint32_t position;
    uint32_t cursor;    // into the event stream
    uint32_t capacity;  // of the stream as allocated
    uint32_t size;      // of the blob
    uint8_t* data;      // the blob, right after this record
};

extern ReplayRec* gReplays[kReplayMax];

void    replayInit();
uint8_t replayCreate(const ReplayParams* params);  // handle, or 255 when all are in use
void    replayDestroy(uint8_t handle);
void    replayDestroyAll();
uint8_t replaySetMode(uint8_t handle, uint8_t mode);  // the mode now set
void    replayUpdate();
uint8_t replayGetState(uint8_t handle);
uint8_t replayGetRider(uint8_t handle);
uint8_t replaySetRider(uint8_t handle, uint8_t rider);
uint32_t replayGetField08(uint8_t handle);  // ticks recorded or played
uint8_t replayGetBuffer(uint8_t handle, uint8_t** blob, uint32_t* size);  // the flags
void    snapshotSave(RiderSnapshot* snapshot, const RiderRec* rider, const ContrlerPad* pad);
