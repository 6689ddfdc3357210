/*
 * Loads banks of motions from an asset library, finds motions in them by id and reads their
 * markers. A library must be opened before a bank is loaded. The main bank is read into a fixed
 * buffer and takes slot 0, while extra banks go to the static heap and take the next free slot.
 * Motions are bare pointers into bank data, so the marker code asks qmotionBankEnd which bank
 * holds one before it reads on. The blend functions at the end need none of this state.
 */
#include "com/qge/qmotion.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/qgeassert.h"
#include "Qge/QgeMods/qbytes.h"
#include "Qge/QgeMods/qmem.h"
#include "platform/vsllog.h"

QfileLibraryHandle* gMotionLibrary;
// The bank last read into gMotionStaging, or -1 before the first read and after the library is
// closed.
int32_t             gMotionLoadedBank = -1;
uint32_t            gMotionBankCount;
float               gMotionTimeScale = 34.0f;
const uint8_t       gMotionMirrorMap[15] = {0, 1, 2, 6, 7, 8, 3, 4, 5, 12, 13, 14, 9, 10, 11};

namespace {
// Holds one bank at a time: loading another overwrites it, and motion pointers into the old one
// then point at the new bank's bytes.
uint8_t     gMotionStaging[kMotionBankMax];
QMotionBank gBanks[kMotionBankSlots];

// Builds the value byte by byte, so the pointer may have any alignment.
inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Describes a bank, keeping only the index entries that lie wholly inside it.
void describe(QMotionBank* d, const uint8_t* data, uint32_t size)
{
    *d = QMotionBank{data, size, nullptr, nullptr, 0, data + size};
    // head is where the index starts and base is where motion offsets count from. The long header
    // moves both to 16; the 8-byte header moves only the index, so its offsets still count from
    // the start of the bank.
    uint32_t head = 0, base = 0;
    if (size >= 4 && qLe32(data) == kMotionLongMagic)
        head = base = 16;
    else if (size >= 1 && data[0] == 0xFF)
        head = 8;
    if (head > size)
        return;
    d->base = data + base;
    if (size - head < 4)
        return;
    d->index = data + head;
    const uint32_t k = le16(d->index), n = le16(d->index + 2);
    // An entry is one id word and k pairs of words, so k = 1 gives 12 bytes.
    const uint32_t stride = (2 * k + 1) * 4;
    if (k == 0) {  // an entry of one word has no offset word
        gQdebugPrint("QMOTION: bank index has no offset words\n");
        return;
    }
    // With no header, 100 bytes and k = 1, (100 - 4) / 12 leaves room for 8 entries, and a larger
    // count is cut to that. A bank rejected before this point keeps a null entry pointer, which
    // the searches test for.
    const uint32_t fit = (size - head - 4) / stride;
    if (n > fit)
        gQdebugPrint("QMOTION: bank index runs past the bank, %u of %u entries kept\n", fit, n);
    d->entry      = d->index + 4;
    d->entryCount = n < fit ? n : fit;
}

// An index entry's motion, or null when its offset leaves no motion header in the bank.
QMotion entryMotion(const QMotionBank* d, const uint8_t* entry)
{
    const uint32_t offset = qLe32(entry + 4);
    // The first test keeps the subtraction in the second from wrapping below zero. A motion needs
    // at least its 12 header bytes.
    if (offset >= uint32_t(d->end - d->base) || uint32_t(d->end - d->base) - offset < 12)
        return nullptr;
    return d->base + offset;
}

QMotionBank* readIntoStaging(uint32_t n)
{
    if (!qassetFind(gMotionLibrary, n, 0))
        QGE_FAIL("Could not find motion bank");
    const uint32_t size = qassetSize(gMotionLibrary);
    if (size > kMotionBankMax)
        QGE_FAIL("Too big");
    if (!qassetRead(gMotionLibrary, gMotionStaging)) {
        // a rider without his motions must say so whatever the debug switches
        vslLog("QMOTION: motion bank %u of %s cannot be read (the file is damaged)\n", unsigned(n),
               gMotionLibrary->name);
        return nullptr;
    }
    // Recorded only after a good read, since qmotionLoadBank trusts this number to skip the read.
    gMotionLoadedBank = int32_t(n);
    return qmotionBankAdd(gMotionStaging, size, 1);
}

// The marker block: its record count and record size, 0 when absent or not inside the bank.
const uint8_t* markerBlock(QMotion m, uint32_t* count, uint32_t* recSize)
{
    *count = 0;
    // A motion outside the registered banks has no known end, so it is treated as having no
    // markers.
    const uint8_t* end = m ? qmotionBankEnd(m) : nullptr;
    if (!end || end - m < 12)
        return nullptr;
    // The offset counts from the end of the 12-byte header, and 0 means no markers.
    const uint32_t offset = qLe32(m + 8);
    if (offset == 0 || offset > uint32_t(end - m) - 12 || uint32_t(end - m) - 12 - offset < 4)
        return nullptr;
    const uint8_t* block = m + 12 + offset;
    *recSize = (m[3] & 0x70) ? 10 : 8;
    // A count that does not fit drops the whole block instead of being cut short. Records start 4
    // bytes into the block.
    const uint32_t n = le16(block);
    if (n > (uint32_t(end - block) - 4) / *recSize)
        return nullptr;
    *count = n;
    return block;
}

void readMarker(const uint8_t* r, uint32_t recSize, QMotionMarker* out)
{
    // Positions are stored in eighths and times in 1/1024 s: a raw 80 is 10.0 units and a raw 512
    // is 0.5 s. The position is turned by the level's base as it stands at the time of the call.
    QVec3 p = {int16_t(le16(r + 2)) / 8.0f, int16_t(le16(r + 4)) / 8.0f, int16_t(le16(r + 6)) / 8.0f};
    qvec3RotateY(&p, &p, gActorAngleFlip ? -int32_t(gActorAngleBase) : gActorAngleBase);
    out->position = p;
    out->time     = int16_t(le16(r)) / 1024.0f;
    out->extra    = recSize == 10 ? int16_t(le16(r + 8)) : 0;
}
}  // namespace

