// The simulation hash: one line per controller poll with the hash of what
// decides a run's outcome, so two runs compare line by line.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Qge/Pc/qpad.h"
#include "Qge/QgeMods/qmath.h"
#include "com/action/camera.h"
#include "com/action/contrler.h"
#include "com/action/game.h"
#include "com/action/rider.h"
#include "pacing/hffnv.h"
#include "pacing/vslpacing.h"
#include "platform/vsllog.h"

namespace {
constexpr uint32_t kStateBytes = 256;
// The records there are; the Part's rule (4 or more gives record 0) would
// read past them for players 2 and 3.
constexpr int      kCameras    = 2;

FILE*    gFile;
uint32_t gLine;

struct Sink {
    uint8_t* out;
    uint32_t n;

    void raw(const void* p, uint32_t size)
    {
        std::memcpy(out + n, p, size);
        n += size;
    }
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            out[n++] = uint8_t(v >> (8 * i));
    }
    void f32(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        u32(bits);
    }
    void vec(const float* v)
    {
        for (int i = 0; i < 3; i++)
            f32(v[i]);
    }
};

void pad(Sink* s, const ContrlerPad& p)
{
    s->u32(p.flags);
    if (!p.device) {
        for (int i = 0; i < 6; i++)
            s->u32(0);
        return;
    }
    s->u32(p.device->flags & 0xFF);
    s->u32(p.device->buttons);
    for (int i = 0; i < 4; i++)
        s->f32(p.device->slots[i]);
}

void rider(Sink* s, const RiderRec& r)
{
    s->u32(r.physState);
    s->u32(r.contactKind);
    s->raw(r.stateLevels, 4);
    s->u32(r.flags);
    s->u32(uint32_t(int32_t(r.stepsLeft)));
    s->vec(&r.position.x);
    s->vec(&r.velocity.x);
    s->vec(r.orientation.m[0]);
    s->vec(r.orientation.m[1]);
    for (int i = 0; i < 3; i++)
        s->raw(&r.spin[i], 2);
    s->u32(uint32_t(r.airSpinTotal));
    s->u32(r.runScore);
}

void simPoll()
{
    fprintf(gFile, "%u %016llx\n", gLine++, static_cast<unsigned long long>(vslSimStateHash()));
    fflush(gFile);
}
}  // namespace

uint32_t vslSimStateBytes(uint8_t* out)
{
    Sink s{out, 0};
    s.u32(gQmathTables.random);
    pad(&s, gContrlerPads[0]);
    pad(&s, gContrlerPads[1]);
    s.u32(gCameraPlayer);
    const CameraRec& camera = gCameras[gCameraPlayer < kCameras ? gCameraPlayer : 0];
    s.vec(&camera.eye.x);
    s.vec(&camera.target.x);
    rider(&s, gPlayerRecsGroup[0]);
    rider(&s, gPlayerRecsGroup[1]);
    s.u32(uint32_t(gGameTimer));
    return s.n;
}

uint64_t vslSimStateHash()
{
    uint8_t bytes[kStateBytes];
    return hfFnv(kHfFnvBasis, bytes, vslSimStateBytes(bytes));
}

void vslSimHashInstall()
{
    const char* path = getenv("VSL_SIM_HASH");
    if (!path || !path[0])
        return;
    gFile = fopen(path, "w");
    if (!gFile) {
        // a comparison must never pass on a file that was not written
        vslLog("simhash: cannot write %s\n", path);
        vslExitProcess(1);
    }
    gLine         = 0;
    gVslTracePoll = simPoll;
    vslLog("simhash: per-tick simulation hash into %s\n", path);
}
