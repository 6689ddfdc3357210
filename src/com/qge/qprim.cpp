/*
 * Loads image assets from a library or from preloaded groups, hands them out as records, and draws
 * lines, fills and the background from a stacked drawing state. A load looks in the used list,
 * then in the groups, then in the library, and links a record once its data has been checked.
 * Records come from a fixed pool, while their data lies in handle blocks that are locked for
 * reading and released afterwards; the state block follows the same rule through nested begin and
 * end calls. qprimInit must run first, and qprimOpenLibrary before anything is read from the
 * library.
 */
#include "com/qge/qprim.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/qgeassert.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/qprimint.h"

QfileLibraryHandle* gQprimLibrary;
int16_t             gQprimClip[4];
uint16_t            gQprimNextId;
uint16_t            gQprimTextureCounter;
QmemFreeList*       gQprimFontPageList;
// Group records live here and not in the used list, so qprimAssetFind does not see them.
QPrimAsset*         gQprimGroups[kQprimGroupSlots];
QPrimAsset*         gQprimUsed;
// Index of the current state. Slot 0 is the saved copy of qprimStateSave, so work starts at 1.
int32_t             gQprimDepth;

namespace {
QDmmHandle  gQprimHandle;
QPrimState* gQprimStates;  // the cached lock of the state block
// Open qprimStateBegin calls; the block is unlocked when this falls back to 0.
int32_t     gStateNest;
// The whole pool in one static block. Its records sit in the free list, in the used list or in a
// group slot.
QPrimAsset* gQprimPool;
QPrimAsset* gQprimFree;

void resetScale(QPrimState* s) { s->scaleX = s->scaleY = 1.0f; }

// Any non-zero value sets the bit, so callers need not pass exactly 1.
void setBit(uint16_t* word, uint16_t bit, uintptr_t on) { *word = on ? uint16_t(*word | bit) : uint16_t(*word & ~bit); }

// A group's pair list, checked against its block (the group record's own
// offset is the selection of qprimGroupFind, not where the list lies).
struct GroupView {
    uint8_t* data;
    uint32_t count;
    uint32_t bytes;
};
// Returns with the group block locked when data is set; the caller must hand the view to groupDone
// before it frees the block.
GroupView groupView(const QPrimAsset* g)
{
    // A copy with offset 0 reaches the start of the block and leaves the group's selection as it
    // is.
    QPrimAsset whole = *g;
    whole.offset     = 0;
    uint8_t* data    = qprimAssetData(&whole);
    if (!data)
        return {nullptr, 0, 0};
    const uint32_t bytes = qprimAssetBytes(&whole);
    uint32_t       count = bytes >= 4 ? qprimU32(data) : 0;
    // A block of 100 bytes holds at most (100 - 4) / 8 = 12 pairs. Below 4 bytes the subtraction
    // wraps to a huge number, but count is already 0 then and stays so.
    if (count > (bytes - 4) / 8)
        count = (bytes - 4) / 8;  // a count past the block lists only the pairs it holds
    return {data, count, bytes};
}

// Unlocks only what groupView locked; an empty view needs nothing.
void groupDone(const QPrimAsset* g, const GroupView& v)
{
    if (v.data)
        qmemdmmUnlock(g->handle);
}

// Offset of an id's data in a group, or -1; the data must lie inside the block.
int64_t groupOffsetOf(const QPrimAsset* g, uint32_t id)
{
    // The result is 64 bits wide so that -1 stays distinct from every 32-bit offset.
    const GroupView v     = groupView(g);
    int64_t         found = -1;
    for (uint32_t i = 0; i < v.count; ++i) {
        const uint8_t* pair = v.data + 4 + 8 * i;
        if (qprimU32(pair) == id) {
            if (qprimU32(pair + 4) < v.bytes)
                found = qprimU32(pair + 4);
            // The first pair with this id decides: if its offset lies outside the block, the
            // search ends with -1.
            break;
        }
    }
    groupDone(g, v);
    return found;
}

// New records go to the front, so of two with the same id qprimAssetFind returns the newer.
void linkUsed(QPrimAsset* r)
{
    r->next    = gQprimUsed;
    gQprimUsed = r;
}

// Clears the record, its next link included, so a used record must be unlinked before it comes
// here.
void poolReturn(QPrimAsset* r)
{
    *r         = {};
    r->next    = gQprimFree;
    gQprimFree = r;
}

// A library entry read whole into a new block; 0 and the message when it cannot be.
QDmmHandle readEntry(uint32_t entry, const char* notFound, const char* noBlock, bool withEntry)
{
    // The size and read calls below take only the library, so they depend on this find having come
    // just before.
    if (!gQprimLibrary || !qassetFind(gQprimLibrary, entry, 0)) {
        // notFound serves as a format only when it has a place for the entry number.
        if (withEntry)
            gQdebugPrint(notFound, entry);
        else
            gQdebugPrint("%s", notFound);
        return 0;
    }
    const uint32_t size = qassetSize(gQprimLibrary);
    // An empty entry is treated like a failed allocation.
    const QDmmHandle h  = size ? qmemdmmAlloc(size) : 0;
    if (!h) {
        gQdebugPrint("%s", noBlock);
        return 0;
    }
    void* at = qmemdmmLock(h);
    const int ok = at && qassetRead(gQprimLibrary, at);
    qmemdmmUnlock(h);
    if (!ok) {
        std::fputs("QPRIM: Load Failed\n", stdout);
        qmemdmmFree(h);
        return 0;
    }
    return h;
}

// Checks the image layout before using the offsets stored in it, then makes the texture and writes
// its handle into the picture's own data, where qprimAssetFree looks for it.
bool pictureReady(QPrimAsset*, uint8_t* data, uint32_t bytes)
{
    if (!qprimImageFits(data, bytes, kQprimImagePicture))
        return false;
    qprimPut32(data + kQprimPictureMat, qprimCreateTexture(qprimU16(data + 4), qprimU16(data + 6), qprimU16(data + 16),
                                                           data + qprimU32(data + 8), qprimImagePalette(data, 0)));
    return true;
}

// A screen needs no texture here, so its data is accepted as read.
bool screenReady(QPrimAsset*, uint8_t*, uint32_t) { return true; }

// The mask turns an asset id into a library entry; both masks leave the ids of their own range
// unchanged.
const QprimLoadKind kPictureKind = {0x1FFF, "QPRIM: Failed to find picture %x\n", "QPRIM: Failed to allocate picture\n",
                                    "QPRIM: Failed to allocate picture\n", pictureReady};
const QprimLoadKind kScreenKind  = {0xBFFF, "QPRIM: Failed to find screen\n", "QPRIM: Failed to allocate picture\n",
                                    "QPRIM: Failed to allocate screen\n", screenReady};
}  // namespace

