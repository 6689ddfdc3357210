// Random bytes as a replay blob filled from outside, as the attract demo
// fills its buffer from the replay library: the header and the event stream
// played through to the end. A blob that does not describe its buffer must
// not play; one that plays leaves the rider's sticks on the 1/127 grid within
// [-1, 1] and only 16 bits of buttons, and never reads past its stream. A
// blob of the demo's shape plays only past the shell's own check, as the
// attract demo does (it ends fatally otherwise).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qtaginf.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qscnpts.h"
#include "com/action/action.h"
#include "com/action/comdata.h"
#include "com/action/replay.h"
#include "com/action/physride.h"
#include "com/action/rider.h"
#include "support/colworld.h"
#include "support/debugprint.h"
#include "tessel/core/twengine.h"

namespace {
void checkStick(float v)
{
    if (!(v >= -1.0f && v <= 1.0f) || std::fabs(v * 127.0f - std::round(v * 127.0f)) > 1e-3f)
        abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DebugPrintCapture* quiet = new DebugPrintCapture;
    static bool               ready = false;
    if (!ready) {
        TwEngineInit(nullptr, 0);
        qmathInitTables();
        qmemStaticInit(1u << 20);
        comdataInit();
        // a replay without a rider puts the rider back on a respawn face
        startEngineFiles();
        qiffInitialize();
        qtaginfInitialize();
        colRecordListsCreate();
        qscnptsInitialize();
        colStartMarkersLoad();  // where the play puts the rider back
        ColTagPool pool;
        ColTagFace face{{{-50, 0, -50}, {50, 0, -50}, {-50, 0, 50}}};
        face.tag = pool.tag(4001, 0);
        colTagInfoLoad(pool, {face});
        ready = true;
    }
    quiet->clear();
    replayInit();
    physride::placeBike(0, 0, 0);  // a bike the start of a play can put back at its start
    // the demo's own shape, or one that keeps props and goals from the blob
    const ReplayParams params = {uint8_t(size & 1 ? kReplayNoRider : 7), 0, 10240};
    void* const        mark   = qmemStaticMark();
    const uint8_t      h      = replayCreate(&params);
    uint8_t*           blob;
    uint32_t           room;
    replayGetBuffer(h, &blob, &room);
    if (size > room) {
        replayDestroy(h);
        return 0;
    }
    std::memcpy(blob, data, size);
    const bool demo = params.flags == (kReplayNoRider | kReplayNoProps | kReplayNoGoals);
    if (demo && !actionDemoBlobValid(blob, uint32_t(size))) {
        replayDestroy(h);
        return 0;
    }
    uint32_t ticks;
    std::memcpy(&ticks, blob + kReplayHdrTicks, 4);
    if (replaySetMode(h, kReplayPlaying) == kReplayPlaying) {
        const RiderRec& r = gPlayerRecsGroup[0];
        if (r.config > 2)
            abort();
        for (uint32_t t = 0; t < 20000 && replayGetState(h) == kReplayPlaying; t++) {
            replayUpdate();
            if (r.held > 0xFFFF || r.changed > 0xFFFF)
                abort();
            for (float v : {r.stickA[0], r.stickA[1], r.stickB[0], r.stickB[1], r.prevStickA[0], r.prevStickB[1]})
                checkStick(v);
            if (gReplays[h]->cursor > gReplays[h]->capacity)
                abort();
        }
        if (ticks <= 20000 && replayGetState(h) != kReplayEnded)
            abort();
        replaySetMode(h, kReplayOff);
    }
    replayDestroy(h);
    if (qmemStaticMark() != mark)
        abort();
    return 0;
}
