/*
 * Exercises the frame hierarchy: linking, lazy synchronisation, cloning, destruction and reading
 * frame lists from a stream. The fixture starts an engine on a fake device and uses a plugin to
 * put a short name tag inside each frame, while probes act as the objects attached to frames.
 * Constructors, destructors and probe syncs write to one global log, which shows what work was
 * done and in what order. Many tests build a small tree, settle it with twFrameSyncDirtyList,
 * clear the log, make a change, then compare the log, the private flags and the number of dirty
 * roots.
 */
#include "tessel/maths/twframe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/allocwatch.h"
#include "support/chunkwriter.h"
#include "support/fakedevice.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twstream.h"

namespace {
// Shared by the plugin callbacks and the probes. Tests clear it after building their tree, so that
// the expected sequences hold only the step being checked.
std::vector<std::string> gLog;

// The base has to stay the first member: the engine hands callbacks a TwObjectHasFrame pointer,
// and they cast it straight back to a Probe to reach the name.
struct Probe {
    TwObjectHasFrame base;
    const char*      name;
};

TwObjectHasFrame* probeSync(TwObjectHasFrame* o) {
    gLog.push_back(std::string("sync ") + reinterpret_cast<Probe*>(o)->name);
    return o;
}

// Returned by value, so attach a probe only once it sits in its final variable: a frame links to
// the probe's own address, and a copy made afterwards would not be the linked one.
Probe probe(const char* name) {
    Probe p = {};
    p.base.object.type = kTwObjAtomic;
    p.base.sync = probeSync;
    p.name = name;
    return p;
}

// Frame plugin: a name tag, its construction, destruction and copy logged.
int32_t gTagOffset = -1;
// Negative lets each constructor through. A positive count drops by one per success, and at zero
// tagCtor returns null: with 1, the first frame is built and the second refused.
int32_t gFailConstructAfter = -1;  // constructors left before one fails
// The tag lies inside the frame's own allocation, at the byte offset that registration returned,
// so it can be used only after SetUp has stored that offset.
char*   tag(TwFrame* f) { return reinterpret_cast<char*>(f) + gTagOffset; }

// Zeroing the 8 bytes makes the tag an empty string, which tagDtor and the copy can read even if
// no name was ever written. A refused construction returns before logging, so the number of "ctor"
// entries equals the number of frames really built.
void* tagCtor(void* o, int32_t off, int32_t) {
    if (gFailConstructAfter == 0) return nullptr;
    if (gFailConstructAfter > 0) --gFailConstructAfter;
    std::memset(static_cast<char*>(o) + off, 0, 8);
    gLog.push_back("ctor");
    return o;
}
void* tagDtor(void* o, int32_t off, int32_t) {
    gLog.push_back(std::string("dtor ") + (static_cast<char*>(o) + off));
    return o;
}
// The added apostrophe tells a clone from its source in the log: "B1" becomes "B1'". Name,
// apostrophe and terminator share 8 bytes, so a frame that will be cloned can have a name of at
// most 6 characters.
void* tagCopy(void* d, const void* s, int32_t off, int32_t) {
    std::strcpy(static_cast<char*>(d) + off, static_cast<const char*>(s) + off);
    std::strcat(static_cast<char*>(d) + off, "'");
    return d;
}
// The stream holds the name without a terminator, so 7 bytes is the longest that still leaves room
// for the zero written here. Any other length, or a short read, is reported by returning null.
TwStream* tagRead(TwStream* s, int32_t length, void* o, int32_t off, int32_t) {
    if (length < 1 || length > 7) return nullptr;
    char* t = static_cast<char*>(o) + off;
    if (TwStreamRead(s, t, uint32_t(length)) != uint32_t(length)) return nullptr;
    t[length] = 0;
    return s;
}

class TwFrameTest : public ::testing::Test {
protected:
    // The order matters: the plugin is registered after init and before open, ahead of the first
    // frame, because its 8 bytes become part of each frame. A failed ASSERT here also keeps the
    // test body from running.
    void SetUp() override {
        gLog.clear();
        fakeDeviceInstall(&device_);
        ASSERT_TRUE(TwEngineInit(nullptr, 0));
        gTagOffset = TwFrameRegisterPlugin(8, 0x7001, tagCtor, tagDtor, tagCopy);
        ASSERT_GE(gTagOffset, 0);
        // Uses the same id as the registration above. That id is also the chunk type which
        // frameListChunks writes inside an extension, and so is what leads the reader to tagRead.
        ASSERT_GE(TwFrameRegisterPluginStream(0x7001, tagRead, nullptr, nullptr), 0);
        static int window;
        void*      params = &window;
        ASSERT_TRUE(TwEngineOpen(&params));
        ASSERT_TRUE(TwEngineStart());
    }