// The id alone decides the kind, and so how the data is read and freed. Ids 0x2000 to 0x3FFF and
// from 0xE000 up belong to no kind.
QprimKind qprimKindOf(uint16_t id)
{
    if (id <= 0x1FFF)
        return kQprimKindPicture;
    if ((id >= 0x4000 && id <= 0x7FFF) || (id >= 0xC000 && id <= 0xDFFF))
        return kQprimKindSprite;
    if (id >= 0x8000 && id <= 0x9FFF)
        return kQprimKindFont;
    if (id >= 0xA000 && id <= 0xBFFF)
        return kQprimKindScreen;
    return kQprimKindNone;
}

// Bytes from the record's offset to the end of its block, or 0 for a handle that names no live
// block. A block of 1000 bytes with offset 200 gives 800.
uint32_t qprimAssetBytes(const QPrimAsset* r)
{
    if (!r || !r->handle || !gQmemdmm.initialised)
        return 0;
    // Slots grow down from top, handle 1 being the one just below it, so a handle above this count
    // would point outside the slot table.
    const uint32_t slots = uint32_t(gQmemdmm.top - gQmemdmm.lowestSlot) / sizeof(QDmmSlot);
    if (r->handle > slots)
        return 0;
    const QDmmSlot* s = reinterpret_cast<const QDmmSlot*>(gQmemdmm.top - size_t(r->handle) * sizeof(QDmmSlot));
    return s->inUse == 1 && s->size > r->offset ? s->size - r->offset : 0;
}

// --- start and state ---

