// The pacing guard: hashes of the engine's and the game's state around every
// drawing step, so that a draw that changes what the simulation reads is
// named, and the pace of ticks, draws and swapchain waits.
#include "pacing/hfguard.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Qge/Com/QglTw/qrollershadow.h"
#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwcol.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "Qge/Com/QglTw/qtwworldfx.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qobjcam.h"
#include "Qge/QgeMods/qobjpemit.h"
#include "Qge/qgeassert.h"
#include "com/qge/LmIF/lmapp.h"
#include "com/qge/LmIF/lmif.h"
#include "com/qge/LmIF/lmiffx.h"
#include "com/qge/LmIF/lmifot.h"
#include "driver/drvgpu.h"
#include "pacing/hffnv.h"
#include "pacing/hfstate.h"
#include "pacing/vslpacing.h"
#include "platform/vsllog.h"
#include "platform/vslmain.h"
#include "platform/vsltime.h"
#include "platform/vslwindow.h"
#include "tessel/camera/twcamera.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/maths/twframe.h"
#include "tessel/raster/twraster.h"
#include "tessel/world/tpworld.h"
#include "tessel/world/tpworldobj.h"

namespace {
// Indices into HashSet::h and the count tables. The order must match kGroupNames, where
// kQueryStamp is printed as "lightframe".
enum : int {
    kSim, kRng, kFrames, kTies, kColBox, kColState, kShadow, kParticles, kHud, kCamera, kQueryStamp, kGroups
};
const char* const kGroupNames[kGroups] = {"sim",    "rng",       "frames", "ties",   "colbox",    "colstate",
                                          "shadow", "particles", "hud",    "camera", "lightframe"};

constexpr int      kWhereMax       = 48;
constexpr int      kObjectHashes   = 256;
constexpr int      kRecomputeLines = 12;
constexpr int      kRestoreLogs    = 10;
constexpr uint32_t kSummaryTicks   = 900;
constexpr uint32_t kCameraDrawn    = 4;  // camera record flag: cleared and drawn each frame
constexpr uint64_t kPaceGapNs      = 200000000;  // a longer gap is a load, not a frame

struct HashSet {
    uint64_t h[kGroups];
};

// A drawing step by its name, or an update-list callback by its node.
struct Where {
    const char* step;
    const void* node;
};

// Sums and extremes over the ticks of one kind; paceLine turns the sums into averages.
struct Pace {
    uint32_t ticks;
    double   interval, idle, draw, wait, slack;  // sums, ms
    double   minSlack, maxInterval, maxDraw;
};

// Picks which words of a matrix are hashed. The values double as indices 0 to 2 into
// ObjectHash::h, so their order is fixed by the log line in secondDraw.
enum MatrixPart : int { kFloats, kFlags, kPadding };

int32_t  gLevel;
uint32_t gTicks, gDraws, gSecond;
float    gLastQuality;
// gLast is the reference record compares with and then replaces; gExtraBefore belongs to the pair
// of calls around an extra draw.
HashSet  gLast, gExtraBefore;
uint32_t gExtraDraws;
uint32_t gExtraChanges[kGroups], gExtraFirst[kGroups];
Where    gWhere[kWhereMax];
int32_t  gWhereCount;
// Indexed by group, then by entry in gWhere. A first tick means something only where the change
// count is not zero.
uint32_t gChanges[kGroups][kWhereMax], gFirstTick[kGroups][kWhereMax];
TwFrame* gDirty[kHfSavedDirty];
int32_t  gDirtyCount;
uint32_t gEmitters, gMaxParticles;
uint32_t gFrameMoves, gTieMoves, gExtraDirty;
uint32_t gRecomputeLines;
Pace     gPace[2];  // level ticks, front-end ticks
uint64_t gPreviousStart;
uint32_t gStarted;

double toMs(uint64_t ns) { return double(ns) / 1e6; }

// One masked comparison asks three things: kind bits zero, which is the model kind, active set and
// excluded clear.
bool activeModel(const QObj* o)
{
    return (o->flags & (kQobjKindMask | kQobjActive | kQobjExcluded)) == kQobjActive && o->implementation;
}

// Numbers, flags and padding are hashed apart, so that a change in bookkeeping words can be told
// from a change in the transform itself.
uint64_t hashMatrix(uint64_t h, const TwMatrix* m, int part)
{
    switch (part) {
    case kFloats:
        h = hfFnv(h, &m->right, sizeof m->right);
        h = hfFnv(h, &m->up, sizeof m->up);
        h = hfFnv(h, &m->at, sizeof m->at);
        return hfFnv(h, &m->pos, sizeof m->pos);
    case kFlags:
        return hfFnv(h, &m->flags, sizeof m->flags);
    default:
        h = hfFnv(h, &m->counter, 4);
        h = hfFnv(h, &m->pad1, sizeof m->pad1);
        return hfFnv(h, &m->pad2, sizeof m->pad2);
    }
}

// Node by node: the frame, its children, then its siblings.
uint64_t hashFrames(uint64_t h, const TwFrame* frame, int part)
{
    // Siblings go through the loop and children through recursion, so the stack grows with the
    // depth of the hierarchy only. A null frame returns the hash unchanged.
    for (const TwFrame* f = frame; f; f = f->next) {
        h = hashMatrix(h, &f->modelling, part);
        h = hashMatrix(h, &f->ltm, part);
        h = hashFrames(h, f->child, part);
    }
    return h;
}

const TwFrame* rootOf(const TpClump* clump) { return clump ? TpClumpGetFrame(clump) : nullptr; }

// Covers the numbers and flags of both the drawn and the collision clump. Matrix padding is left
// out here and appears only in the per-object hashes of secondDraw.
uint64_t hashObjects()
{
    uint64_t h = kHfFnvBasis;
    for (QmemFreeNode* n = gQobjPool ? qmemFreeListFirst(gQobjPool) : nullptr; n; n = qmemFreeNodeNext(n)) {
        const QObj* o = static_cast<const QObj*>(qmemFreeNodePayload(n));
        if (!activeModel(o))
            continue;
        const QtwModel* m = static_cast<const QtwModel*>(o->implementation);
        h = hfFnv(h, &o->position, sizeof o->position);
        h = hfFnv(h, &o->rotation, sizeof o->rotation);
        // Hashes one run of bytes from position to the end of currentLod. It depends on the member
        // order of QtwModel: a member added between the two joins the hash, and moving either end
        // changes what is covered.
        h = hfFnv(h, &m->position, offsetof(QtwModel, currentLod) + sizeof m->currentLod - offsetof(QtwModel, position));
        h = hashFrames(h, rootOf(m->clump), kFloats);
        h = hashFrames(h, rootOf(m->collisionClump), kFloats);
        h = hashFrames(h, rootOf(m->clump), kFlags);
        h = hashFrames(h, rootOf(m->collisionClump), kFlags);
    }
    return h;
}

// Hashes which atomics are tied and in what order, so relinking the same ties in another order
// shows as a change too.
uint64_t hashTieList(uint64_t h, TwLinkList* list)
{
    for (TwLLLink* l = twLinkListFirst(list); l != twLinkListTerminator(list); l = l->next)
        h = hfFnvAddress(h, TW_LLLINK_DATA(l, TpTie, lWorldSector)->atomic);
    return h;
}

TpWorldSector* tieSector(TpWorldSector* sector, void* data)
{
    // The caller's data pointer is the running hash, carried from sector to sector.
    uint64_t* h = static_cast<uint64_t*>(data);
    *h          = hashTieList(*h, &sector->collAtomicsInWorldSector);
    *h          = hashTieList(*h, &sector->noCollAtomicsInWorldSector);
    TwLinkList* lights = &sector->lightsInWorldSector;
    for (TwLLLink* l = twLinkListFirst(lights); l != twLinkListTerminator(lights); l = l->next)
        *h = hfFnvAddress(*h, TW_LLLINK_DATA(l, TpLightTie, lWorldSector)->light);
    return sector;
}

// Also raises the emitter and live-particle maxima that summary prints, so those figures are
// refreshed with each full hash.
uint64_t hashParticles()
{
    uint64_t h = kHfFnvBasis;
    for (QmemFreeNode* n = gQobjPool ? qmemFreeListFirst(gQobjPool) : nullptr; n; n = qmemFreeNodeNext(n)) {
        const QObj* o = static_cast<const QObj*>(qmemFreeNodePayload(n));
        if (o->ops != &gQobjPEmitObjectOps || !o->kindData)
            continue;
        const QtwWorldEffect* w = static_cast<const QtwWorldEffect*>(o->kindData);
        const int32_t emitters  = w->emitters ? qlistCount(w->emitters) : 0;
        if (uint32_t(emitters) > gEmitters)
            gEmitters = uint32_t(emitters);
        for (int32_t i = 0; i < emitters; i++) {
            const QObjPEmitter* e = static_cast<const QObjPEmitter*>(qlistGet(w->emitters, i));
            if (!e)
                continue;
            // Another run of bytes that follows the member order, from boundsMin to the end of
            // lastUpdate.
            h = hfFnv(h, &e->boundsMin, offsetof(QObjPEmitter, lastUpdate) + sizeof e->lastUpdate -
                                            offsetof(QObjPEmitter, boundsMin));
            const int32_t live = e->particles ? qlistCount(e->particles) : 0;
            if (uint32_t(live) > gMaxParticles)
                gMaxParticles = uint32_t(live);
            for (int32_t j = 0; j < live; j++)
                if (const void* p = qlistGet(e->particles, j))
                    h = hfFnv(h, p, sizeof(QObjParticle));
        }
    }
    return h;
}

// Splits the collision state into two groups: the nearest hit, or the query's flags, exclusion and
// colour. Hashing member by member keeps structure padding out, and pointers go in by address.
uint64_t hashCollision(bool box)
{
    QtwColState s;
    qtwcolSaveState(&s);
    uint64_t h = kHfFnvBasis;
    if (box) {
        const QtwColNearest& n = s.nearest;
        h = hfFnv(h, &n.found, sizeof n.found);
        h = hfFnv(h, &n.best, sizeof n.best);
        h = hfFnv(h, n.normal, sizeof n.normal);
        h = hfFnv(h, n.corners, sizeof n.corners);
        h = hfFnv(h, &n.index, sizeof n.index);
        h = hfFnvAddress(h, n.sector);
        return hfFnvAddress(h, n.atomic);
    }
    h = hfFnv(h, &s.flags, sizeof s.flags);
    h = hfFnvAddress(h, s.exclude);
    return hfFnv(h, s.colour, sizeof s.colour);
}

// Each group starts from kHfFnvBasis. When the world, camera or engine is absent its group stays
// at that value, so two hashes taken without it agree and report no change.
void hashAll(HashSet* set)
{
    uint64_t* h = set->h;
    h[kSim]     = vslSimStateHash();
    h[kRng]     = hfFnv(kHfFnvBasis, &gQmathTables.random, sizeof gQmathTables.random);
    h[kFrames]  = hashObjects();
    h[kTies]    = kHfFnvBasis;
    if (gQtwWorld)
        TpWorldForAllWorldSectors(gQtwWorld, tieSector, &h[kTies]);
    h[kColBox]   = hashCollision(true);
    h[kColState] = hashCollision(false);
    uint64_t s   = hfFnv(kHfFnvBasis, &gQtwShadowReady, sizeof gQtwShadowReady);
    s            = hfFnv(s, gQtwShadowMiss, sizeof gQtwShadowMiss);
    h[kShadow]   = hfFnv(s, gQtwShadowVertices, sizeof gQtwShadowVertices);
    h[kParticles] = hashParticles();
    uint64_t hud  = hfFnv(kHfFnvBasis, &gLmifFlushPending, sizeof gLmifFlushPending);
    hud           = hfFnv(hud, &gLmifFlushPending2, sizeof gLmifFlushPending2);
    hud           = hfFnvAddress(hud, gLmifPrim3D);
    hud           = hfFnvAddress(hud, lmifpsxScriptPosition());
    if (gQoverOt)
        hud = hfFnv(hud, gQoverOt, kLmifOtEntries * sizeof(uint32_t));
    h[kHud]    = hud;
    h[kCamera] = kHfFnvBasis;
    if (gLmCamera) {
        h[kCamera] = hfFnv(h[kCamera], &gLmCamera->position, sizeof gLmCamera->position);
        h[kCamera] = hfFnv(h[kCamera], &gLmCamera->rotation, sizeof gLmCamera->rotation);
    }
    // "lightframe" is the counter after the render frame: the query stamp,
    // which the shadow's line queries move and the next tick's queries read
    h[kQueryStamp] = kHfFnvBasis;
    if (TwEngineInstance)
        h[kQueryStamp] = hfFnv(kHfFnvBasis, &TwEngineInstance->queryStamp, sizeof TwEngineInstance->queryStamp);
}

// The changer's entry; when the table is full the newcomers share the last.
int32_t whereOf(const char* step, const void* node)
{
    // Step names are compared by pointer, which works because each is a string literal at its call
    // site. Callbacks have a null step and are told apart by node address.
    for (int32_t i = 0; i < gWhereCount; i++)
        if (gWhere[i].step == step && gWhere[i].node == node)
            return i;
    // From then on the counts under the last entry mix several changers, though it still prints
    // the name of the one that filled it.
    if (gWhereCount == kWhereMax)
        return kWhereMax - 1;
    gWhere[gWhereCount] = Where{step, node};
    return gWhereCount++;
}

// Blames everything that changed since the last hash on the step named here. It must therefore
// follow each step directly, or that step's changes would be counted against the next one.
void record(const char* step, const void* node = nullptr)
{
    HashSet now;
    hashAll(&now);
    for (int g = 0; g < kGroups; g++) {
        if (now.h[g] == gLast.h[g])
            continue;
        const int32_t w = whereOf(step, node);
        // The post-increment is 0 only the first time, so the tick of the first change is kept.
        if (gChanges[g][w]++ == 0)
            gFirstTick[g][w] = gTicks;
    }
    gLast = now;
}

// Runs one update list and hashes after each callback, so a change is pinned to a single node.
int runList(int32_t list, int second)
{
    for (QtwUpdateNode* node = reinterpret_cast<QtwUpdateNode*>(gQtwUpdateLists[list].first); node;) {
        // Read before the call, as a callback may unlink its own node.
        QtwUpdateNode* next = node->next;
        // The second draw leaves this callback out, so its work is not done twice for one tick.
        if (second && node->callback == lmifpsxUpdate) {
            node = next;
            continue;
        }
        const int32_t ok = node->callback(node->data);
        record(nullptr, node);
        // A callback that returns 0 ends its list early, after its changes were recorded;
        // guardDraw goes on with the next step regardless.
        if (!ok)
            return 0;
        node = next;
    }
    return 1;
}

// The engine's draw, step by step; a second draw shows nothing.
int guardDraw(int second)
{
    // Without a raster there is nothing to draw, and that counts as success.
    if (!gQtwRaster)
        return 1;
    if (gQtwClearOn) {
        for (QtwCamera* c = qtwCameraFirst(); c; c = qtwCameraNext(c))
            if (c->flags & kCameraDrawn)
                TwCameraClear(c->camera, &gQtwClearColor, twCameraClearImage | twCameraClearZ);
        record("clear");
    }
    runList(0, second);
    for (QtwCamera* c = qtwCameraFirst(); c; c = qtwCameraNext(c)) {
        if (!(c->flags & kCameraDrawn))
            continue;
        TwError error;
        TwErrorGet(&error);
        // A camera that cannot begin is passed over, and the others are still drawn.
        if (!qtwCameraBegin(c))
            continue;
        record("camBegin");
        runList(1, second);
        if (!qtwWorldRender())
            return 0;
        // Changes made by the world render are reported under this name.
        record("txrFlush");
        // The render state is reset both before list 2 and after it, so neither it nor list 5
        // inherits settings from the step before.
        qtwResetRenderState();
        runList(2, second);
        qtwResetRenderState();
        runList(5, second);
        runList(4, second);
        if (!qtwCameraEnd())
            return 0;
        record("camEnd");
        TwErrorGet(&error);
        QGE_ASSERT(error.errorCode == kTwErrNone, "There is a pending Tessel error. Rendering has been aborted.");
    }
    // The second draw stops before list 3 and before the raster is shown, so the picture on screen
    // stays that of the first.
    if (second)
        return 1;
    runList(3, second);
    TwRasterShowRaster(gQtwRaster, vslWinMainGlobals.window, 1);
    record("show");
    return 1;
}

struct ObjectHash {
    const QObj* object;
    uint64_t    h[3];  // floats, flag words, padding
};

// Inactive objects take a slot too, with the bare starting hash. While the pool is unchanged,
// index i therefore names the same object in two successive calls, which secondDraw relies on.
int32_t objectHashes(ObjectHash* table)
{
    int32_t n = 0;
    for (QmemFreeNode* f = gQobjPool ? qmemFreeListFirst(gQobjPool) : nullptr; f && n < kObjectHashes;
         f = qmemFreeNodeNext(f), n++) {
        const QObj* o   = static_cast<const QObj*>(qmemFreeNodePayload(f));
        ObjectHash& e   = table[n];
        e.object        = o;
        const TwFrame* root =
            activeModel(o) ? rootOf(static_cast<const QtwModel*>(o->implementation)->clump) : nullptr;
        for (int k = 0; k < 3; k++)
            e.h[k] = hashFrames(kHfFnvBasis, root, k);
    }
    return n;
}

// Visits each active model in the pool, not just the captured ones, and lets its update rebuild
// the frames from the model's fields.
void recomputeAll()
{
    for (QmemFreeNode* n = gQobjPool ? qmemFreeListFirst(gQobjPool) : nullptr; n; n = qmemFreeNodeNext(n)) {
        QObj* o = static_cast<QObj*>(qmemFreeNodePayload(n));
        if (activeModel(o))
            gQglModelInterface.update(static_cast<QtwModel*>(o->implementation));
    }
}

const char* sameOr(uint64_t a, uint64_t b) { return a == b ? "same" : "DIFF"; }

// The level frame drawn again, then every model's frames recomputed: what a
// draw leaves in the frames that the next tick would not rebuild shows here.
void secondDraw(const uint32_t* flush)
{
    // The first draw may have changed these words; the second must start from the values the tick
    // left.
    gLmifFlushPending  = flush[0];
    gLmifFlushPending2 = flush[1];
    hashAll(&gLast);  // the words put back are the guard's own doing
    guardDraw(1);
    gSecond++;
    HashSet afterDraw;
    // Taken between the redraw and the recompute. record("recompute") later moves gLast to the
    // state after it, so the comparisons at the end isolate what the recompute changed.
    hashAll(&afterDraw);
    // Static to keep the tables off the stack: with 8-byte pointers an entry is 32 bytes, so the
    // two take 2 x 256 x 32 = 16384 bytes.
    static ObjectHash a[kObjectHashes], b[kObjectHashes];
    const int32_t     count = objectHashes(a);
    recomputeAll();
    // Level 4 saved the dirty list right after the tick; restoring its order must come before the
    // sync that consumes it.
    if (gLevel >= 4)
        gExtraDirty += uint32_t(hfRebuildDirty(gDirty, gDirtyCount));
    twFrameSyncDirtyList();
    record("recompute");
    objectHashes(b);
    // The line budget is for the whole run, not for each tick, and only objects whose hashes
    // differ use it up.
    for (int32_t i = 0; i < count && gRecomputeLines < kRecomputeLines; i++) {
        if (!std::memcmp(a[i].h, b[i].h, sizeof a[i].h))
            continue;
        gRecomputeLines++;
        const QtwModel* m = activeModel(a[i].object) ? static_cast<const QtwModel*>(a[i].object->implementation)
                                                     : nullptr;
        vslLog("hfguard: recompute tick %u slot %d (%.16s, flags %x, lod %u): floats %s, flags %s, padding %s\n",
               gTicks, i, m && m->definition ? m->definition->name : "?", m ? m->flags : 0u,
               m ? unsigned(m->currentLod) : 0u, sameOr(a[i].h[0], b[i].h[0]), sameOr(a[i].h[1], b[i].h[1]),
               sameOr(a[i].h[2], b[i].h[2]));
    }
    if (afterDraw.h[kFrames] != gLast.h[kFrames])
        gFrameMoves++;
    if (afterDraw.h[kTies] != gLast.h[kTies])
        gTieMoves++;
}

// The 1 stands for the frame about to be shown. With VSL_QUIT_FRAMES at 100 this turns true once
// 99 frames were shown, so the summary is out before the run ends.
bool quitFrameReached()
{
    const char* quit = getenv("VSL_QUIT_FRAMES");
    return quit && quit[0] && int64_t(vslPacingShownFrames()) + 1 >= strtoll(quit, nullptr, 10);
}

// Counts up to the first entry without an object; entries after such a gap are not counted.
uint32_t animObjects()
{
    uint32_t n = 0;
    while (n < kFxMaxSkids && gFxSkids[n].object)
        n++;
    return n;
}

// Asking uses the change up: a second call returns false until the quality moves again. The
// remembered value starts at 0, so the first other value is reported.
bool qualityChanged()
{
    if (gFxQuality == gLastQuality)
        return false;
    gLastQuality = gFxQuality;
    return true;
}

void changerName(char* out, size_t size, const Where& w)
{
    if (w.step)
        snprintf(out, size, "%s", w.step);
    else
        snprintf(out, size, "node %p", w.node);
}

void paceLine(const char* kind, const Pace& p)
{
    // Also keeps the averages below from dividing by zero.
    if (!p.ticks)
        return;
    const double n = p.ticks;
    vslLog("hfguard:   pace %-8s %u ticks: interval %.2f ms (max %.2f), idle %.2f, draw %.2f (max %.2f; swapchain "
           "wait %.2f), slack %.2f (min %.2f)\n",
           kind, p.ticks, p.interval / n, p.maxInterval, p.idle / n, p.draw / n, p.maxDraw, p.wait / n, p.slack / n,
           p.minSlack);
}

// The totals run from the start or the last reset; printing does not clear them, so successive
// summaries add up.
void summary()
{
    vslLog("hfguard: summary after %u ticks, %u draws (level %d); %u effect emitters, at most %u live particles in "
           "one\n",
           gTicks, gDraws, gLevel, gEmitters, gMaxParticles);
    for (int g = 0; g < kGroups; g++)
        for (int32_t w = 0; w < gWhereCount; w++) {
            if (!gChanges[g][w])
                continue;
            char name[64];
            changerName(name, sizeof name, gWhere[w]);
            vslLog("hfguard:   %-10s changed by %-14s %6u times (first at tick %u)\n", kGroupNames[g], name,
                   gChanges[g][w], gFirstTick[g][w]);
        }
    paceLine("level", gPace[0]);
    paceLine("frontend", gPace[1]);
    if (gLevel >= 3)
        vslLog("hfguard:   second draws %u; recompute changed frames %u times, sector ties %u times (frames outside "
               "the tick's dirty list: %u)\n",
               gSecond, gFrameMoves, gTieMoves, gExtraDirty);
}

// Adds one tick to the sums. The interval runs from the previous tick's start to this one's, while
// idle and draw belong to this tick.
void pace(Pace* p, uint64_t start, uint64_t tickEnd, uint64_t drawStart, uint64_t drawEnd, uint64_t waitStart)
{
    const double interval = toMs(start - gPreviousStart);
    const double idle     = toMs(tickEnd - start);
    const double draw     = toMs(drawEnd - drawStart);
    // What is left of the interval: 33.3 ms with 5 idle and 8 draw leaves 20.3. It is negative
    // when this tick's work took longer than the interval before it.
    const double slack    = interval - idle - draw;
    p->ticks++;
    p->interval += interval;
    p->idle += idle;
    p->draw += draw;
    // The acquire time is a running total, so the difference from the frame's start is this
    // frame's share.
    p->wait += toMs(drvGpuAcquireNs() - waitStart);
    p->slack += slack;
    // The first tick seeds the minimum; otherwise the zero of a cleared Pace would hide any
    // positive slack.
    if (p->ticks == 1 || slack < p->minSlack)
        p->minSlack = slack;
    if (interval > p->maxInterval)
        p->maxInterval = interval;
    if (draw > p->maxDraw)
        p->maxDraw = draw;
}

// The live records the capture holds, hashed in nine groups.
void restoreTree(uint64_t* h, const TwFrame* frame)
{
    // Takes the modelling matrices only, unlike hashFrames, which includes the ltm as well.
    for (const TwFrame* f = frame; f; f = f->next) {
        *h = hashMatrix(*h, &f->modelling, kFloats);
        *h = hashMatrix(*h, &f->modelling, kFlags);
        restoreTree(h, f->child);
    }
}

// The order must match the out[] indices in hfGuardCaptureHashes.
const char* const kRestoreNames[kHfGuardCaptureHashes] = {
    "object pos/rot", "model fields", "clump frames", "collision frames", "part defs",
    "camera pos/rot", "camera matrices", "particles", "camera view window"};
}  // namespace