    TwFrame* make(const char* name) {
        TwFrame* f = TwFrameCreate();
        std::strcpy(tag(f), name);
        return f;
    }

    // Counts hierarchies waiting for synchronisation, not dirty frames: however many frames
    // changed below one root, that root adds one. The list ends at its terminator link, not at
    // null.
    static int dirtyRoots() {
        int        n = 0;
        TwLinkList* l = &TwEngineInstance->dirtyFrameList;
        for (TwLLLink* k = twLinkListFirst(l); k != twLinkListTerminator(l); k = k->next) ++n;
        return n;
    }

    // Follows the sibling links, so the string gives the order of the children. A child with an
    // empty tag still adds its space, which is how an unnamed frame shows up as " S ".
    static std::string children(TwFrame* f) {
        std::string s;
        for (TwFrame* c = f->child; c; c = c->next) s += std::string(tag(c)) + " ";
        return s;
    }

    FakeDevice device_;
};

TwError takeError() {
    TwError e;
    TwErrorGet(&e);
    return e;
}

// A new frame is its own root and starts off the dirty list, since nothing has to be recomputed.
// Its modelling matrix carries the identity bit 0x20000 on top of the two orthonormal bits 0x3,
// while the LTM has only the latter.
TEST_F(TwFrameTest, CreateGivesALoneCleanRoot) {
    TwFrame* f = make("A");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->root, f);
    EXPECT_EQ(f->object.parent, nullptr);
    EXPECT_EQ(f->modelling.flags, 0x20003u);
    EXPECT_EQ(f->ltm.flags, 0x3u);
    EXPECT_EQ(TwFrameDirty(f), 0);
    EXPECT_EQ(dirtyRoots(), 0);
    EXPECT_EQ(TwFrameCount(f), 1);
}

TEST_F(TwFrameTest, ChildrenGoInAtTheHeadAndShareTheRoot) {
    TwFrame *a = make("A"), *b = make("B"), *c = make("C"), *b1 = make("B1");
    TwFrameAddChild(b, b1);
    EXPECT_EQ(dirtyRoots(), 1);  // B
    TwFrameAddChild(a, b);
    TwFrameAddChild(a, c);
    EXPECT_EQ(children(a), "C B ");
    EXPECT_EQ(b1->root, a);
    EXPECT_EQ(c->root, a);
    EXPECT_EQ(dirtyRoots(), 1);  // B left the list when it became a child
    EXPECT_EQ(TwFrameDirty(b1), 1);
    EXPECT_EQ(TwFrameCount(a), 4);
    // B was a dirty root a moment ago and keeps just its subtree bits on becoming a child. A takes
    // over as the listed root with 0x3.
    EXPECT_EQ(b->object.privateFlags, kTwFrameSubtreeLTM | kTwFrameSubtreeObjects);
    EXPECT_EQ(a->object.privateFlags, 0x3);

    // adding bumps the child twice (its new root, the change) and the parent once
    TwFrame* d = make("D");
    // The counters are bytes and may wrap, so differences are cast back to uint8_t: going from 255
    // to 1 still counts as 2.
    const uint8_t dBefore = d->counter, aBefore = a->counter;
    TwFrameAddChild(a, d);
    EXPECT_EQ(uint8_t(d->counter - dBefore), 2);
    EXPECT_EQ(uint8_t(a->counter - aBefore), 1);

    // Moving B1 under C takes it out of B first.
    TwFrameAddChild(c, b1);
    EXPECT_EQ(children(b), "");
    EXPECT_EQ(children(c), "B1 ");
    EXPECT_EQ(b1->root, a);
}

TEST_F(TwFrameTest, RemovingMakesANewDirtyRoot) {
    TwFrame *a = make("A"), *b = make("B"), *b1 = make("B1");
    // A frame without a parent can't be removed from anything: the call returns null and records
    // an error instead of quietly succeeding.
    EXPECT_EQ(TwFrameRemoveChild(a), nullptr);
    TwError e = takeError();
    EXPECT_EQ(e.pluginId, 1);
    EXPECT_EQ(e.errorCode, 17);

    TwFrameAddChild(b, b1);
    TwFrameAddChild(a, b);
    // Settles both frames first, so the two dirty roots counted below come from the removal alone:
    // A, which lost a child, and B, which became a root. B1 must follow B to its new root.
    twFrameSyncDirtyList();
    EXPECT_EQ(dirtyRoots(), 0);
    uint8_t before = b->counter, parentBefore = a->counter;
    EXPECT_EQ(TwFrameRemoveChild(b), b);
    EXPECT_EQ(uint8_t(a->counter - parentBefore), 1);
    EXPECT_EQ(b->object.parent, nullptr);
    EXPECT_EQ(b->root, b);
    EXPECT_EQ(b1->root, b);
    EXPECT_EQ(uint8_t(b->counter - before), 2);
    EXPECT_EQ(children(a), "");
    EXPECT_EQ(dirtyRoots(), 2);
    EXPECT_EQ(a->object.privateFlags, 0xF);
    EXPECT_EQ(b->object.privateFlags, 0xF);
}