int qprimInit()
{
    // Sets up the drawing layer, the state block, the record pool and the default clip.
    lmifInit();
    gQprimHandle = qmemdmmAlloc(sizeof(QPrimState) * kQprimStates);
    if (!gQprimHandle) {
        gQdebugPrint("QPRIM: Failed to allocate buffer\n");
        return 1;
    }
    QPrimState* s = static_cast<QPrimState*>(qmemdmmLock(gQprimHandle));
    std::memset(s, 0, sizeof(QPrimState) * kQprimStates);
    resetScale(&s[0]);
    s[1]        = s[0];
    gQprimDepth = 1;
    gQprimLibrary = nullptr;
    gQprimUsed    = nullptr;
    gQprimFree    = nullptr;
    for (QPrimAsset*& g : gQprimGroups)
        g = nullptr;
    // The clip corners are inclusive: 0 to 639 and 0 to 479 cover 640 x 480.
    gQprimClip[0] = 0, gQprimClip[1] = 0, gQprimClip[2] = 639, gQprimClip[3] = 479;
    gQprimPool = static_cast<QPrimAsset*>(qmemStaticAlloc(sizeof(QPrimAsset) * kQprimRecords));
    if (!gQprimPool) {
        qmemdmmUnlock(gQprimHandle);
        gQdebugPrint("QPRIM: Failed to allocate buffer\n");
        return 1;
    }
    // Runs backwards because poolReturn pushes to the front; record 0 is therefore handed out
    // first.
    for (int i = kQprimRecords - 1; i >= 0; --i)
        poolReturn(&gQprimPool[i]);
    s[0].colour  = 0x0000FFFF;
    gQprimNextId = kQprimFirstRuntimeId;
    qmemdmmUnlock(gQprimHandle);
    return 0;
}

void qprimShutdown()
{
    if (gQprimLibrary)
        qassetCloseLibrary(gQprimLibrary);
    gQprimLibrary = nullptr;
    if (gQprimHandle) {
        // Closes state calls still open, so the block is unlocked before it is freed.
        while (gQprimStates && gStateNest > 0)
            qprimStateEnd();
        qmemdmmFree(gQprimHandle);
    }
    gQprimHandle = 0;
    lmifShutdown();
}

void qprimOpenLibrary(const char* fileName)
{
    // One library is open at a time; the earlier one is closed first.
    if (gQprimLibrary)
        qassetCloseLibrary(gQprimLibrary);
    gQprimLibrary = qassetOpenLibrary(fileName);
}

// The first call locks the state block and nested ones reuse that lock. The pointer is good until
// the matching qprimStateEnd; null means there is no block.
QPrimState* qprimStateBegin()
{
    if (!gQprimStates) {
        if (!gQprimHandle)
            return nullptr;
        gQprimStates = static_cast<QPrimState*>(qmemdmmLock(gQprimHandle));
        if (!gQprimStates)
            return nullptr;
        gStateNest = 0;
    }
    ++gStateNest;
    return &gQprimStates[gQprimDepth];
}

// May follow a begin that returned null, as it does nothing while no lock is held; so callers pair
// the two without a test.
void qprimStateEnd()
{
    if (!gQprimStates || --gStateNest > 0)
        return;
    qmemdmmUnlock(gQprimHandle);
    gQprimStates = nullptr;
    gStateNest   = 0;
}

void qprimStateReset()
{
    if (QPrimState* s = qprimStateBegin())
        resetScale(s);
    qprimStateEnd();
}

void qprimStatePush()
{
    QPrimState* s = qprimStateBegin();
    // On the last slot a push does nothing, so s[1] stays inside the block.
    if (s && gQprimDepth < kQprimStates - 1) {
        s[1] = s[0];
        ++gQprimDepth;
    }
    qprimStateEnd();
}

void qprimStatePop()
{
    QPrimState* s = qprimStateBegin();
    if (s && gQprimDepth > 0) {
        s[-1] = s[0];
        --gQprimDepth;
    }
    qprimStateEnd();
}

// Slot 0 serves as the saved state, which qprimStateRestore copies back to the current level;
// qprimFlush does so as well.
void qprimStateSave()
{
    if (QPrimState* s = qprimStateBegin())
        gQprimStates[0] = *s;
    qprimStateEnd();
}

void qprimStateRestore()
{
    if (QPrimState* s = qprimStateBegin())
        *s = gQprimStates[0];
    qprimStateEnd();
}