// Reads the level from the environment and returns it, 0 meaning off. Level 1 hashes around the
// whole draw, 2 around each step, 3 adds the second draw and recompute, and 4 also restores the
// order of the dirty list.
int vslHfGuardInstall()
{
    const char* value = getenv("VSL_HF_GUARD");
    gLevel            = 0;
    // Only the first character is tested, so "04" switches the guard off as well.
    if (!value || !value[0] || value[0] == '0')
        return 0;
    const long level = strtol(value, nullptr, 10);
    // Clamped to 1 through 4: "9" gives 4, and text that is no number parses as 0 and gives 1.
    gLevel           = level < 1 ? 1 : level > 4 ? 4 : int32_t(level);
    drvGpuMeasureAcquire();
    const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetPrimaryDisplay());
    vslLog("hfguard: level %d, display refresh %.2f Hz\n", gLevel, mode ? double(mode->refresh_rate) : 0.0);
    return gLevel;
}

// Runs one tick and one draw under observation. It returns 0 without drawing or counting when
// qtwOnIdle does.
int vslHfGuardFrame()
{
    const uint64_t start     = vslTimeNs();
    const uint64_t waitStart = drvGpuAcquireNs();
    // Sampled before the tick, which may itself change the mode, so the time is booked under the
    // mode the tick began in.
    const bool     level     = gQsystemMode == kQsystemAction && gQtwFrameLimit == 30.0f;
    if (!qtwOnIdle())
        return 0;
    // Kept from before the draw so that secondDraw can start from the same words.
    const uint32_t flush[2] = {gLmifFlushPending, gLmifFlushPending2};
    const uint64_t tickEnd  = vslTimeNs();
    if (gLevel >= 4)
        gDirtyCount = hfSaveDirty(gDirty, kHfSavedDirty);
    gTicks++;
    if (qualityChanged())
        vslLog("hfguard: tick %u quality (far clip) %.4f fps %.2f (mode %d, %d ANIM objects)\n", gTicks,
               double(gFxQuality), double(gFxFpsGroup), int(gQsystemMode), int(animObjects()));
    if (quitFrameReached())
        summary();
    // The baseline is taken after the tick, so the tick's own changes are not blamed on the draw.
    hashAll(&gLast);
    const uint64_t drawStart = vslTimeNs();
    int            drawn;
    // With gQtwPvsEnabled set the engine's own draw runs whatever the level, and changes are
    // reported for the draw as a whole.
    if (gLevel == 1 || gQtwPvsEnabled) {
        drawn = qtwDrawFrame();
        record("draw");
    } else {
        drawn = guardDraw(0);
    }
    // The time includes the hashing that record does inside the draw, so draw times grow with the
    // guard's level.
    const uint64_t drawEnd = vslTimeNs();
    gDraws++;
    // Only level frames that were drawn completely are repeated, and drawEnd is already taken, so
    // the repeat does not enter this tick's draw time.
    if (gLevel >= 3 && level && !gQtwPvsEnabled && drawn)
        secondDraw(flush);
    // The first tick has no earlier start to measure from, and a gap of 200 ms or more would
    // distort the averages.
    if (gStarted && start - gPreviousStart < kPaceGapNs)
        pace(&gPace[level ? 0 : 1], start, tickEnd, drawStart, drawEnd, waitStart);
    gPreviousStart = start;
    gStarted       = 1;
    if (gTicks % kSummaryTicks == 0)
        summary();
    return 1;
}

