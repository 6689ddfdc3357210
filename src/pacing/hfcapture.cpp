/*
 * Records the transforms of active models, their skeleton parts, the application camera and the
 * live particles after a tick, and writes a blend of the two newest recordings back into the
 * engine for drawing. Two slots alternate: hfCapture fills the one that is not current, pairs its
 * entries with the older slot, marks jumps as snaps and then makes it current. hfApply blends
 * along those pairs, and hfRestore must put the exact newest values back before the simulation
 * goes on. Entries hold raw engine pointers, so the captured objects have to outlive the apply and
 * restore that use them.
 */
#include "pacing/hfcapture.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwworldfx.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qobjcam.h"
#include "Qge/QgeMods/qobjpemit.h"
#include "com/qge/LmIF/lmif.h"
#include "com/action/camera.h"
#include "pacing/hfstate.h"
#include "platform/vsllog.h"
#include "tessel/camera/twcamera.h"
#include "tessel/core/twengine.h"
#include "tessel/maths/twframe.h"

namespace {
constexpr uint32_t kKindModel    = 0;
constexpr uint32_t kKindCamera   = 3;
constexpr uint32_t kSnapLinesMax = 400;
constexpr uint32_t kFadeMargin   = 8;  // ms a dying particle stays drawn past the drawn moment
// Either bit means the frame is linked in the engine's dirty list; hfRebuildDirty tests them
// before it touches a saved frame's link.
constexpr uint8_t  kOnDirtyList  = kTwFrameHierarchyLTM | kTwFrameHierarchyObjects;

HfCapture* currentOf(HfState* hf) { return &hf->slots[hf->current]; }
// Null tells the callers to write the newest state unblended, as on the first capture. The index
// flip relies on current being 0 or 1.
HfCapture* validPreviousOf(HfState* hf)
{
    HfCapture* p = &hf->slots[hf->current ^ 1];
    return p->valid ? p : nullptr;
}

// A bitwise comparison: 0.0 and -0.0 count as different, which costs one redundant set call, while
// identical NaN bits count as equal.
bool sameV2(const TwV2d& a, const TwV2d& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

QtwCamera* recordOf(const HfCameraEntry& c) { return static_cast<QtwCamera*>(c.object->implementation); }

const char* modelName(const QtwModel* m) { return m->definition ? m->definition->name : "?"; }

// Lines are capped for the whole run because a busy level could snap on every tick; the statistics
// go on counting after the cap.
void logSnap(HfState* hf, const char* what, int32_t index, const char* name, int32_t snap, double move, double turn)
{
    if (!hf->log || hf->stats.snapLines >= kSnapLinesMax)
        return;
    hf->stats.snapLines++;
    vslLog("hf: tick %u %s %d (%.16s) %s: move %.4f turn %.2f\n", hf->stats.levelTicks, what, index, name,
           hfSnapName(snap), move, turn);
}

// A NaN compares false and leaves the maximum as it was.
void raise(double* maximum, double v)
{
    if (v > *maximum)
        *maximum = v;
}

// An object that does not fit whole, its parts included, is left out whole,
// so that apply and restore never reach parts that were not captured.
void addModel(HfState* hf, HfCapture* slot, QObj* o)
{
    const uint32_t kind = o->flags & kQobjKindMask;
    // The application camera is only noted here; addCamera reads its state once the pool walk is
    // over. Other cameras fail the kind test below and are not captured.
    if (kind == kKindCamera && o == gLmCamera && o->ops && o->ops->update) {
        slot->camera.object = o;
        return;
    }
    QtwModel* model = static_cast<QtwModel*>(o->implementation);
    if (kind != kKindModel || !model || !o->ops || !o->ops->update)
        return;
    const QtwModelLod* lod = nullptr;
    uint32_t           parts = 0;
    // The parts are counted before anything is stored, so that the capacity test below can refuse
    // the object as a whole. Models without a skeleton, or with a level of detail out of range,
    // are stored with no parts.
    if ((model->flags & kQtwModelSkeleton) && model->currentLod < kQtwModelLods) {
        lod = &model->lods[model->currentLod];
        for (uint32_t i = 0; i < lod->partCount; i++)
            if (lod->parts[i].skeletonNode)
                parts++;
    }
    // partCount grows only past this test, so the subtraction cannot go negative. With 4090 parts
    // stored 6 places remain, and an object with 7 parts is refused and counted as overflow.
    if (slot->objectCount >= kHfObjects || parts > uint32_t(kHfParts - slot->partCount)) {
        hf->stats.overflow++;
        return;
    }
    HfObjectEntry& e = slot->objects[slot->objectCount++];
    e.object         = o;
    e.model          = model;
    e.clump          = model->clump;
    e.lod            = model->currentLod;
    e.partCount      = uint16_t(parts);
    e.firstPart      = uint32_t(slot->partCount);
    e.modelFlags     = model->flags;
    e.position       = o->position;
    e.rotation       = o->rotation;
    e.modelPosition  = model->position;
    e.modelRotation  = model->rotation;
    e.modelScale     = model->scale;
    // These values stand until matchObjects has looked for a partner; writeModel writes an entry
    // without one unblended.
    e.match          = -1;
    e.snap           = kHfSnapNew;
    // Uses the same null test as the count above, so exactly partCount entries follow firstPart
    // without gaps.
    for (uint32_t i = 0; lod && i < lod->partCount; i++)
        if (QtwSkeletonNode* node = lod->parts[i].skeletonNode)
            slot->parts[slot->partCount++] = HfPartEntry{node, node->offset, node->rotation, 0};
}

// Depth first, the parent before its children. An inactive child is skipped together with
// everything below it.
void addTree(HfState* hf, HfCapture* slot, QObj* o)
{
    addModel(hf, slot, o);
    if (!o->link)
        return;
    for (QObj* c = o->link->firstChild; c; c = c->link ? c->link->nextSibling : nullptr)
        if (c->flags & kQobjActive)
            addTree(hf, slot, c);
}

// Emitter objects are told from the rest of the pool by their operations table. Particles are
// stored flat, in pool, emitter and list order, the order matchParticles counts on for its quick
// search.
void addParticles(HfState* hf, HfCapture* slot)
{
    for (QmemFreeNode* n = qmemFreeListFirst(gQobjPool); n; n = qmemFreeNodeNext(n)) {
        QObj* o = static_cast<QObj*>(qmemFreeNodePayload(n));
        if (o->ops != &gQobjPEmitObjectOps)
            continue;
        const QtwWorldEffect* w = static_cast<const QtwWorldEffect*>(o->kindData);
        for (int32_t i = 0; w && w->emitters && i < qlistCount(w->emitters); i++) {
            const QObjPEmitter* emitter = static_cast<const QObjPEmitter*>(qlistGet(w->emitters, i));
            for (int32_t j = 0; emitter && emitter->particles && j < qlistCount(emitter->particles); j++) {
                QObjParticle* p = static_cast<QObjParticle*>(qlistGet(emitter->particles, j));
                if (!p)
                    continue;
                // A full table ends the whole walk, so overflow grows by one here however many
                // particles remain.
                if (slot->particleCount >= kHfParticles) {
                    hf->stats.overflow++;
                    return;
                }
                slot->particles[slot->particleCount++] =
                    HfParticleEntry{p, p->birth, p->lifetime, p->flags, p->growth, p->position, p->previous, p->size, -1, 0};
            }
        }
    }
}

// Runs after the pool walk, which sets the object. Clearing the object when its record or engine
// camera is missing lets the later steps test that one pointer only.
void addCamera(HfCapture* slot)
{
    HfCameraEntry& c = slot->camera;
    if (!c.object || !recordOf(c) || !recordOf(c)->camera) {
        c.object = nullptr;
        return;
    }
    const QtwCamera*       record = recordOf(c);
    const QObjCameraCache* cache  = static_cast<const QObjCameraCache*>(c.object->kindData);
    c.matrix                      = record->view;
    // Row 3 of the view block is the translation; the upper 3x3 becomes a quaternion so that
    // applyCamera can blend the rotation.
    c.position                    = QVec3{c.matrix.m[3][0], c.matrix.m[3][1], c.matrix.m[3][2]};
    qquatFromMatrix(&c.rotation, &c.matrix);
    c.valid = cache ? cache->valid : 0;
    // only two camera records exist: players 2 and 3 would read past them
    c.eyeVelocity = gCameras[gCameraPlayer < 2 ? gCameraPlayer : 0].eyeVelocity;
    c.window      = record->camera->viewWindow;
}

// Entries pair only if the part nodes agree one by one as well. This is what lets matchObjects and
// writeModel use the same part index k in both slots; a change of level of detail or flags makes
// the object count as new.
bool sameEntry(const HfCapture& ps, const HfObjectEntry& p, const HfCapture& s, const HfObjectEntry& e)
{
    if (p.object != e.object || p.model != e.model || p.clump != e.clump || p.lod != e.lod ||
        p.modelFlags != e.modelFlags || p.partCount != e.partCount)
        return false;
    for (uint32_t k = 0; k < e.partCount; k++)
        if (ps.parts[p.firstPart + k].part != s.parts[e.firstPart + k].part)
            return false;
    return true;
}

// From the same index on, wrapping: with the pool order unchanged the first look finds it.
int32_t findObject(const HfCapture& prev, const HfCapture& slot, int32_t i)
{
    const int32_t n = prev.objectCount;
    // With n = 5 and i = 4 the order tried is 4, 0, 1, 2, 3. An empty previous slot skips the
    // loop, so there is no modulo by zero.
    for (int32_t k = 0; k < n; k++) {
        const int32_t j = (i + k) % n;
        if (sameEntry(prev, prev.objects[j], slot, slot.objects[i]))
            return j;
    }
    return -1;
}

// Decides for each object whether it blends or snaps. A global snap leaves match at -1, so nothing
// is looked up or measured.
void matchObjects(HfState* hf, HfCapture* slot, const HfCapture* prev, bool global)
{
    HfStats& st = hf->stats;
    for (int32_t i = 0; i < slot->objectCount; i++) {
        HfObjectEntry& e = slot->objects[i];
        if (global) {
            e.snap = kHfSnapGlobal;
            st.objectSnaps[kHfSnapGlobal]++;
            continue;
        }
        e.match = findObject(*prev, *slot, i);
        if (e.match < 0) {
            e.snap = kHfSnapNew;
            st.objectSnaps[kHfSnapNew]++;
            continue;
        }
        const HfObjectEntry& p    = prev->objects[e.match];
        const double         move = hfDistance(&p.modelPosition, &e.modelPosition);
        const double         turn = hfQuatAngle(&p.modelRotation, &e.modelRotation);
        countMove(st.objectMoves, move);
        countTurn(st.objectTurns, turn);
        e.snap = hfSnapObject(&p.modelPosition, &e.modelPosition, &p.modelRotation, &e.modelRotation);
        // The object's own transform is tested only when the model's has passed, so the first
        // reason found is the one kept.
        if (!e.snap)
            e.snap = hfSnapObject(&p.position, &e.position, &p.rotation, &e.rotation);
        if (e.snap) {
            st.objectSnaps[e.snap]++;
            logSnap(hf, "object", i, modelName(e.model), e.snap, move, turn);
            continue;
        }
        // The maxima take in only motion that will be blended; snapped jumps have left the loop by
        // now.
        raise(&st.maxObjectMove, move);
        raise(&st.maxObjectTurn, turn);
        for (uint32_t k = 0; k < e.partCount; k++) {
            HfPartEntry& part = slot->parts[e.firstPart + k];
            const double a    = hfQuatAngle(&prev->parts[p.firstPart + k].rotation, &part.rotation);
            // A part that turns too far snaps by itself, while the object and its other parts
            // still blend.
            if (a > kHfLimits[1]) {
                part.snap = 1;
                st.partTurnsSkipped++;
            } else {
                raise(&st.maxPartTurn, a);
            }
        }
    }
}

// The camera keeps kHfSnapNew when the previous slot is invalid or held another camera object. The
// view window is judged separately, but only when the camera itself did not snap.
void matchCamera(HfState* hf, HfCapture* slot, const HfCapture* prev, bool global)
{
    HfStats&             st = hf->stats;
    HfCameraEntry&       c  = slot->camera;
    const HfCameraEntry& p  = prev->camera;
    c.snap                  = kHfSnapNew;
    c.windowSnap            = c.snap;
    if (!c.object)
        return;
    if (global) {
        c.snap = kHfSnapGlobal;
    } else if (prev->valid && p.object == c.object) {
        const double move = hfDistance(&p.position, &c.position);
        const double turn = hfQuatAngle(&p.rotation, &c.rotation);
        countMove(st.cameraMoves, move);
        countTurn(st.cameraTurns, turn);
        c.snap = hfSnapCamera(&p.position, &c.position, &p.rotation, &c.rotation, &c.eyeVelocity);
        if (c.snap) {
            logSnap(hf, "camera", 0, "camera", c.snap, move, turn);
        } else {
            raise(&st.maxCameraMove, move);
            raise(&st.maxCameraTurn, turn);
        }
    }
    // Counts ticks without a snap too, unlike the object statistics.
    st.cameraSnaps[c.snap]++;
    c.windowSnap = c.snap;
    // A snapped camera takes its window along; an unchanged window needs no test and is not
    // counted as a change.
    if (c.windowSnap != kHfSnapNone || (c.window.x == p.window.x && c.window.y == p.window.y))
        return;
    st.fovChanges++;
    // Turned to at least 1 so that widening and narrowing compare alike: 0.5 to 0.8 gives 1.6, and
    // 0.8 to 0.5 gives 0.625, which becomes 1.6.
    double ratio = double(c.window.x) / double(p.window.x);
    if (ratio < 1.0)
        ratio = 1.0 / ratio;
    c.windowSnap = hfSnapFov(&p.window.x, &c.window.x);
    if (c.windowSnap)
        st.fovSnapped++;
    else
        raise(&st.fovLargestRatio, ratio);
}

// From just after the last match on, wrapping.
void matchParticles(HfState* hf, HfCapture* slot, const HfCapture* prev, bool global)
{
    HfStats&      st   = hf->stats;
    const int32_t n    = prev->particleCount;
    int32_t       next = 0;
    for (int32_t i = 0; i < slot->particleCount; i++) {
        HfParticleEntry& e = slot->particles[i];
        e.match            = -1;
        e.snap             = global ? 1 : 0;
        for (int32_t k = 0; !global && k < n; k++) {
            // next may equal n after a match on the last entry; the modulo brings it back to 0.
            // While the order holds, each search succeeds at its first look.
            const int32_t          j = (next + k) % n;
            const HfParticleEntry& p = prev->particles[j];
            // The address alone is not enough, since a particle record can be used again for a new
            // particle between two ticks.
            if (p.particle == e.particle && p.birth == e.birth && p.flags == e.flags && p.growth == e.growth) {
                e.match = j;
                next    = j + 1;
                break;
            }
        }
        // A spawned particle keeps snap 0, so hfParticleAt can still blend it along its own last
        // step. One that jumped keeps its match but gets snap 1 and is written at its newest
        // state.
        if (e.match < 0) {
            if (!global)
                st.particlesSpawned++;
        } else if (hfDistance(&prev->particles[e.match].position, &e.position) <= kHfLimits[0]) {
            st.particlesMatched++;
        } else {
            st.particleJumps++;
            e.snap = 1;
        }
    }
    if (uint32_t(slot->particleCount) > st.maxLiveParticles)
        st.maxLiveParticles = uint32_t(slot->particleCount);
}

// Writes fields only; the caller must run the model's update afterwards for the model to take them
// up. Without a usable partner the entry serves as both ends with alpha 1, which is also how
// hfRestore writes the exact capture.
void writeModel(const HfCapture* slot, const HfObjectEntry* e, const HfCapture* other, double alpha)
{
    const HfObjectEntry* p  = e;
    const HfCapture*     ps = slot;
    if (other && e->match >= 0 && e->snap == kHfSnapNone) {
        p  = &other->objects[e->match];
        ps = other;
    } else {
        alpha = 1.0;
    }
    QObj*     o = e->object;
    QtwModel* m = e->model;
    hfLerp3(&o->position, &p->position, &e->position, alpha);
    hfNlerp(&o->rotation, &p->rotation, &e->rotation, alpha);
    hfLerp3(&m->position, &p->modelPosition, &e->modelPosition, alpha);
    hfNlerp(&m->rotation, &p->modelRotation, &e->modelRotation, alpha);
    hfLerp3(&m->scale, &p->modelScale, &e->modelScale, alpha);
    for (uint32_t k = 0; k < e->partCount; k++) {
        const HfPartEntry& to   = slot->parts[e->firstPart + k];
        const HfPartEntry& from = ps->parts[p->firstPart + k];
        // A snapped part goes straight to its newest pose even while its object is blended.
        const double       a    = to.snap ? 1.0 : alpha;
        hfLerp3(&to.part->offset, &from.position, &to.position, a);
        hfNlerp(&to.part->rotation, &from.rotation, &to.rotation, a);
    }
}

// Without a blend the captured matrix is written as it is, with no detour through the quaternion
// that could round it.
void applyCamera(HfState* hf, const HfCapture* cur, const HfCapture* prev, double alpha, int extra)
{
    const HfCameraEntry& c = cur->camera;
    if (!c.object)
        return;
    QMatrix m   = c.matrix;
    QVec3   pos = c.position;
    if (prev && alpha < 1.0 && c.snap == kHfSnapNone) {
        hfLerp3(&pos, &prev->camera.position, &c.position, alpha);
        QQuat   q;
        QMatrix r = {};
        hfNlerp(&q, &prev->camera.rotation, &c.rotation, alpha);
        qquatToMatrix(&r, &q);
        // Replaces only the 3x3 rotation and the translation; the last column stays as captured.
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                m.m[i][j] = r.m[i][j];
        m.m[3][0] = pos.x;
        m.m[3][1] = pos.y;
        m.m[3][2] = pos.z;
    }
    QtwCamera* record = recordOf(c);
    gQglCameraInterface.setView(record, &m, &pos);
    TwV2d w = c.window;
    if (prev && c.windowSnap == kHfSnapNone)
        hfLerpN(&w.x, &prev->camera.window.x, &c.window.x, 2, alpha);
    // The window is set only when it differs, and windowChanged tells hfRestore that there is
    // something to put back.
    if (!sameV2(w, record->camera->viewWindow)) {
        TwCameraSetViewWindow(record->camera, &w);
        hf->windowChanged = 1;
        if (extra)
            hf->stats.fovDraws++;
    }
}

void applyParticles(HfState* hf, const HfCapture* cur, const HfCapture* prev, double alpha, int extra)
{
    // Read once, so that all particles of one draw are judged at the same moment. Draws that are
    // not extra keep the captured lifetimes.
    const uint32_t now = extra ? qtwTimeGetTime() : 0;
    for (int32_t i = 0; i < cur->particleCount; i++) {
        const HfParticleEntry& e  = cur->particles[i];
        QObjParticle*          p  = e.particle;
        const HfParticleEntry* pe = prev && e.match >= 0 ? &prev->particles[e.match] : nullptr;
        hfParticleAt(&e, pe, !prev || e.snap ? 1.0 : alpha, &p->position, &p->previous, &p->size);
        p->lifetime = extra ? hfParticleLife(e.birth, e.lifetime, now, kFadeMargin, &hf->stats.particlesFaded)
                            : e.lifetime;
    }
}

// Blends the view offset between its values before and after the shake step. hfApply calls this
// for extra draws only; offsetChanged makes hfRestore return to the later value.
void applyShake(HfState* hf, double alpha)
{
    HfShake& s = hf->shake;
    if (!s.animated || !s.camera)
        return;
    TwV2d o;
    hfLerpN(&o.x, &s.before.x, &s.after.x, 2, alpha);
    if (sameV2(o, s.camera->viewOffset))
        return;
    TwCameraSetViewOffset(s.camera, &o);
    hf->offsetChanged = 1;
    hf->stats.shakeDraws++;
}

// The list is a ring closed by its own header, so the same four writes serve an empty list. The
// link must already be out of its old list, whose neighbours are not mended here.
void appendLink(TwLinkList* list, TwLLLink* l)
{
    l->prev               = list->link.prev;
    l->next               = &list->link;
    list->link.prev->next = l;
    list->link.prev       = l;
}

}  // namespace

// Position and previous position blend only for moving particles, while size blends whenever there
// is a partner. A moving particle without one travels along its own last step: from x = 2 to x = 6
// at alpha 0.25 it is drawn at x = 3.
void hfParticleAt(const HfParticleEntry* e, const HfParticleEntry* previous, double alpha, QVec3* position,
                  QVec3* previousPosition, float* size)
{
    *position         = e->position;
    *previousPosition = e->previous;
    *size             = e->size;
    if (e->flags & kQobjParticleMoving) {
        if (previous) {
            hfLerp3(position, &previous->position, &e->position, alpha);
            hfLerp3(previousPosition, &previous->previous, &e->previous, alpha);
        } else {
            hfLerp3(position, &e->previous, &e->position, alpha);  // just spawned
        }
    }
    if (previous)
        hfLerpN(size, &previous->size, &e->size, 1, alpha);
}

// Frames beyond max are not lost: hfRebuildDirty finds them still on the list and places them
// after the saved ones.
int32_t hfSaveDirty(TwFrame** saved, int32_t max)
{
    TwLinkList* dirty = &TwEngineInstance->dirtyFrameList;
    int32_t     n     = 0;
    for (TwLLLink* l = twLinkListFirst(dirty); l != twLinkListTerminator(dirty) && n < max; l = l->next)
        saved[n++] = TW_LLLINK_DATA(l, TwFrame, inDirtyListLink);
    return n;
}

// Frame hierarchies synchronise in the order a run without extra draws would
// give: the tick's own dirty frames first, then every other one, none dropped.
int32_t hfRebuildDirty(TwFrame* const* saved, int32_t count)
{
    TwLinkList* dirty = &TwEngineInstance->dirtyFrameList;
    // A list header on the stack; its chain must be handed over to the engine's list before the
    // function returns.
    TwLinkList  ordered;
    twLinkListInit(&ordered);
    for (int32_t i = 0; i < count; i++) {
        TwFrame* f = saved[i];
        // A frame synchronised since the save is off the list and its link is stale, so unlinking
        // it would damage other links.
        if (!(f->object.privateFlags & kOnDirtyList))
            continue;
        twLLLinkRemove(&f->inDirtyListLink);
        appendLink(&ordered, &f->inDirtyListLink);
    }
    int32_t others = 0;
    // Taking the first link each time keeps the remaining frames in their own order and ends when
    // the list is empty.
    for (; !twLinkListEmpty(dirty); others++) {
        TwLLLink* l = twLinkListFirst(dirty);
        twLLLinkRemove(l);
        appendLink(&ordered, l);
    }
    // With nothing to splice the engine's header is already an empty ring; the writes below would
    // make it point at the stack.
    if (twLinkListEmpty(&ordered))
        return 0;
    dirty->link.next       = ordered.link.next;
    dirty->link.prev       = ordered.link.prev;
    // The first and last links still point to the local header; these two writes close the ring
    // around the engine's header instead.
    dirty->link.next->prev = &dirty->link;
    dirty->link.prev->next = &dirty->link;
    return others;
}

// Fills the slot that is not current, so the newest earlier capture stays readable for the
// matching.
void hfCapture(HfState* hf, uint64_t startNs, uint64_t stepNs)
{
    const int32_t    target = hf->current ^ 1;
    HfCapture*       slot   = &hf->slots[target];
    const HfCapture* prev   = &hf->slots[hf->current];
    slot->valid             = 0;
    slot->objectCount = slot->partCount = slot->particleCount = 0;
    // Clears the object pointer too, so a camera not seen in this walk counts as absent.
    slot->camera      = HfCameraEntry{};
    slot->time        = startNs;
    // With no earlier capture, or a tick that came too late after it, everything snaps together.
    // The first test must come first, as the time of an invalid slot means nothing.
    const bool global = !prev->valid || hfSnapLate(startNs - prev->time, stepNs);
    for (QmemFreeNode* n = gQobjPool ? qmemFreeListFirst(gQobjPool) : nullptr; n; n = qmemFreeNodeNext(n)) {
        QObj* o = static_cast<QObj*>(qmemFreeNodePayload(n));
        // One comparison asks for active set and excluded clear.
        if ((o->flags & (kQobjActive | kQobjExcluded)) == kQobjActive)
            addTree(hf, slot, o);
    }
    if (gQobjPool)
        addParticles(hf, slot);
    addCamera(slot);
    matchObjects(hf, slot, prev, global);
    matchCamera(hf, slot, prev, global);
    matchParticles(hf, slot, prev, global);
    // The slot becomes valid and current only after the matching, which needs the older slot as
    // its reference.
    slot->valid = 1;
    hf->current = target;
}

void hfApply(HfState* hf, double alpha, int extra)
{
    const HfCapture* cur = currentOf(hf);
    if (!cur->valid)
        return;
    // A forced alpha of 0 or more overrides the caller's; a negative one means none is set.
    if (hf->forcedAlpha >= 0.0)
        alpha = hf->forcedAlpha;
    const HfCapture* prev = validPreviousOf(hf);
    for (int32_t i = 0; i < cur->objectCount; i++) {
        writeModel(cur, &cur->objects[i], prev, alpha);
        // Must follow writeModel, as it carries the fields just written over to the model's
        // frames.
        gQglModelInterface.update(cur->objects[i].model);
    }
    applyCamera(hf, cur, prev, alpha, extra);
    applyParticles(hf, cur, prev, alpha, extra);
    if (extra)
        applyShake(hf, alpha);
    hf->applied = 1;
}

// Undoes whatever hfApply wrote, with the current capture as the source. It needs no earlier slot,
// since a null partner makes writeModel copy the newest values.
void hfRestore(HfState* hf)
{
    hf->applied          = 0;
    const HfCapture* cur = currentOf(hf);
    if (!cur->valid)
        return;
    for (int32_t i = 0; i < cur->objectCount; i++) {
        writeModel(cur, &cur->objects[i], nullptr, 1.0);
        gQglModelInterface.update(cur->objects[i].model);
    }
    const HfCameraEntry& c = cur->camera;
    if (c.object) {
        QtwCamera* record = recordOf(c);
        gQglCameraInterface.setView(record, &c.matrix, &c.position);
        // The flag shows that some draw touched the window, and the comparison saves the call when
        // the last draw already left the captured value.
        if (hf->windowChanged && !sameV2(c.window, record->camera->viewWindow))
            TwCameraSetViewWindow(record->camera, &c.window);
    }
    if (hf->offsetChanged && hf->shake.camera && !sameV2(hf->shake.after, hf->shake.camera->viewOffset))
        TwCameraSetViewOffset(hf->shake.camera, &hf->shake.after);
    hf->windowChanged = hf->offsetChanged = 0;
    for (int32_t i = 0; i < cur->particleCount; i++) {
        const HfParticleEntry& e = cur->particles[i];
        e.particle->position     = e.position;
        e.particle->previous     = e.previous;
        e.particle->size         = e.size;
        e.particle->lifetime     = e.lifetime;
    }
    // Comes after all the model and camera writes, so that the frames they dirtied are on the list
    // when it is put in order; the sync then works through it in that order.
    hfRebuildDirty(hf->dirty, hf->dirtyCount);
    twFrameSyncDirtyList();
}