// value is pointer-sized because keys 1 to 3 carry an asset pointer; the other keys use its low 32
// bits or test it for zero. Unknown keys are ignored.
void qprimSet(int32_t key, uintptr_t value)
{
    QPrimState* s = qprimStateBegin();
    if (!s)
        return;
    const uint32_t v = uint32_t(value);
    switch (key) {
    case 1:
    case 2:
    case 3: s->screenKind = uint16_t(key), s->source = reinterpret_cast<QPrimAsset*>(value); break;
    // Changes the kind but leaves source as it was.
    case 4: s->screenKind = 4; break;
    case 5: s->colour = v; break;
    case 6: setBit(&s->fillFlags, 2, value); break;
    case 7: setBit(&s->drawFlags, 2, value); break;
    case 8: setBit(&s->drawFlags, 1, value); break;
    case 9: setBit(&s->drawFlags, 4, value); break;
    case 10: s->key10 = v; break;
    case 11: s->key11 = v; break;
    case 12: setBit(&s->drawFlags, 8, value); break;
    case 13: setBit(&s->drawFlags, 16, value); break;
    case 14: s->key14 = v; break;
    case 15: s->spriteMode = uint16_t(v); break;
    case 16: s->tintBrightness = v; break;
    case 17: s->tintColour = v; break;
    case 18: setBit(&s->textFlags, 2, value); break;
    case 19: setBit(&s->textFlags, 1, value); break;
    case 20: setBit(&s->textFlags, 4, value); break;
    case 21: s->textBackground = v; break;
    case 22: s->key22 = v; break;
    case 23: s->textPalette = v; break;
    case 24: s->textSpacing = v; break;
    default: break;
    }
    qprimStateEnd();
}

// Flag keys give the bit itself, not 1: key 13 returns 16 when set. Keys without a case, 4 among
// them, return 0.
uintptr_t qprimGet(int32_t key)
{
    QPrimState* s = qprimStateBegin();
    uintptr_t   v = 0;
    if (s) {
        switch (key) {
        case 1:
        case 2:
        // The source is reported only under the key it was set with; asking for another kind gives
        // 0.
        case 3: v = s->screenKind == key ? reinterpret_cast<uintptr_t>(s->source) : 0; break;
        case 5: v = s->colour; break;
        case 6: v = s->fillFlags & 2; break;
        case 7: v = s->drawFlags & 2; break;
        case 8: v = s->drawFlags & 1; break;
        case 9: v = s->drawFlags & 4; break;
        case 10: v = s->key10; break;
        case 11: v = s->key11; break;
        case 12: v = s->drawFlags & 8; break;
        case 13: v = s->drawFlags & 16; break;
        case 14: v = s->key14; break;
        case 15: v = s->spriteMode; break;
        case 16: v = s->tintBrightness; break;
        case 17: v = s->tintColour; break;
        case 18: v = s->textFlags & 2; break;
        case 19: v = s->textFlags & 1; break;
        case 20: v = s->textFlags & 4; break;
        case 21: v = s->textBackground; break;
        case 22: v = s->key22; break;
        case 23: v = s->textPalette; break;
        case 24: v = s->textSpacing; break;
        default: break;
        }
    }
    qprimStateEnd();
    return v;
}

// Red goes in the low byte: r = 0xFF, g = 0x80, b = 0 gives 0x80FF. Components must be 0 to 255,
// as a larger one spills into the next. key picks which colour of the state is set.
void qprimSetColor(uint32_t r, uint32_t g, uint32_t b, int32_t key) { qprimSet(key, r | g << 8 | b << 16); }

uint32_t qprimGetColor()
{
    QGE_FAIL("QPRIM: qprimGetColor not implemented\n");
    return 0;
}

void qprimSetScreen(QPrimAsset* asset)
{
    if (asset)
        qprimSet(1, reinterpret_cast<uintptr_t>(asset));
}

// Any kind other than 3 is stored as 2, and a null asset leaves the state untouched.
void qprimSetSource(QPrimAsset* asset, int32_t kind, int16_t a, int16_t b, int16_t c)
{
    if (!asset)
        return;
    QPrimState* s = qprimStateBegin();
    if (s) {
        s->screenKind     = kind == 3 ? 3 : 2;
        s->source         = asset;
        s->sourceParam[0] = a, s->sourceParam[1] = b, s->sourceParam[2] = c;
    }
    qprimStateEnd();
}

// A null asset keeps the font already set.
void qprimSetFont(QPrimAsset* asset)
{
    QPrimState* s = qprimStateBegin();
    if (s && asset)
        s->font = asset;
    qprimStateEnd();
}