// Must run right before an extra draw; vslHfGuardExtraAfter compares with the hashes taken here.
void vslHfGuardExtraBefore() { hashAll(&gExtraBefore); }

// Counts each group at most once per extra draw, however many steps of that draw changed it.
void vslHfGuardExtraAfter()
{
    HashSet now;
    hashAll(&now);
    gExtraDraws++;
    for (int g = 0; g < kGroups; g++)
        if (now.h[g] != gExtraBefore.h[g] && gExtraChanges[g]++ == 0)
            gExtraFirst[g] = gTicks;
}

// Advances the same tick counter as vslHfGuardFrame, so the two are alternatives for a run; using
// both would count ticks twice.
void vslHfGuardInterpTick()
{
    gTicks++;
    if (qualityChanged())
        vslLog("hfguard: tick %u quality (far clip) %.4f fps %.2f\n", gTicks, double(gFxQuality),
               double(gFxFpsGroup));
    // Reports every 900 ticks and on the frame that reaches the quit count.
    if (gTicks % kSummaryTicks != 0 && !quitFrameReached())
        return;
    vslLog("hfguard: interpolated: %u level ticks, %u extra draws\n", gTicks, gExtraDraws);
    for (int g = 0; g < kGroups; g++) {
        // These groups are marked in the output so that they can be told from state the simulation
        // owns.
        const bool render = g == kFrames || g == kTies || g == kShadow;
        char       first[48] = "";
        if (gExtraChanges[g])
            snprintf(first, sizeof first, " (first at tick %u)", gExtraFirst[g]);
        vslLog("hfguard:   %-10s changed by an extra draw %6u times%s%s\n", kGroupNames[g], gExtraChanges[g],
               render ? " (render state)" : "", first);
    }
}