// Asking for one LTM brings matrices up to date at once but must not call the objects' sync. That
// work stays queued, with the root still listed, until the dirty list is processed.
TEST_F(TwFrameTest, GetLTMSyncsMatricesButLeavesObjectsForTheDirtyList) {
    TwFrame *a = make("A"), *b = make("B");
    TwFrameAddChild(a, b);
    const TwV3d up = {0.0f, 10.0f, 0.0f}, right = {1.0f, 0.0f, 0.0f};
    TwFrameTranslate(a, &up, twCombineReplace);
    TwFrameTranslate(b, &right, twCombineReplace);
    Probe pa = probe("a"), pb = probe("b");
    _twObjectHasFrameSetFrame(&pa, a);
    _twObjectHasFrameSetFrame(&pb, b);
    twFrameSyncDirtyList();
    gLog.clear();

    // Post-concatenation adds to A's position, giving (0, 10, 5). B sits at (1, 0, 0) relative to
    // A, so its LTM position has to come out as (1, 10, 5).
    const TwV3d more = {0.0f, 0.0f, 5.0f};
    TwFrameTranslate(a, &more, twCombinePostConcat);
    const TwMatrix* ltm = TwFrameGetLTM(b);
    EXPECT_EQ(ltm->pos.x, 1.0f);
    EXPECT_EQ(ltm->pos.y, 10.0f);
    EXPECT_EQ(ltm->pos.z, 5.0f);
    EXPECT_TRUE(gLog.empty());
    EXPECT_EQ(TwFrameDirty(b), 1);
    // The matrix bits are gone and the two object bits remain. If those were dropped as well, the
    // next sync would skip the probes and they would keep working from old matrices.
    EXPECT_EQ(a->object.privateFlags, kTwFrameHierarchyObjects | kTwFrameSubtreeObjects);

    twFrameSyncDirtyList();  // objects now, matrices not again
    EXPECT_EQ(gLog, (std::vector<std::string>{"sync a", "sync b"}));
    EXPECT_EQ(TwFrameDirty(b), 0);
    EXPECT_EQ(b->ltm.pos.z, 5.0f);
}

TEST_F(TwFrameTest, SyncVisitsOnlyChangedSubtreesInChildOrder) {
    // A { C { C1 }, B { B1 } } after adding B then C.
    TwFrame *a = make("A"), *b = make("B"), *c = make("C"), *b1 = make("B1"), *c1 = make("C1");
    // Children are inserted at the head, so adding B and then C makes C the first one visited. A
    // frame's own objects are synced before its children, which gives A, C, C1x, C1, B, B1.
    TwFrameAddChild(a, b);
    TwFrameAddChild(a, c);
    TwFrameAddChild(b, b1);
    TwFrameAddChild(c, c1);
    Probe pa = probe("A"), pb = probe("B"), pc = probe("C"), pb1 = probe("B1"), pc1 = probe("C1"), pc1x = probe("C1x");
    _twObjectHasFrameSetFrame(&pa, a);
    _twObjectHasFrameSetFrame(&pb, b);
    _twObjectHasFrameSetFrame(&pc, c);
    _twObjectHasFrameSetFrame(&pb1, b1);
    _twObjectHasFrameSetFrame(&pc1, c1);
    _twObjectHasFrameSetFrame(&pc1x, c1);  // most recent first
    gLog.clear();
    twFrameSyncDirtyList();
    EXPECT_EQ(gLog, (std::vector<std::string>{"sync A", "sync C", "sync C1x", "sync C1", "sync B", "sync B1"}));
    EXPECT_EQ(dirtyRoots(), 0);

    gLog.clear();
    const TwV3d v = {2.0f, 0.0f, 0.0f};
    // B changes before C1, yet C1 is logged first, because the walk follows child order and not
    // the order of changes. A and C are passed through without syncing their objects, while B1 is
    // synced because its parent moved.
    TwFrameTranslate(b, &v, twCombineReplace);
    TwFrameUpdateObjects(c1);
    twFrameSyncDirtyList();
    EXPECT_EQ(gLog, (std::vector<std::string>{"sync C1x", "sync C1", "sync B", "sync B1"}));
    EXPECT_EQ(b1->ltm.pos.x, 2.0f);
    for (TwFrame* f : {a, b, c, b1, c1}) EXPECT_EQ(f->object.privateFlags, 0) << tag(f);
}