// Stored as sprite, the field qprimGetPicture reads back; null keeps the present one.
void qprimSetPicture(QPrimAsset* asset)
{
    QPrimState* s = qprimStateBegin();
    if (s && asset)
        s->sprite = asset;
    qprimStateEnd();
}

QPrimAsset* qprimGetFont()
{
    QPrimState* s = qprimStateBegin();
    QPrimAsset* f = s ? s->font : nullptr;
    qprimStateEnd();
    return f;
}

QPrimAsset* qprimGetPicture()
{
    QPrimState* s = qprimStateBegin();
    QPrimAsset* p = s ? s->sprite : nullptr;
    qprimStateEnd();
    return p;
}

void qprimSetScale(float x, float y)
{
    QPrimState* s = qprimStateBegin();
    if (s)
        s->scaleX = x, s->scaleY = y;
    qprimStateEnd();
}

// --- frame and primitives ---

void qprimSetClip(int16_t x0, int16_t y0, int16_t x1, int16_t y1)
{
    // Kept here too, because qprimClear fills this rectangle.
    gQprimClip[0] = x0, gQprimClip[1] = y0, gQprimClip[2] = x1, gQprimClip[3] = y1;
    lmifSetClip(uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1));
}

void qprimClear()
{
    // Comes before the state is looked at, so it happens even when no state can be locked.
    lmifBegin();
    QPrimState* s = qprimStateBegin();
    if (!s) {
        qprimStateEnd();
        return;
    }
    switch (s->screenKind) {
    case 1:
        if (uint8_t* data = qprimAssetData(s->source)) {
            // The drawing call gets bare data without a length, so the block must reach past the
            // texture field.
            if (qprimAssetBytes(s->source) >= kQprimPictureMat + 4)
                lmifSetPictureScreen(data);
            qprimAssetRelease(s->source);
        }
        break;
    // These kinds draw nothing at this point.
    case 2:
    case 3:
    case 4: break;
    // With no source chosen, the clip rectangle is filled with the current colour.
    default: lmifFillRect(s->colour, 0, gQprimClip[0], gQprimClip[1], gQprimClip[2], gQprimClip[3]); break;
    }
    qprimStateEnd();
}

void qprimEndFrame() { lmifRequestFlush2(); }

void qprimDrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    QPrimState*    s      = qprimStateBegin();
    const uint32_t colour = s ? s->colour : 0;
    // The colour has been copied out, so the state can be released before drawing.
    qprimStateEnd();
    // Passes the left end first. Both coordinates change places together, which keeps the slope.
    if (x1 >= x0)
        lmifDrawLine(colour, 0, x0, y0, x1, y1);
    else
        lmifDrawLine(colour, 0, x1, y1, x0, y0);
}

void qprimFillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    QPrimState*    s      = qprimStateBegin();
    const uint32_t colour = s ? s->colour : 0;
    // Key 6 of qprimSet switches this bit.
    const int32_t  semi   = s && (s->fillFlags & 2) ? 1 : 0;
    qprimStateEnd();
    // Here each axis is swapped by itself, since a rectangle stays the same under that: (9, 2) to
    // (3, 5) becomes (3, 2) to (9, 5).
    if (x1 < x0)
        std::swap(x0, x1);
    if (y1 < y0)
        std::swap(y0, y1);
    lmifFillRect(colour, semi, x0, y0, x1, y1);
}

// --- records ---

QPrimAsset* qprimAssetFind(uint16_t id)
{
    for (QPrimAsset* r = gQprimUsed; r; r = r->next)
        if (r->id == id)
            return r;
    return nullptr;
}

// Gives a cleared record that is in no list, or null when the pool is used up. The caller must
// link it, put it in a group slot or return it.
QPrimAsset* qprimAssetAlloc()
{
    QPrimAsset* r = gQprimFree;
    if (!r)
        return nullptr;
    gQprimFree = r->next;
    *r         = {};
    return r;
}

void qprimAssetUnlink(QPrimAsset* record)
{
    // Walks the links instead of the records, so the head needs no special case; a record not in
    // the list changes nothing.
    for (QPrimAsset** at = &gQprimUsed; *at; at = &(*at)->next)
        if (*at == record) {
            *at          = record->next;
            record->next = nullptr;
            return;
        }
}