int qmotionOpenLibrary(const char* name)
{
    if (gMotionLibrary)
        QGE_FAIL("Motion library already open");
    gMotionLibrary = qassetOpenLibrary(name);
    if (!gMotionLibrary)
        return 1;
    // Bank numbers run from 0 without gaps, as the first one not found ends the check. Each is
    // measured now because any of them may later be read into the fixed buffer.
    for (uint32_t n = 0; qassetFind(gMotionLibrary, n, 0); n++)
        if (qassetSize(gMotionLibrary) > kMotionBankMax)
            QGE_FAIL("Motions are too large.");
    qmotionLoadBank(0);
    return 0;
}

QMotionBank* qmotionLoadBank(uint32_t n)
{
    // The sign is tested first, or -1 would match bank number 0xFFFFFFFF after the cast.
    if (gMotionLoadedBank >= 0 && uint32_t(gMotionLoadedBank) == n) {
        gQdebugPrint("Not reloading motion library\n");
        // the actor table's reset dropped every bank, the fixed buffer's too,
        // though it still holds this one: without it no motion would play
        if (gMotionBankCount == 0)
            gMotionBankCount = 1;
        // a walk of the last load moved the descriptor to its end: every load
        // hands out the whole bank, as a fresh read would
        if (gBanks[0].end - gBanks[0].size == gMotionStaging)
            describe(&gBanks[0], gMotionStaging, gBanks[0].size);
        return &gBanks[0];
    }
    QGE_ASSERT(gMotionLibrary, "Motion bank not opened");
    return readIntoStaging(n);
}

QMotionBank* qmotionLoadExtraBank(uint32_t n)
{
    if (!gMotionLibrary)
        QGE_FAIL("Motion bank not opened");
    if (!qassetFind(gMotionLibrary, n, 0))
        return nullptr;
    // Tested before the allocation so that a full table costs no static heap.
    if (gMotionBankCount >= kMotionBankSlots) {
        gQdebugPrint("QMOTION: no room for motion bank %u\n", n);
        return nullptr;
    }
    const uint32_t size = qassetSize(gMotionLibrary);
    void*          data = qmemStaticAlloc(size);
    if (!qassetRead(gMotionLibrary, data)) {
        vslLog("QMOTION: motion bank %u of %s cannot be read (the file is damaged)\n", unsigned(n),
               gMotionLibrary->name);
        return nullptr;
    }
    return qmotionBankAdd(data, size, 0);
}

// The bank is described, not copied, so data must stay in place for as long as the slot is used.
// With replace, or when no banks are counted, slot 0 is taken; the count grows only when a new
// slot is filled, so replacing slot 0 of three leaves three.
QMotionBank* qmotionBankAdd(const void* data, uint32_t size, int replace)
{
    uint32_t slot = gMotionBankCount;
    if (gMotionBankCount == 0 || replace)
        slot = 0;
    else if (gMotionBankCount >= kMotionBankSlots)
        return nullptr;
    describe(&gBanks[slot], static_cast<const uint8_t*>(data), size);
    if (slot == gMotionBankCount)
        gMotionBankCount++;
    return &gBanks[slot];
}