TEST_F(TwFrameTest, ObjectsMoveBetweenFrames) {
    TwFrame *a = make("A"), *b = make("B");
    Probe    p = probe("p"), q = probe("q");
    _twObjectHasFrameSetFrame(&p, a);
    _twObjectHasFrameSetFrame(&q, a);
    std::vector<std::string> seen;
    auto collect = [](TwObjectHasFrame* o, void* data) -> TwObjectHasFrame* {
        static_cast<std::vector<std::string>*>(data)->push_back(reinterpret_cast<Probe*>(o)->name);
        return o;
    };
    TwFrameForAllObjects(a, collect, &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"q", "p"}));
    // Setting a new frame unlinks the object from its old one, so no release is needed in between.
    _twObjectHasFrameSetFrame(&q, b);
    _twObjectHasFrameReleaseFrame(&p);
    EXPECT_EQ(p.base.object.parent, a);  // released, not forgotten
    _twObjectHasFrameSetFrame(&p, b);    // a second unlink must be harmless
    seen.clear();
    TwFrameForAllObjects(a, collect, &seen);
    EXPECT_TRUE(seen.empty());
    TwFrameForAllObjects(b, collect, &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"p", "q"}));
    seen.clear();
    TwFrameForAllObjects(b, [](TwObjectHasFrame* o, void* data) -> TwObjectHasFrame* {
        static_cast<std::vector<std::string>*>(data)->push_back(reinterpret_cast<Probe*>(o)->name);
        return nullptr;
    }, &seen);
    // Returning null ends the walk, but the object that returned it has already been visited, so
    // "p" is seen and "q" is not.
    EXPECT_EQ(seen, (std::vector<std::string>{"p"}));
    _twObjectHasFrameSetFrame(&p, nullptr);
    EXPECT_EQ(p.base.object.parent, nullptr);
}

TEST_F(TwFrameTest, ForAllChildrenStopsAtTheFirstNull) {
    TwFrame* a = make("A");
    // Head insertion leaves the order D, C, B. The callback records C before it returns null, so
    // the result is "DC" and B is never reached.
    for (const char* n : {"B", "C", "D"}) TwFrameAddChild(a, make(n));
    std::string seen;
    TwFrameForAllChildren(a, [](TwFrame* f, void* data) -> TwFrame* {
        *static_cast<std::string*>(data) += tag(f);
        return std::strcmp(tag(f), "C") == 0 ? nullptr : f;
    }, &seen);
    EXPECT_EQ(seen, "DC");
}

// The clone walks the source's children from the head and inserts each copy at the head, so B, C
// turns into C', B'. During cloning the root field of each source frame is reused to point at its
// copy, which lets a caller map old frames to new ones.
TEST_F(TwFrameTest, CloneReversesChildrenAndPointsSourcesAtTheirClones) {
    TwFrame *a = make("A"), *b = make("B"), *c = make("C"), *b1 = make("B1");
    TwFrameAddChild(a, c);
    TwFrameAddChild(a, b);  // A's children: B, C
    TwFrameAddChild(b, b1);
    const TwV3d v = {1.0f, 2.0f, 3.0f};
    TwFrameTranslate(b, &v, twCombineReplace);
    twFrameSyncDirtyList();

    TwFrame* ca = TwFrameCloneHierarchy(a);
    ASSERT_NE(ca, nullptr);
    EXPECT_EQ(std::string(tag(ca)), "A'");
    EXPECT_EQ(children(ca), "C' B' ");
    EXPECT_EQ(a->root, ca);
    EXPECT_EQ(b->root->root, ca);
    // The mapping has to be read before twFrameResetRoot, which overwrites it with the true root.
    // Since b->root is B' and the root of B' is A', b->root->root above gives A'.
    TwFrame* cb = b->root;
    EXPECT_EQ(std::string(tag(cb)), "B'");
    EXPECT_EQ(cb->modelling.pos.y, 2.0f);
    EXPECT_EQ(children(cb), "B1' ");
    EXPECT_EQ(cb->object.parent, ca);
    EXPECT_EQ(cb->root, ca);
    EXPECT_EQ(ca->object.privateFlags, 0xF);
    EXPECT_EQ(dirtyRoots(), 1);

    twFrameResetRoot(a);
    EXPECT_EQ(b1->root, a);
    // B1' has no offset of its own, so its z of 3 comes from the translation (1, 2, 3) copied into
    // B'.
    EXPECT_EQ(TwFrameGetLTM(cb->child)->pos.z, 3.0f);
}

