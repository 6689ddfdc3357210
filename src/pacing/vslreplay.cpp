/*
 * Records the results and states of device reads to a binary file, or plays such a file back in
 * place of the real input. vslReplayMode picks the mode once from the environment, and
 * vslReplayStart opens the file and writes or reads its header. After that vslReplayDeviceState
 * and vslReplayAcquire place each answer by shown frame and by read index within the frame, so
 * both runs must make their reads in the same order. Device records are written only on a change,
 * and a replay holds each one until the next applies. Some frames after the last record a replay
 * ends the process.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pacing/vslpacing.h"
#include "platform/vslfile.h"
#include "platform/vsllog.h"

namespace {
constexpr uint32_t kVersion      = 2;
constexpr uint32_t kSaveMax      = 1048576;
// Magic 4, version 4, present 1, kind 1, vendor 2, product 2, name 128 and save size 4 bytes.
constexpr int      kHeaderSize   = 146;  // up to the save bytes
// Frame 4, index 4, device 1, result 4 and length 2 bytes.
constexpr int      kRecordHead   = 15;
constexpr uint8_t  kMarker       = 2;
constexpr uint8_t  kAcquire      = 3;  // a slot of its own: it holds until the next Acquire says otherwise
constexpr int      kSlots        = 4;
constexpr uint32_t kInputLost    = 0x8007001E;  // a read's result: the device is gone
constexpr uint32_t kMarkerFrames = 30;
constexpr uint32_t kTailFrames   = 60;

bool     gChecked;
int      gMode;
char     gPath[kVslPathMax];
FILE*    gFile;
uint32_t gLastFrame;
uint32_t gReadIndex;

// replay
VslReplayRecord gNext;
// False after the last whole record, which is how replay knows the recording has ended.
bool            gHaveNext;
VslReplayRecord gCurrent[kSlots];
bool            gHasCurrent[kSlots];
uint32_t        gApplied;
bool            gEnded;
uint32_t        gEndFrame;

// record
VslReplayRecord gWritten[kSlots];
bool            gHasWritten[kSlots];
uint32_t        gRecords;

uint8_t gSave[kSaveMax];
uint8_t gRecordedSave[kSaveMax];

// Values are put together byte by byte, so the file is little-endian on any host.
uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
void     put16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

// "save\SAVE.DAT" as it is now: up to 1 MiB, 0 bytes when it cannot be read.
uint32_t readSave(uint8_t* out)
{
    char path[kVslPathMax];
    if (!vslPathResolve("save\\SAVE.DAT", path, sizeof path))
        return 0;
    FILE* f = fopen(path, "rb");
    if (!f)
        return 0;
    size_t n = fread(out, 1, kSaveMax, f);
    fclose(f);
    return (uint32_t)n;
}

[[noreturn]] void notARecording()
{
    vslLog("replay: %s is not a version %d recording\n", gPath, (int)kVersion);
    vslExitProcess(1);
}

void readNext()
{
    gHaveNext = vslReplayReadRecord(gFile, &gNext) != 0;
}

void startReplay(PadInfo* pad)
{
    gFile = fopen(gPath, "rb");
    if (!gFile)
        notARecording();
    uint32_t saveSize = 0;
    switch (vslReplayReadHeader(gFile, pad, gRecordedSave, &saveSize)) {
    case kVslReplayNotRecording: notARecording();
    case kVslReplayCut:
        vslLog("replay: %s is cut short\n", gPath);
        vslExitProcess(1);
    default: break;
    }
    uint32_t now = readSave(gSave);
    // The sizes are compared first, so memcmp covers equal lengths; a difference is only reported
    // and the replay goes on.
    if (now != saveSize || memcmp(gSave, gRecordedSave, now) != 0)
        vslLog("replay: warning: save/SAVE.DAT differs from the recording's (%u vs %u bytes); the run may differ\n",
               now, saveSize);
    readNext();
    vslLog("replay: replaying %s (pad %s)\n", gPath, pad->present ? pad->name : "none");
}

// One write per record on an unbuffered file: whatever was written before a
// crash is on disk whole, so the recording reads up to its last full record.
bool writeBytes(const uint8_t* bytes, size_t size)
{
    if (!gFile)
        return false;
    if (fwrite(bytes, 1, size, gFile) == size)
        return true;
    vslLog("replay: cannot write %s\n", gPath);
    // With gFile null the later calls return early, so a failed write ends the recording.
    fclose(gFile);
    gFile = nullptr;
    return false;
}

bool writeRecord(const VslReplayRecord& r)
{
    uint8_t buf[kRecordHead + 256];
    put32(buf, r.frame);
    put32(buf + 4, r.index);
    buf[8] = r.device;
    put32(buf + 9, r.result);
    put16(buf + 13, r.length);
    memcpy(buf + kRecordHead, r.bytes, r.length);
    if (!writeBytes(buf, kRecordHead + (size_t)r.length))
        return false;
    gRecords++;
    return true;
}

void startRecord(const PadInfo* pad)
{
    gFile = fopen(gPath, "wb");
    if (!gFile) {
        vslLog("replay: cannot create %s, not recording\n", gPath);
        gMode = 0;
        return;
    }
    setvbuf(gFile, nullptr, _IONBF, 0);
    uint32_t saveSize = readSave(gSave);
    uint8_t  head[kHeaderSize];
    memcpy(head, "VSLR", 4);
    put32(head + 4, kVersion);
    head[8] = (uint8_t)pad->present;
    head[9] = (uint8_t)pad->kind;
    put16(head + 10, pad->vendor);
    put16(head + 12, pad->product);
    memset(head + 14, 0, 128);
    // At most 127 bytes of the name go into the zeroed field, so it always ends in a zero.
    memcpy(head + 14, pad->name, strnlen(pad->name, 127));
    put32(head + 142, saveSize);
    if (!writeBytes(head, sizeof head) || !writeBytes(gSave, saveSize))
        return;
    vslLog("replay: recording into %s (pad %s, save %u bytes)\n", gPath, pad->present ? pad->name : "none",
           saveSize);
}

void record(int device, uint32_t frame, const int32_t* result, const uint8_t* state, uint32_t length)
{
    VslReplayRecord& last = gWritten[device];
    // Only a change of result, length or bytes is stored; a state that stays the same over 100
    // reads costs one record. The first read of a device is stored in any case.
    if (gHasWritten[device] && last.result == (uint32_t)*result && last.length == length &&
        memcmp(last.bytes, state, length) == 0)
        return;
    gHasWritten[device] = true;
    last.frame          = frame;
    last.index          = gReadIndex;
    last.device         = (uint8_t)device;
    last.result         = (uint32_t)*result;
    last.length         = (uint16_t)length;
    memcpy(last.bytes, state, length);
    writeRecord(last);
}

// The records up to this read become the devices' current states.
void catchUp(uint32_t frame)
{
    // Records are ordered by frame, then by read index: one at frame 10, index 1 waits for the
    // second read of that frame, or for any read of a later frame. Markers are passed over without
    // changing a state.
    while (gHaveNext && (gNext.frame < frame || (gNext.frame == frame && gNext.index <= gReadIndex))) {
        if (gNext.device != kMarker) {
            gCurrent[gNext.device]    = gNext;
            gHasCurrent[gNext.device] = true;
            gApplied++;
        }
        readNext();
    }
}

void replay(int device, uint32_t frame, int32_t* result, uint8_t* state, uint32_t length)
{
    catchUp(frame);
    const VslReplayRecord& cur = gCurrent[device];
    // With no record yet, or one of another length, the caller's own result and state stay as they
    // are.
    if (gHasCurrent[device] && cur.length == length) {
        *result = (int32_t)cur.result;
        memcpy(state, cur.bytes, length);
    }
    if (gHaveNext)
        return;
    if (!gEnded) {
        gEnded    = true;
        gEndFrame = frame;
        vslLog("replay: end of the recording at frame %u (%d changes replayed)\n", frame, (int)gApplied);
    } else if (frame - gEndFrame > kTailFrames) {
        // The end is noted at the read that uses up the last record; with that at frame 500 the
        // process exits at the first read from frame 561 on.
        vslLog("replay: done\n");
        fflush(nullptr);
        vslExitProcess(0);
    }
}
}  // namespace

int vslReplayReadHeader(FILE* f, PadInfo* pad, uint8_t* save, uint32_t* saveSize)
{
    memset(pad, 0, sizeof *pad);
    *saveSize = 0;
    uint8_t head[kHeaderSize];
    // The stored size is checked before the save is read, so it fits the 1 MiB buffer.
    if (fread(head, 1, sizeof head, f) != sizeof head || memcmp(head, "VSLR", 4) != 0 || le32(head + 4) != kVersion ||
        le32(head + 142) > kSaveMax)
        return kVslReplayNotRecording;
    pad->present = head[8];
    pad->kind    = head[9];
    pad->vendor  = le16(head + 10);
    pad->product = le16(head + 12);
    memcpy(pad->name, head + 14, 128);
    pad->name[127] = 0;
    uint32_t n     = le32(head + 142);
    if (fread(save, 1, n, f) != n)
        return kVslReplayCut;
    *saveSize = n;
    return kVslReplayOk;
}

int vslReplayReadRecord(FILE* f, VslReplayRecord* r)
{
    uint8_t head[kRecordHead];
    if (fread(head, 1, sizeof head, f) != sizeof head)
        return 0;
    r->frame  = le32(head);
    r->index  = le32(head + 4);
    r->device = head[8];
    r->result = le32(head + 9);
    r->length = le16(head + 13);
    // These limits protect the arrays: device indexes the four slots in catchUp, and length has to
    // fit bytes.
    if (r->device > kAcquire || r->length > 256 || (r->device == kAcquire && r->length != 0))
        return 0;
    return fread(r->bytes, 1, r->length, f) == r->length ? 1 : 0;
}

int vslReplayMode()
{
    if (gChecked)
        return gMode;
    gChecked = true;
    const char* names[] = {"VSL_REPLAY", "VSL_RECORD"};
    for (int i = 0; i < 2; i++) {
        const char* v = getenv(names[i]);
        if (!v || !v[0])
            continue;
        // VSL_REPLAY gives 2 and VSL_RECORD gives 1; when both are set, replay wins because it is
        // looked up first.
        gMode = 2 - i;
        // A path that does not fit opens nothing rather than a shorter name.
        if (strlen(v) >= sizeof gPath)
            v = "";
        snprintf(gPath, sizeof gPath, "%s", v);
        break;
    }
    return gMode;
}

void vslReplayStart(PadInfo* pad)
{
    int mode = vslReplayMode();
    if (mode == 2) {
        // In a replay pad is filled from the header; in a recording it is read and must already
        // describe the pad.
        memset(pad, 0, sizeof *pad);
        startReplay(pad);
    } else if (mode == 1) {
        startRecord(pad);
    }
}

namespace {
uint32_t enterFrame()
{
    const uint32_t frame = vslPacingShownFrames();
    if (frame != gLastFrame) {
        gLastFrame = frame;
        gReadIndex = 0;
        // Markers hold no state. They keep records coming while the input does not change, so a
        // replay lasts until about the end of the recorded run, not just its last change.
        if (gMode == 1 && frame % kMarkerFrames == 0) {
            VslReplayRecord marker = {frame, 0, kMarker, 0, 0, {}};
            writeRecord(marker);
        }
    }
    return frame;
}
}  // namespace

// Not a read: it takes the index of the read after it, so the reads of a
// recording without Acquire records keep their places.
void vslReplayAcquire(int32_t* result)
{
    if (gMode == 0 || !gFile)
        return;
    const uint32_t frame = enterFrame();
    if (gMode == 1) {
        static const uint8_t kNoState[1] = {};
        record(kAcquire, frame, result, kNoState, 0);
        return;
    }
    catchUp(frame);
    // After a lost read the Acquire recorded after it answers; a recording
    // without one (made before they were kept) had its pad lost there.
    const VslReplayRecord& a = gCurrent[kAcquire];
    const VslReplayRecord& j = gCurrent[0];
    // An Acquire shares the index of the read that follows it, so equal positions mean the Acquire
    // came first and do not count as after.
    const bool             after =
        gHasCurrent[kAcquire] && (!gHasCurrent[0] || a.frame > j.frame || (a.frame == j.frame && a.index > j.index));
    if (after)
        *result = (int32_t)a.result;
    else if (gHasCurrent[0] && j.result == kInputLost)
        *result = (int32_t)kInputLost;
    else if (gHasCurrent[kAcquire])
        *result = (int32_t)a.result;
}

void vslReplayDeviceState(int device, int32_t* result, void* state, uint32_t size)
{
    if (size > 256 || gMode == 0 || !gFile || (device != 0 && device != 1))
        return;
    const uint32_t frame = enterFrame();
    if (gMode == 1)
        record(device, frame, result, (const uint8_t*)state, size);
    else
        replay(device, frame, result, (uint8_t*)state, size);
    // Counts in both modes, and only after the record or replay above has used the old value;
    // otherwise the same read would get different places.
    gReadIndex++;
}

void vslReplayClose()
{
    if (gFile)
        fclose(gFile);
    gFile = nullptr;
}

void vslReplayReset()
{
    vslReplayClose();
    gChecked   = false;
    gMode      = 0;
    gPath[0]   = 0;
    gLastFrame = 0;
    gReadIndex = 0;
    gHaveNext  = false;
    gApplied   = 0;
    gEnded     = false;
    gEndFrame  = 0;
    gRecords   = 0;
    // The old records stay in memory, but with these flags cleared nothing reads them.
    memset(gHasCurrent, 0, sizeof gHasCurrent);
    memset(gHasWritten, 0, sizeof gHasWritten);
}