// Locks the block. A non-null result must be matched by qprimAssetRelease, and the pointer is not
// to be used after that.
uint8_t* qprimAssetData(const QPrimAsset* record)
{
    if (!record || !record->handle)
        return nullptr;
    uint8_t* block = static_cast<uint8_t*>(qmemdmmLock(record->handle));
    return block ? block + record->offset : nullptr;
}

void qprimAssetRelease(const QPrimAsset* record)
{
    if (record && record->handle)
        qmemdmmUnlock(record->handle);
}

void qprimAssetFree(QPrimAsset* record)
{
    if (!record)
        return;
    if (uint8_t* data = qprimAssetData(record)) {
        const uint32_t bytes = qprimAssetBytes(record);
        // What hangs on the data is released first, while the block is still locked and readable.
        switch (qprimKindOf(record->id)) {
        // A picture passes just the length up to the end of its texture field, or 0 when the block
        // is too short to hold one.
        case kQprimKindPicture: qprimReleaseFrames(data, bytes < kQprimPictureMat + 4 ? 0 : kQprimPictureMat + 4); break;
        case kQprimKindSprite: qprimReleaseFrames(data, bytes); break;
        case kQprimKindFont: qprimReleaseFont(data, bytes); break;
        default: break;
        }
        qprimAssetRelease(record);
    }
    // A record from a group shares the group's block, which qprimFreeGroup frees; a record of its
    // own frees it here.
    if (!(record->flags & kQprimInGroup) && record->handle)
        qmemdmmFree(record->handle);
    qprimAssetUnlink(record);
    poolReturn(record);
}

void qprimFreePicture(QPrimAsset* record) { qprimAssetFree(record); }

// Returns 0 for a missing record or for data shorter than 8 bytes.
uint16_t qprimPictureWidth(const QPrimAsset* record)
{
    uint8_t* data = qprimAssetData(record);
    if (!data)
        return 0;
    const uint16_t w = qprimAssetBytes(record) >= 8 ? qprimU16(data + 4) : 0;
    qprimAssetRelease(record);
    return w;
}

uint16_t qprimPictureHeight(const QPrimAsset* record)
{
    uint8_t* data = qprimAssetData(record);
    if (!data)
        return 0;
    const uint16_t h = qprimAssetBytes(record) >= 8 ? qprimU16(data + 6) : 0;
    qprimAssetRelease(record);
    return h;
}

// --- loading ---

QPrimAsset* qprimLoadKind(uint16_t id, int32_t permanent, const QprimLoadKind& kind)
{
    // An asset already loaded is returned as it is; permanent is then ignored.
    if (QPrimAsset* r = qprimAssetFind(id))
        return r;
    QDmmHandle handle = 0;
    uint32_t   offset = 0;
    uint8_t    flags  = permanent ? kQprimPermanent : 0;
    // Groups are tried in slot order and go before the library, so a grouped asset costs no read
    // and no block.
    for (QPrimAsset* g : gQprimGroups) {
        if (!g)
            continue;
        const int64_t at = groupOffsetOf(g, id);
        if (at >= 0) {
            handle = g->handle, offset = uint32_t(at);
            // A record from a permanent group becomes permanent itself, so qprimFlush does not
            // free it.
            flags |= kQprimInGroup | (g->flags & kQprimPermanent);
            break;
        }
    }
    if (!handle) {
        // The search for '%' tells readEntry whether the message takes the entry number.
        handle = readEntry(id & kind.entryMask, kind.notFound, kind.noBlock, std::strchr(kind.notFound, '%'));
        if (!handle)
            return nullptr;
    }
    QPrimAsset* r = qprimAssetAlloc();
    if (!r) {
        // A group's block is not this record's to free; a block just read is.
        if (!(flags & kQprimInGroup))
            qmemdmmFree(handle);
        if (!kind.noRecord)
            QGE_FAIL("Possible memory leak of fntMemHdl here.");
        gQdebugPrint("%s", kind.noRecord);
        return nullptr;
    }
    r->id = id, r->flags = flags, r->handle = handle, r->offset = offset;
    uint8_t*   data = qprimAssetData(r);
    // ready runs before the record is linked, so one with bad data is never found by its id.
    const bool ok   = data && kind.ready(r, data, qprimAssetBytes(r));
    // The lock goes before the block may be freed below.
    qprimAssetRelease(r);
    if (!ok) {
        gQdebugPrint("QPRIM: Bad asset data %x\n", unsigned(id));
        if (!(flags & kQprimInGroup))
            qmemdmmFree(handle);
        poolReturn(r);
        return nullptr;
    }
    linkUsed(r);
    return r;
}