TEST_F(TwFrameTest, FailedCloneFreesWhatItMadeAndRestoresRoots) {
    TwFrame *a = make("A"), *b = make("B"), *c = make("C");
    TwFrameAddChild(a, b);
    TwFrameAddChild(a, c);
    twFrameSyncDirtyList();
    gLog.clear();
    // The one permitted constructor goes to C', the head child, because children are constructed
    // ahead of the frame above them. Its tag already reads "C'" when it is destroyed, so the copy
    // ran before B' was refused.
    gFailConstructAfter = 1;  // C' constructs, B' fails
    EXPECT_EQ(TwFrameCloneHierarchy(a), nullptr);
    EXPECT_EQ(gLog, (std::vector<std::string>{"ctor", "dtor C'"}));
    // A failed clone must undo the root fields it borrowed for the mapping. Otherwise the source
    // frames would go on pointing at frames that have been freed.
    EXPECT_EQ(a->root, a);
    EXPECT_EQ(b->root, a);
    EXPECT_EQ(c->root, a);
    EXPECT_EQ(dirtyRoots(), 0);
}

TEST_F(TwFrameTest, DestroyLeavesNothingPointingAtTheFrame) {
    TwFrame *a = make("A"), *b = make("B"), *b1 = make("B1"), *b2 = make("B2"), *x = make("X");
    TwFrameAddChild(a, b);
    TwFrameAddChild(b, b1);
    TwFrameAddChild(b, b2);
    TwFrameAddChild(b1, x);
    Probe p = probe("p");
    _twObjectHasFrameSetFrame(&p, b);
    twFrameSyncDirtyList();
    gLog.clear();

    // Destroying a single frame doesn't destroy its children: B1 and B2 turn into separate roots,
    // and X now takes B1 as its root. The probe is detached too, so it holds no pointer to the
    // freed frame.
    EXPECT_EQ(TwFrameDestroy(b), 1);
    EXPECT_EQ(gLog, (std::vector<std::string>{"dtor B"}));
    EXPECT_EQ(a->child, nullptr);
    EXPECT_EQ(p.base.object.parent, nullptr);
    for (TwFrame* f : {b1, b2}) {
        EXPECT_EQ(f->object.parent, nullptr);
        EXPECT_EQ(f->root, f);
        EXPECT_EQ(f->next, nullptr);
    }
    EXPECT_EQ(x->root, b1);
    // The two are B1 and B2. A isn't listed, as the next destructions show by bringing the count
    // down to zero.
    EXPECT_EQ(dirtyRoots(), 2);

    // A root on the dirty list leaves it.
    TwFrameDestroy(b2);
    EXPECT_EQ(dirtyRoots(), 1);
    gLog.clear();
    EXPECT_EQ(TwFrameDestroyHierarchy(b1), 1);
    // Children go before their parent.
    EXPECT_EQ(gLog, (std::vector<std::string>{"dtor X", "dtor B1"}));
    EXPECT_EQ(dirtyRoots(), 0);
    twFrameSyncDirtyList();
}

TEST_F(TwFrameTest, SetIdentityAndTranslateMarkAndCount) {
    TwFrame* a = make("A");
    const TwV3d v = {1.0f, 0.0f, 0.0f};
    // no failure of its own: a combine the matrix refuses is recorded, and the
    // frame is still returned, marked and counted, its matrix as it was
    EXPECT_EQ(TwFrameTranslate(a, &v, 3), a);
    EXPECT_EQ(takeError().errorCode, int32_t(0x80000006u));
    EXPECT_EQ(TwFrameDirty(a), 1);
    EXPECT_EQ(a->counter, 1);
    EXPECT_EQ(a->modelling.pos.x, 0.0f);
    TwFrameTranslate(a, &v, twCombineReplace);
    // Each call adds one to the counter, while the root is put on the dirty list just once: three
    // calls give a counter of 3 and one listed root.
    EXPECT_EQ(a->counter, 2);
    EXPECT_EQ(a->modelling.pos.x, 1.0f);
    TwFrameSetIdentity(a);
    EXPECT_EQ(a->modelling.pos.x, 0.0f);
    EXPECT_EQ(a->modelling.flags, 0x20003u);
    EXPECT_EQ(a->counter, 3);
    EXPECT_EQ(dirtyRoots(), 1);
    // The pointer leads into the frame itself, so someone who writes through it has to mark the
    // frame afterwards with TwFrameUpdateObjects.
    EXPECT_EQ(TwFrameGetMatrix(a), &a->modelling);
}

TEST_F(TwFrameTest, FrameListOrder) {
    TwFrame *a = make("A"), *b = make("B"), *c = make("C"), *b1 = make("B1"), *c1 = make("C1");
    TwFrameAddChild(a, c);
    TwFrameAddChild(a, b);
    TwFrameAddChild(b, b1);
    TwFrameAddChild(c, c1);
    TwFrameList list;
    ASSERT_EQ(_twFrameListInitialize(&list, a), &list);
    ASSERT_EQ(list.numFrames, 5);
    std::string order;
    for (int i = 0; i < list.numFrames; ++i) order += std::string(tag(list.frames[i])) + " ";
    // Siblings are listed together, then the deeper levels starting from the last sibling: A, then
    // B and C, then C's child, then B's. A parent still comes before its children, as the stream
    // reader demands of parent indices.
    EXPECT_EQ(order, "A B C C1 B1 ");
    _twFrameListDeinitialize(&list);

    // A subtree's list stops at its own top, not at the top's siblings.
    ASSERT_EQ(_twFrameListInitialize(&list, b), &list);
    ASSERT_EQ(list.numFrames, 2);
    EXPECT_EQ(list.frames[1], b1);
    _twFrameListDeinitialize(&list);
}