void qmotionCloseLibrary()
{
    if (!gMotionLibrary)
        QGE_FAIL("Motions not opened");
    qassetCloseLibrary(gMotionLibrary);
    gMotionLibrary    = nullptr;
    gMotionLoadedBank = -1;  // a reopened library reads its bank 0 afresh
}

// Checked against the number of slots, not of loaded banks, so an unused slot's descriptor can be
// returned.
QMotionBank* qmotionBankGet(uint32_t i) { return i < kMotionBankSlots ? &gBanks[i] : nullptr; }

// Searches the banks in slot order and stops at the first matching id, even if that entry's offset
// is bad and the result is null. Entries already passed by qmotionBankNext are no longer seen.
QMotion qmotionFind(uint32_t id)
{
    for (uint32_t b = 0; b < gMotionBankCount; b++) {
        const QMotionBank* d = &gBanks[b];
        if (!d->entry)
            continue;
        const uint32_t stride = (2 * le16(d->index) + 1) * 4;
        for (uint32_t i = 0; i < d->entryCount; i++) {
            const uint8_t* e = d->entry + i * stride;
            if (qLe32(e) == id)
                return entryMotion(d, e);
        }
    }
    return nullptr;
}

// Walks a bank by consuming its descriptor: entry moves on and entryCount drops until null is
// returned. The returned pair is static and overwritten by the next call, and its motion may be
// null.
QMotionEntry* qmotionBankNext(QMotionBank* bank)
{
    static QMotionEntry pair;
    if (!bank || !bank->entry || bank->entryCount == 0)
        return nullptr;
    pair.id     = qLe32(bank->entry);
    pair.motion = entryMotion(bank, bank->entry);
    // The stride comes from index, which stays at the start of the index while entry moves.
    bank->entry += (2 * le16(bank->index) + 1) * 4;
    bank->entryCount--;
    return &pair;
}

// Turns a frame rate into 1/1024 s per frame: 30 frames per second gives about 34.13. The rate
// must not be zero.
void qmotionSetRate(float framesPerSecond) { gMotionTimeScale = 1024.0f / framesPerSecond; }
void qmotionNop() {}

const uint8_t* qmotionBankEnd(const uint8_t* p)
{
    for (uint32_t b = 0; b < gMotionBankCount && b < kMotionBankSlots; b++)
        if (p >= gBanks[b].base && p < gBanks[b].end)
            return gBanks[b].end;
    return nullptr;
}

uint32_t qmotionMarkerCount(QMotion motion)
{
    uint32_t n, size;
    markerBlock(motion, &n, &size);
    return n;
}

// out needs room for all markers; qmotionMarkerCount gives the number.
uint32_t qmotionGetMarkers(QMotion motion, QMotionMarker* out)
{
    uint32_t       n, size;
    const uint8_t* block = markerBlock(motion, &n, &size);
    for (uint32_t i = 0; i < n; i++)
        readMarker(block + 4 + i * size, size, &out[i]);
    return n;
}

// Fills in one marker but returns the full count. With a count of 0, out is left untouched.
uint32_t qmotionGetFirstMarker(QMotion motion, QMotionMarker* out)
{
    uint32_t       n, size;
    const uint8_t* block = markerBlock(motion, &n, &size);
    if (n)
        readMarker(block + 4, size, out);
    return n;
}

// One quarter p and three quarters q. Angles more than 0x7FFF apart are blended as unsigned
// values, so the result crosses the wrap the short way: 32512 and -32512 become 32512 and 33024,
// which give 32896, stored as -32640.
int16_t qmotionBlendAngles(int16_t p, int16_t q)
{
    const int32_t d = int32_t(p) - q;
    if (d >= -0x7FFF && d <= 0x7FFF)
        return int16_t((int32_t(p) + 3 * int32_t(q)) >> 2);
    return int16_t((uint32_t(uint16_t(p)) + 3 * uint32_t(uint16_t(q))) >> 2);
}

// The even blend, with the same switch to unsigned: 32512 and -32512 meet at 32768, stored as
// -32768.
int16_t qmotionAverageAngles(int16_t p, int16_t q)
{
    const int32_t d = int32_t(p) - q;
    if (d >= -0x7FFF && d <= 0x7FFF)
        return int16_t((int32_t(p) + q) >> 1);
    return int16_t((uint32_t(uint16_t(p)) + uint16_t(q)) >> 1);
}

// w is the share of a, so 1 gives a and 0 gives b: 100 and 200 with w = 0.25 give 175. The
// fraction is cut off towards zero.
int16_t qmotionLerpAngles(int16_t a, int16_t b, float w)
{
    return int16_t(int32_t(float(a) * w + float(b) * (1.0f - w)));
}