// Ids outside the picture range are refused, since the mask would otherwise turn them into another
// entry.
QPrimAsset* qprimLoadPicture(uint16_t id, int32_t permanent)
{
    if (qprimKindOf(id) != kQprimKindPicture)
        return nullptr;
    return qprimLoadKind(id, permanent, kPictureKind);
}

QPrimAsset* qprimLoadScreen(uint16_t id, int32_t permanent)
{
    if (qprimKindOf(id) != kQprimKindScreen)
        return nullptr;
    return qprimLoadKind(id, permanent, kScreenKind);
}

void qprimFreeScreen(QPrimAsset* record) { qprimAssetFree(record); }

// Picks the loader from the id and loads without the permanent flag; data from a group can still
// add it.
QPrimAsset* qprimLoadAsset(uint16_t id)
{
    if (QPrimAsset* r = qprimAssetFind(id))
        return r;
    switch (qprimKindOf(id)) {
    case kQprimKindPicture: return qprimLoadPicture(id, 0);
    case kQprimKindSprite: return qprimLoadSprite(id, 0);
    case kQprimKindScreen: return qprimLoadScreen(id, 0);
    case kQprimKindFont: return qprimLoadFont(id, 0);
    default: QGE_FAIL("QPRIM: Failed to load asset"); return nullptr;
    }
}

// --- groups ---

int qprimLoadGroup(int32_t slot, uint32_t groupId)
{
    if (slot < 0 || slot >= kQprimGroupSlots) {
        gQdebugPrint("QPRIM: Error - bad slot for group\n");
        return 1;
    }
    // A used slot is refused, not replaced; qprimFreeGroup has to empty it first.
    if (gQprimGroups[slot]) {
        gQdebugPrint("QPRIM: Error - loading group into used slot\n");
        return 1;
    }
    const QDmmHandle h = readEntry(groupId, "QPRIM: Failed to find group\n", "QPRIM: Failed to allocate group\n", false);
    if (!h)
        return 1;
    QPrimAsset* g = qprimAssetAlloc();
    if (!g) {
        gQdebugPrint("QPRIM: Failed to allocate group\n");
        qmemdmmFree(h);
        return 1;
    }
    g->id = uint16_t(groupId), g->flags = kQprimPermanent, g->handle = h;
    // Must come before the loop below, because the loaders search gQprimGroups for the data.
    gQprimGroups[slot] = g;
    const GroupView list  = groupView(g);
    const uint32_t  count = list.count;
    groupDone(g, list);
    // each id is read afresh: loading an asset may lock and unlock the group block
    for (uint32_t i = 0; i < count; ++i) {
        const GroupView v = groupView(g);
        if (!v.data)
            break;
        // Pairs start after the 4-byte count and take 8 bytes, id then offset: pair 2 has its id
        // at 20 and its offset at 24.
        const uint32_t id = qprimU32(v.data + 4 + 8 * i);
        groupDone(g, v);
        qprimLoadAsset(uint16_t(id));
    }
    return 0;
}

QPrimAsset* qprimGroupFind(uint16_t id)
{
    for (QPrimAsset* g : gQprimGroups) {
        if (!g)
            continue;
        const int64_t at = groupOffsetOf(g, id);
        if (at >= 0) {
            // The answer is the group's own record, pointed at the asset. The next find or select
            // in this group moves it, so use the data before then.
            g->offset = uint32_t(at);
            return g;
        }
    }
    return nullptr;
}

bool qprimGroupLoaded(int32_t slot) { return slot >= 0 && slot < kQprimGroupSlots && gQprimGroups[slot]; }

uint16_t qprimGroupCount(int32_t slot)
{
    if (!qprimGroupLoaded(slot))
        return 0;
    const GroupView v = groupView(gQprimGroups[slot]);
    groupDone(gQprimGroups[slot], v);
    return uint16_t(v.count);
}