// A frame-list chunk: its struct chunk, then one extension chunk per frame.
struct Record {
    TwMatrix m;
    // Index of an earlier record, or -1 for a frame without a parent.
    int32_t  parent;
    const char* name;  // plugin data, or null for an empty extension
};

// A negative count writes the true number of records; any other value lets a test claim a number
// that the data doesn't support.
std::string frameListChunks(const std::vector<Record>& records, uint32_t version = 0x303, int32_t count = -1) {
    ChunkWriter w;
    w.begin(14).begin(1, version).u32(uint32_t(count < 0 ? int32_t(records.size()) : count));
    for (const Record& r : records) {
        for (const TwV3d* v : {&r.m.right, &r.m.up, &r.m.at, &r.m.pos}) w.f32(v->x).f32(v->y).f32(v->z);
        // A record takes 56 bytes: twelve floats, the parent index and one further word. That last
        // word is given a striking value, and no expected result depends on it.
        w.u32(uint32_t(r.parent)).u32(0xDEADBEEF);
    }
    w.end();
    for (const Record& r : records) {
        // Extensions follow in record order, one for each frame. A record without a name still
        // needs its empty extension, or the later ones would be matched to the wrong frames.
        w.begin(3);
        if (r.name) w.chunk(0x7001, r.name);
        w.end();
    }
    return w.end().data();
}

TwMatrix rows(TwV3d right, TwV3d up, TwV3d at, TwV3d pos) {
    TwMatrix m = {};
    m.right = right;
    m.up = up;
    m.at = at;
    m.pos = pos;
    return m;
}

const TwMatrix kUnitAt = rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0});

// The stream reads directly from the string's memory, so the string has to outlive it; closing the
// stream before returning ensures that. Null means either that chunk 14 wasn't found or that the
// list was refused.
TwFrameList* readList(const std::string& bytes, TwFrameList* list) {
    TwMemory   mem = {reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())), uint32_t(bytes.size())};
    TwStream*  s = TwStreamOpen(kTwStreamMemory, kTwStreamRead, &mem);
    TwFrameList* r = TwStreamFindChunk(s, 14, nullptr, nullptr) ? _twFrameListStreamRead(s, list) : nullptr;
    TwStreamClose(s, nullptr);
    return r;
}

TEST_F(TwFrameTest, ReadsAFrameListAndSyncsItInOrder) {
    TwMatrix moved = kUnitAt;
    moved.pos = {0, 5, 0};
    TwMatrix shrunk = rows({1, 0, 0}, {0, 1, 0}, {0, 0, 0.98f}, {1, 0, 0});  // determinant 0.98
    const std::vector<Record> records = {
        {moved, -1, "R"}, {shrunk, 0, "S"}, {kUnitAt, 1, "T"}, {kUnitAt, 0, nullptr}};
    TwFrameList list;
    ASSERT_EQ(readList(frameListChunks(records), &list), &list);
    ASSERT_EQ(list.numFrames, 4);
    TwFrame** f = list.frames;
    EXPECT_EQ(std::string(tag(f[0])), "R");
    EXPECT_EQ(std::string(tag(f[2])), "T");
    EXPECT_EQ(std::string(tag(f[3])), "");
    EXPECT_EQ(f[1]->object.parent, f[0]);
    EXPECT_EQ(f[2]->object.parent, f[1]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f[i]->root, f[0]);
    // Frame 3 was added to R after S, so it comes first, leaving only its space in the string.
    EXPECT_EQ(children(f[0]), " S ");  // frame 3 (no tag) went in at the head
    EXPECT_EQ(f[0]->modelling.flags, 0x3u);
    // The shrunk matrix has a normal error of only about 0.0016, so its determinant of 0.98 is
    // what costs it the orthonormal bits.
    EXPECT_EQ(f[1]->modelling.flags, 0x0u);
    EXPECT_EQ(f[2]->modelling.flags, 0x3u);
    EXPECT_EQ(dirtyRoots(), 1);

    Probe p0 = probe("R"), p1 = probe("S"), p2 = probe("T"), p3 = probe("U");
    _twObjectHasFrameSetFrame(&p0, f[0]);
    _twObjectHasFrameSetFrame(&p1, f[1]);
    _twObjectHasFrameSetFrame(&p2, f[2]);
    _twObjectHasFrameSetFrame(&p3, f[3]);
    gLog.clear();
    twFrameSyncDirtyList();
    EXPECT_EQ(gLog, (std::vector<std::string>{"sync R", "sync U", "sync S", "sync T"}));
    // T adds nothing of its own: x comes from S at (1, 0, 0) and y from R at (0, 5, 0).
    EXPECT_EQ(f[2]->ltm.pos.x, 1.0f);
    EXPECT_EQ(f[2]->ltm.pos.y, 5.0f);
    EXPECT_FLOAT_EQ(f[2]->ltm.at.z, 0.98f);
    _twFrameListDeinitialize(&list);
}

