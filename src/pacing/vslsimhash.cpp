// The simulation hash: one line per controller poll with the hash of what
// decides a run's outcome, so two runs compare line by line.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Qge/Com/QglTw/qtwworldfx.h"
#include "Qge/Pc/qpad.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmath.h"
#include "com/action/action.h"
#include "com/action/camera.h"
#include "com/action/contrler.h"
#include "com/action/game.h"
#include "com/action/phys.h"
#include "com/action/prop.h"
#include "com/action/overlayint.h"
#include "com/action/rider.h"
#include "com/qge/LmIF/lmiffx.h"
#include "pacing/hffnv.h"
#include "pacing/vslpacing.h"
#include "platform/vsllog.h"

namespace {
constexpr uint32_t kStateBytes = 256;
// The records there are; the Part's rule (4 or more gives record 0) would
// read past them for players 2 and 3.
constexpr int      kCameras    = 2;

FILE*    gFile;
// VSL_SIM_TRACE: what a whole-program test needs to see of the run beside the
// hash, its "simhash: line" log lines and rider 0 at each line in FILE.rider
bool     gTrace;
FILE*    gRiderFile;
uint32_t gLine;
uint8_t  gRiderSeen[2];  // the first rider's mode and physics state at the last poll, 0xFF before the first
uint32_t gContactSeen;   // his contact kind and pipe flags, and the props broken, at the last poll
uint32_t gDriftsSeen;    // the drifts off a pipe logged
int32_t  gShellSeen[4];  // the shell's mode, its viewing step, the open screen and rider 0's view; -1 before the first
// The effect types in the order the log names them, and their live particles at the last poll.
constexpr int kFxTypes = 7;
const char* const kFxNames[kFxTypes] = {"spark", "shard", "splash", "dust", "poster", "ripple", "lightning"};
int32_t  gFxSeen[kFxTypes];
int32_t  gLimbSeen[2];   // rider 0's limb trick while its pose is on (-1 none) and the limbs aimed; -2 before the first
QVec3    gLimbTargets[4];  // his limbs' targets at the last poll
uint32_t gPropSeen[kPropSlots];  // each prop slot's state, flags and toggle at the last poll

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

// A whole-program test cannot read the rider from a hash: each change of the
// first rider's mode or physics state is logged with where he is and his score.
void logRiderChange()
{
    const RiderRec& r = gPlayerRecsGroup[0];
    // what he rides on, whether he left a pipe by its launch or by its lip,
    // and the props broken: what the mode alone does not tell
    uint32_t broken = 0;
    for (const PropBreakable& b : gPropRecordsGroup.breakables)
        broken += b.flags & 1u;
    const uint32_t launch  = (r.flags & kPhysFlagQuarterLaunch) ? 1u : 0u;
    const uint32_t lip     = (r.flags & kPhysFlagPipeLip) ? 1u : 0u;
    const uint32_t contact = uint32_t(r.contactKind) | launch << 8 | lip << 9 | broken << 16;
    if (contact != gContactSeen) {
        gContactSeen = contact;
        vslLog("simhash: line %u: rider 0 contact %u launch %u lip %u at (%.0f, %.0f, %.0f), props broken %u\n", gLine,
               unsigned(r.contactKind), launch, lip, double(r.position.x), double(r.position.y), double(r.position.z),
               broken);
    }
    if (gPhysPipeDrifts != gDriftsSeen) {
        gDriftsSeen = gPhysPipeDrifts;
        vslLog("simhash: line %u: rider 0 drifts off a pipe at (%.0f, %.0f, %.0f), velocity (%.0f, %.0f, %.0f)\n", gLine,
               double(r.position.x), double(r.position.y), double(r.position.z), double(r.velocity.x),
               double(r.velocity.y), double(r.velocity.z));
    }
    if (r.stateLevels[0] == gRiderSeen[0] && r.physState == gRiderSeen[1])
        return;
    gRiderSeen[0] = r.stateLevels[0];
    gRiderSeen[1] = r.physState;
    const AreaStats& s = r.runStats;
    vslLog("simhash: line %u: rider 0 mode %u state %u at (%.0f, %.0f, %.0f), score %u, tricks %u grinds %u "
           "stalls %u falls %u manuals %u modifiers %u\n",
           gLine, r.stateLevels[0], r.physState, double(r.position.x), double(r.position.y), double(r.position.z),
           r.runScore, s.tricks, s.grinds, s.stalls, s.falls, s.manuals, s.modifiers);
}

// Nor whether a limb trick's pose is on and aims his limbs (the mode stays
// air), nor what the props did: each change of the pose or of the limbs
// aimed, and of a bound prop's state, flags or toggle, is logged.
void logMoveChange()
{
    const RiderRec& r    = gPlayerRecsGroup[0];
    const int32_t   limb = (r.flags & kRiderFlagLimbTrick) && r.limbTrick >= 0 ? r.limbTrick : -1;
    // the solver forgets which limbs it was given: a limb was aimed when its target moved
    int32_t aimed = 0;
    for (int i = 0; i < 4; i++) {
        if (std::memcmp(&r.limbs.limb[i].target, &gLimbTargets[i], sizeof gLimbTargets[i]) != 0)
            aimed |= 1 << i;
        gLimbTargets[i] = r.limbs.limb[i].target;
    }
    if (limb != gLimbSeen[0] || aimed != gLimbSeen[1]) {
        gLimbSeen[0] = limb;
        gLimbSeen[1] = aimed;
        vslLog("simhash: line %u: rider 0 limb trick %d pose %#x in state %u, limbs aimed %#x\n", gLine, int(limb),
               limb >= 0 && limb < kPhysTrickPoses ? unsigned(gPhysTrickPoseMasks[limb]) : 0u, unsigned(r.physState),
               unsigned(aimed));
    }
    for (int i = 0; i < kPropSlots; i++) {
        const PropRecord& p   = gPropRecordsGroup.props[i];
        const uint32_t    now = uint32_t(p.state) | uint32_t(p.flags) << 8 | (p.toggle & 0xFFFFu) << 16;
        if (now == gPropSeen[i])
            continue;
        gPropSeen[i] = now;
        vslLog("simhash: line %u: prop %d state %u flags %u toggle %u at (%.0f, %.0f, %.0f)\n", gLine, i,
               unsigned(p.state), unsigned(p.flags), unsigned(p.toggle), double(p.position.x), double(p.position.y),
               double(p.position.z));
    }
}

// Nor can it read which screen is open or how a replay is viewed: each change
// of the shell's mode, its viewing step, the overlay screen or the first
// rider's camera view is logged.
void logShellChange()
{
    const int32_t now[4] = {gActionMode, gActionViewStep, gOvlState.open, comdataGetView(0)};
    if (std::memcmp(now, gShellSeen, sizeof now) == 0)
        return;
    std::memcpy(gShellSeen, now, sizeof now);
    vslLog("simhash: line %u: shell mode %d step %d, screen %d, view %d\n", gLine, int(now[0]), int(now[1]),
           int(now[2]), int(now[3]));
}

// Nor whether a splash, shards or dust were made: each poll at which an
// effect type has more live particles than at the last is logged with the
// counts of all (the effects' own clock ages them, so a count may also fall).
void logEffects()
{
    const FxEmitterType* const types[kFxTypes] = {&gFxSpark, &gFxShard, &gFxSplash, &gFxDust,
                                                  &gFxPoster, &gFxRipple, &gFxLightning};
    int32_t                    now[kFxTypes]   = {};
    if (QObj* node = lmiffxGetNode())
        if (const QtwWorldEffect* w = qtwworldEffectOf(node); w && w->emitters)
            for (int32_t i = 0; i < qlistCount(w->emitters); i++) {
                const QObjPEmitter* e = static_cast<const QObjPEmitter*>(qlistGet(w->emitters, i));
                for (int t = 0; e && e->particles && t < kFxTypes; t++)
                    if (e->effect == types[t])
                        now[t] += qlistCount(e->particles);
            }
    bool grew = false;
    for (int t = 0; t < kFxTypes; t++)
        grew |= now[t] > gFxSeen[t];
    std::memcpy(gFxSeen, now, sizeof now);
    if (!grew)
        return;
    char text[256];
    int  n = 0;
    for (int t = 0; t < kFxTypes && n < int(sizeof text); t++)
        n += snprintf(text + n, sizeof text - size_t(n), "%s%s %d", t ? ", " : "", kFxNames[t], int(now[t]));
    vslLog("simhash: line %u: effects %s\n", gLine, text);
}

void simPoll()
{
    if (gTrace) {
        logRiderChange();
        logMoveChange();
        logShellChange();
        logEffects();
    }
    if (gRiderFile) {
        const RiderRec& r = gPlayerRecsGroup[0];
        fprintf(gRiderFile, "%u %u %u %u %u %.9g %.9g %.9g\n", gLine, vslPacingShownFrames(), r.stateLevels[0],
                r.stateLevels[1], r.stateLevels[2], double(r.position.x), double(r.position.y), double(r.position.z));
        fflush(gRiderFile);
    }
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
    gRiderSeen[0] = gRiderSeen[1] = 0xFF;
    gContactSeen  = 0xFFFFFFFFu;
    gDriftsSeen   = gPhysPipeDrifts;
    gLimbSeen[0] = gLimbSeen[1] = -2;
    std::memset(gLimbTargets, 0, sizeof gLimbTargets);
    for (uint32_t& v : gPropSeen)
        v = 0;  // unbound slots stay unsaid
    for (int32_t& v : gShellSeen)
        v = -1;
    std::memset(gFxSeen, 0, sizeof gFxSeen);
    gVslTracePoll = simPoll;
    vslLog("simhash: per-tick simulation hash into %s\n", path);
    if (gRiderFile)
        fclose(gRiderFile);
    gRiderFile     = nullptr;
    const char* on = getenv("VSL_SIM_TRACE");
    gTrace         = on && on[0] && on[0] != '0';
    if (!gTrace)
        return;
    // Rider 0's mode, sub-step, phase and position at each line, for runs that look
    // for a rider stuck in a mode; the hash file stays as it is.
    char riderPath[1024];
    if (snprintf(riderPath, sizeof riderPath, "%s.rider", path) < int(sizeof riderPath))
        gRiderFile = fopen(riderPath, "w");
    if (gRiderFile)
        vslLog("simhash: rider 0 per tick into %s\n", riderPath);
    else
        vslLog("simhash: cannot write %s.rider\n", path);
}