// Hashes the live engine records that the current capture points to, not the stored copies. Called
// once after a capture and again after a restore, it shows whether the restore brought the same
// bytes back.
void hfGuardCaptureHashes(const HfState* hf, uint64_t* out)
{
    for (int k = 0; k < kHfGuardCaptureHashes; k++)
        out[k] = kHfFnvBasis;
    const HfCapture& c = hf->slots[hf->current];
    for (int32_t i = 0; i < c.objectCount; i++) {
        const HfObjectEntry& e = c.objects[i];
        out[0] = hfFnv(out[0], &e.object->position, sizeof e.object->position);
        out[0] = hfFnv(out[0], &e.object->rotation, sizeof e.object->rotation);
        out[1] = hfFnv(out[1], &e.model->position, sizeof e.model->position);
        out[1] = hfFnv(out[1], &e.model->rotation, sizeof e.model->rotation);
        out[1] = hfFnv(out[1], &e.model->scale, sizeof e.model->scale);
        restoreTree(&out[2], rootOf(e.clump));
        restoreTree(&out[3], rootOf(e.model->collisionClump));
    }
    for (int32_t i = 0; i < c.partCount; i++) {
        const QtwSkeletonNode* p = c.parts[i].part;
        out[4] = hfFnv(out[4], &p->offset, sizeof p->offset);
        out[4] = hfFnv(out[4], &p->rotation, sizeof p->rotation);
    }
    // addCamera keeps the object only if its record and engine camera exist, so both are used
    // below without a test.
    if (const QObj* o = c.camera.object) {
        out[5] = hfFnv(out[5], &o->position, sizeof o->position);
        out[5] = hfFnv(out[5], &o->rotation, sizeof o->rotation);
        // Matrix k counts only if bit k is set in the live mask and in the captured one: masks 7
        // and 5 leave matrices 0 and 2.
        if (const QObjCameraCache* cache = static_cast<const QObjCameraCache*>(o->kindData))
            for (int k = 0; k < 4; k++)
                if (cache->valid & c.camera.valid & (1u << k))
                    out[6] = hfFnv(out[6], &cache->m[k], sizeof cache->m[k]);
        const QtwCamera* record = static_cast<const QtwCamera*>(o->implementation);
        out[6] = hashMatrix(out[6], &record->frameMatrix, kFloats);
        out[6] = hashMatrix(out[6], &record->frameMatrix, kFlags);
        out[6] = hfFnv(out[6], &record->view, sizeof record->view);
        const TwMatrix* frame = TwFrameGetMatrix(TwCameraGetFrame(record->camera));
        out[6] = hashMatrix(out[6], frame, kFloats);
        out[6] = hashMatrix(out[6], frame, kFlags);
        out[8] = hfFnv(out[8], &record->camera->viewWindow, sizeof record->camera->viewWindow);
        out[8] = hfFnv(out[8], &record->camera->recipViewWindow, sizeof record->camera->recipViewWindow);
    }
    for (int32_t i = 0; i < c.particleCount; i++)
        out[7] = hfFnv(out[7], c.particles[i].particle, sizeof(QObjParticle));
}