TEST_F(TwFrameTest, BadFrameListsFailAndFreeWhatTheyMade) {
    const TwMatrix m = kUnitAt;
    struct Case {
        const char* what;
        std::string bytes;
        int32_t     error;
    };
    // Cutting 25 bytes below removes exactly B's extension: its 12-byte header, the 12-byte header
    // of the tag chunk and the single character "B".
    std::string whole = frameListChunks({{m, -1, "A"}, {m, 0, "B"}});
    const Case kCases[] = {
        {"version 0x300", frameListChunks({{m, -1, "A"}}, 0x300), int32_t(0x80000018u)},
        {"version 0x304", frameListChunks({{m, -1, "A"}}, 0x304), int32_t(0x80000018u)},
        {"parent after child", frameListChunks({{m, 1, "A"}, {m, -1, "B"}}), int32_t(0x80000006u)},
        {"parent is itself", frameListChunks({{m, -1, "A"}, {m, 1, "B"}}), int32_t(0x80000006u)},
        {"count beyond the records", frameListChunks({{m, -1, "A"}}, 0x303, 1000000), 2},
        {"missing extension", whole.substr(0, whole.size() - 12 - 1 - 12), 2},
        {"no struct chunk", ChunkWriter().begin(14).chunk(2, "abcd").end().data(), 2},
    };
    for (const Case& c : kCases) {
        gLog.clear();
        // Starts from a bogus pointer and count, since the reader must neither use nor free what
        // the caller's list held before.
        TwFrameList list = {reinterpret_cast<TwFrame**>(1), 7};
        EXPECT_EQ(readList(c.bytes, &list), nullptr) << c.what;
        TwError e = takeError();
        EXPECT_EQ(e.errorCode, c.error) << c.what;
        int ctors = 0, dtors = 0;
        for (const std::string& l : gLog) {
            ctors += l == "ctor";
            dtors += l.rfind("dtor", 0) == 0;
        }
        // Some cases fail after frames were already built, so each logged constructor needs its
        // destructor. The empty dirty list shows that no freed root is still linked.
        EXPECT_EQ(ctors, dtors) << c.what;
        EXPECT_EQ(dirtyRoots(), 0) << c.what;
    }

    // a struct claiming nearly 4 GB, its count inside the claim: refused
    // before the list is taken
    {
        // 0x04000000 records of 56 bytes need 3,758,096,384 bytes, which fits in the claimed
        // 4,294,967,280. Comparing the count with the claimed length is therefore not enough to
        // refuse it.
        std::string huge = frameListChunks({{m, -1, "A"}}, 0x303, 0x04000000);
        // Offset 16 is the length of the inner struct chunk: 12 bytes of outer header, then the
        // inner chunk's type.
        huge.replace(16, 4, std::string("\xf0\xff\xff\xff", 4));
        AllocWatch  watch;
        TwFrameList list = {nullptr, 0};
        EXPECT_EQ(readList(huge, &list), nullptr);
        EXPECT_EQ(takeError().errorCode, 2);
        EXPECT_LT(AllocWatch::total, huge.size() * 4);
    }

    // The count starts at 3, so reading 0 afterwards proves that the reader wrote it.
    TwFrameList empty = {nullptr, 3};
    std::string none = ChunkWriter().begin(14).begin(1).u32(0).end().end().data();
    ASSERT_EQ(readList(none, &empty), &empty);
    EXPECT_EQ(empty.numFrames, 0);
}
}  // namespace