QPrimAsset* qprimGroupSelect(int32_t slot, uint32_t i)
{
    if (!qprimGroupLoaded(slot))
        return nullptr;
    QPrimAsset*     g  = gQprimGroups[slot];
    const GroupView v  = groupView(g);
    uint32_t        at = 0;
    // The offset is read only when i is inside the list, and must fall inside the block to be
    // accepted.
    const bool      ok = i < v.count && (at = qprimU32(v.data + 8 + 8 * i)) < v.bytes;
    groupDone(g, v);
    if (!ok)
        return nullptr;
    g->offset = at;
    return g;
}

// Copies one picture out of a group that is not kept: the group is read whole, the picture goes to
// a block of its own, and the group block is freed on every path after the read.
QPrimAsset* qprimLoadGroupPicture(uint32_t groupId, uint16_t pictureId)
{
    const QDmmHandle h = readEntry(groupId, "QPRIM: Failed to find group\n", "QPRIM: Failed to allocate group\n", false);
    if (!h)
        return nullptr;
    // A record on the stack, in no list, that lets groupView work on the fresh block.
    QPrimAsset temp      = {};
    temp.handle          = h;
    const GroupView v    = groupView(&temp);
    const uint32_t bytes = v.bytes;
    QPrimAsset*    made  = nullptr;
    for (uint32_t i = 0; i < v.count; ++i) {
        const uint32_t id = qprimU32(v.data + 4 + 8 * i), at = qprimU32(v.data + 8 + 8 * i);
        if (id != pictureId || id >= 0x2000)
            continue;
        // The picture must reach past its texture field, as that field is written in the copy.
        if (at >= bytes || bytes - at < kQprimPictureMat + 4)
            break;
        const uint8_t* pic = v.data + at;
        if (qprimU16(pic) != 1)
            break;
        // A 64 x 32 picture takes 2048 + 552 = 2600 bytes, or 2084 when the word at 12 is zero.
        const uint32_t copy = uint32_t(qprimU16(pic + 4)) * qprimU16(pic + 6) + 552 - (qprimU32(pic + 12) ? 0 : 516);
        const uint32_t have = bytes - at;
        const QDmmHandle nh = qmemdmmAlloc(copy);
        if (!nh)
            break;
        QPrimAsset* r = qprimAssetAlloc();
        if (!r) {
            qmemdmmFree(nh);
            gQdebugPrint("QPRIM: Failed to allocate picture\n");
            break;
        }
        uint8_t* dst = static_cast<uint8_t*>(qmemdmmLock(nh));
        // a copy as long as the picture claims, but never past the group's block
        std::memcpy(dst, pic, copy < have ? copy : have);
        // The copy has no texture yet, and qprimAssetFree must not release one on the strength of
        // the copied bytes.
        qprimPut32(dst + kQprimPictureMat, 0);
        qmemdmmUnlock(nh);
        // Without kQprimInGroup the record owns its block, so it outlives the group and frees the
        // block itself.
        r->id = pictureId, r->flags = kQprimPermanent, r->handle = nh;
        linkUsed(r);
        made = r;
        break;
    }
    groupDone(&temp, v);
    qmemdmmFree(h);
    return made;
}

void qprimFreeGroup(int32_t slot)
{
    if (!qprimGroupLoaded(slot))
        return;
    QPrimAsset* g = gQprimGroups[slot];
    // the records whose data lies in this group's block: its listed assets as loaded
    for (QPrimAsset* r = gQprimUsed; r;) {
        // Fetched first, because freeing r clears its next link.
        QPrimAsset* next = r->next;
        if ((r->flags & kQprimInGroup) && r->handle == g->handle)
            qprimAssetFree(r);
        r = next;
    }
    // Follows the loop, since freeing those records reads their data in this block.
    qmemdmmFree(g->handle);
    poolReturn(g);
    gQprimGroups[slot] = nullptr;
}

void qprimFlush()
{
    // Frees the records not marked permanent; permanent ones and the groups stay.
    for (QPrimAsset* r = gQprimUsed; r;) {
        QPrimAsset* next = r->next;
        if (!(r->flags & kQprimPermanent))
            qprimAssetFree(r);
        r = next;
    }
    gQprimNextId = kQprimFirstRuntimeIdNext;
    // Brings the current state back to the copy in slot 0.
    qprimStateRestore();
    // Done after the frees, when the blocks of the dropped records have been given back.
    if (qmemdmmOptimize() != 0)
        QGE_FAIL("Error Optimizing DMM memory");
}

void qprimNop1() {}
void qprimNop2() {}
void qprimNop3() {}
void qprimNop4() {}
void qprimNop5() {}