// Expects hf->captureHashes to have been filled by hfGuardCaptureHashes for the same capture, and
// has to run before anything moves the restored records again.
void hfGuardCheckRestore(HfState* hf)
{
    uint64_t now[kHfGuardCaptureHashes];
    hfGuardCaptureHashes(hf, now);
    HfStats& st     = hf->stats;
    bool     differ = false;
    for (int k = 0; k < kHfGuardCaptureHashes; k++) {
        if (now[k] == hf->captureHashes[k])
            continue;
        // The limit is on differing restores, not on lines; one restore can print a line for each
        // of the nine groups.
        if (st.restoresDiffer < kRestoreLogs)
            vslLog("hf: guard: restore at tick %u: %s differ from the capture\n", st.levelTicks, kRestoreNames[k]);
        differ = true;
    }
    st.restoresChecked++;
    if (differ)
        st.restoresDiffer++;
}

// Returns the guard to its state before installation. gWhere and gDirty keep their old contents,
// which zero counts put out of reach.
void vslHfGuardReset()
{
    gLevel = 0;
    gTicks = gDraws = gSecond = 0;
    gLastQuality              = 0.0f;
    gLast = gExtraBefore = HashSet{};
    gExtraDraws          = 0;
    std::memset(gExtraChanges, 0, sizeof gExtraChanges);
    std::memset(gExtraFirst, 0, sizeof gExtraFirst);
    gWhereCount = 0;
    std::memset(gChanges, 0, sizeof gChanges);
    std::memset(gFirstTick, 0, sizeof gFirstTick);
    gDirtyCount = 0;
    gEmitters = gMaxParticles = 0;
    gFrameMoves = gTieMoves = gExtraDirty = 0;
    gRecomputeLines                       = 0;
    gPace[0] = gPace[1] = Pace{};
    gPreviousStart      = 0;
    gStarted            = 0;
}