// Roots go on the dirty list at its head, once each: the latest changed hierarchy
// is synchronised first, and a root whose matrices were brought up to date stays
// listed once for its objects.
TEST_F(TwFrameTest, DirtyRootsAreListedOnceNewestFirst) {
    TwFrame *a = make("A"), *b = make("B");
    Probe    pa = probe("A"), pb = probe("B");
    _twObjectHasFrameSetFrame(&pa, a);
    _twObjectHasFrameSetFrame(&pb, b);
    twFrameSyncDirtyList();
    gLog.clear();
    TwFrameUpdateObjects(a);
    TwFrameUpdateObjects(b);
    twFrameSyncDirtyList();
    EXPECT_EQ(gLog, (std::vector<std::string>{"sync B", "sync A"}));

    const TwV3d v = {1.0f, 0.0f, 0.0f};
    TwFrameTranslate(a, &v, twCombineReplace);
    TwFrameGetLTM(a);  // leaves only the objects bit on the root
    // The first translation set x to 1 and this one adds 1, so the LTM must end at 2 although the
    // root was already listed when it changed again.
    TwFrameTranslate(a, &v, twCombinePostConcat);
    EXPECT_EQ(dirtyRoots(), 1);
    gLog.clear();
    twFrameSyncDirtyList();
    EXPECT_EQ(gLog, (std::vector<std::string>{"sync A"}));
    EXPECT_EQ(a->ltm.pos.x, 2.0f);
}

// The LTM is the modelling matrix times the parent's, a turned child under a moved
// parent; a change two levels down is reached through an unchanged frame.
TEST_F(TwFrameTest, LTMIsModellingTimesParentAtEveryDepth) {
    TwFrame *a = make("A"), *b = make("B"), *c = make("C");
    TwFrameAddChild(a, b);
    TwFrameAddChild(b, c);
    const TwV3d up = {0.0f, 5.0f, 0.0f};
    TwFrameTranslate(a, &up, twCombineReplace);
    TwMatrix* turn = TwFrameGetMatrix(b);  // a quarter turn about z
    turn->right = {0.0f, 1.0f, 0.0f};
    turn->up = {-1.0f, 0.0f, 0.0f};
    // Direct edits need both calls. TwMatrixUpdate drops the identity flag, without which the
    // product would take the matrix for identity and copy the parent's; TwFrameUpdateObjects marks
    // the frame for synchronisation.
    TwMatrixUpdate(turn);
    TwFrameUpdateObjects(b);
    twFrameSyncDirtyList();
    EXPECT_EQ(b->ltm.pos.x, 0.0f);
    EXPECT_EQ(b->ltm.pos.y, 5.0f);
    EXPECT_EQ(b->ltm.right.y, 1.0f);

    const TwV3d along = {2.0f, 0.0f, 0.0f};
    TwFrameTranslate(c, &along, twCombineReplace);
    const TwMatrix* ltm = TwFrameGetLTM(c);  // A and B unchanged
    EXPECT_EQ(ltm->pos.x, 0.0f);
    // B's turn sends C's offset (2, 0, 0) to (0, 2, 0), and A's position adds 5 to y.
    EXPECT_EQ(ltm->pos.y, 7.0f);
}

TEST_F(TwFrameTest, FrameListReadingEdges) {
    const TwMatrix m = kUnitAt;
    TwMatrix normalOff = kUnitAt, orthogonalOff = kUnitAt, det099 = kUnitAt;
    // Each matrix breaks one limit and keeps within the others. Here the squared length is about
    // 1.10002, and its deviation from 1, squared again, falls just above 0.01.
    normalOff.right.x = 1.04882f;     // normal error 0.010004
    orthogonalOff.up.x = 0.10002f;    // orthogonal error 0.010004
    det099.at.z = 0.99f;              // determinant 0.99 exactly
    struct Flags { const char* what; TwMatrix m; uint32_t want; };
    const Flags kFlags[] = {
        {"normal error over 0.01", normalOff, 0x0},
        {"orthogonal error over 0.01", orthogonalOff, 0x0},
        {"determinant 0.99", det099, 0x3},
    };
    for (const Flags& c : kFlags) {
        TwFrameList list;
        ASSERT_EQ(readList(frameListChunks({{c.m, -1, "A"}}), &list), &list) << c.what;
        EXPECT_EQ(list.frames[0]->modelling.flags, c.want) << c.what;
        _twFrameListDeinitialize(&list);
    }

    TwFrameList list;
    ASSERT_EQ(readList(frameListChunks({{m, -1, "A"}}, 0x301), &list), &list);
    EXPECT_EQ(list.numFrames, 1);
    _twFrameListDeinitialize(&list);

    // a struct of the count alone
    ASSERT_EQ(readList(ChunkWriter().begin(14).begin(1).u32(0).end().end().data(), &list), &list);
    EXPECT_EQ(list.numFrames, 0);

    // every byte of a count and of a parent index counts
    EXPECT_EQ(readList(frameListChunks({{m, -1, "A"}}, 0x303, 0x10000), &list), nullptr);
    takeError();
    std::vector<Record> many(258, Record{m, -1, nullptr});
    // Index 256 has a zero low byte, so reading just one byte would attach the last frame to frame
    // 0.
    many[257].parent = 256;
    ASSERT_EQ(readList(frameListChunks(many), &list), &list);
    EXPECT_EQ(list.frames[257]->object.parent, list.frames[256]);
    _twFrameListDeinitialize(&list);
}
