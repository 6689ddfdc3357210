/*
 * Loads sound banks into a table of slots and hands out their voices, samples, phrases, track defs
 * and keymaps by slot and index. An image comes from a file through winloadLoad or from memory
 * through winloadRegister, and both end in registerBank, which checks the tables and builds one
 * block of derived records. Many of those records are pointers into the image, so the image has to
 * stay in place until the slot is unloaded. The getters go through fileOf, which ends the program
 * on a free slot. The slot table, the name kept for fatal messages and the one sample file record
 * are shared without a lock here.
 */
#include "Pc/qge/sound/winload.h"

#include <cstring>

#include "Pc/qge/sound/winchan.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"
#include "platform/vslfile.h"
#include "platform/vsllog.h"

namespace {
// A slot without this bit is free, and registerBank may take it.
constexpr uint32_t kFlagLoaded    = 1;
constexpr uint32_t kFlagWhole     = 2;
// Set by winloadLoad alone, so an image passed to winloadRegister stays the caller's to free.
constexpr uint32_t kFlagOwnsImage = 4;
constexpr uint32_t kProbeBytes    = 120;

// Everything registration derives from an image, in one engine heap block.
struct WinloadTables {
    uint8_t          header[kQsdHeaderBytes];
    QsdVoice*        voices;       // in the image
    const uint8_t*   sampleFiles;  // in the image, 8-byte records
    // Offsets from the image turned into pointers. This array and the three below lie in the same
    // block after the struct, so freeing the struct frees them too.
    const uint8_t**  phrases;
    QsdKeymap**      keymaps;
    WinloadSample*   samples;
    WinloadTrackDef* tracks;
    uint32_t         voiceCount, sampleCount, fileCount, phraseCount, trackCount, keymapCount;
};

// One slot. Clearing the whole record is what frees it, since the loaded bit goes with it.
struct WinloadFile {
    uint32_t       flags;
    WinloadTables* tables;
    // Filled only for a bank loaded up to its tables, whose sample data still has to be read from
    // the file.
    char           name[kWinloadNameBytes];
    uint8_t*       image;
};

WinloadFile       gWinloadFiles[kWinloadSlots];
WinloadSampleFile gWinloadSampleFile;

// Reads low byte first and one byte at a time, so p needs no alignment: bytes 10 27 00 00 (hex)
// give 10000. The cast keeps a top byte of 0x80 or more from being shifted into the sign of an
// int.
uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
void     wr16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// The code after each use carries on as if its test had passed, so it depends on this call not
// coming back.
#define FATAL(msg) vslFatalError(msg, __FILE__, __LINE__, 0)

// The bank being registered: its fatal ends name it in the log first.
const char* gReading;
// The comma makes the log line and the fatal end one expression, so the macro still works as the
// body of an if without braces.
#define BANK_FATAL(msg) (vslLog("sound: %s: the bank cannot be read\n", gReading ? gReading : "a bank in memory"), FATAL(msg))

// Checks the range before the flag, so a bad slot number does not index the table.
WinloadFile& fileOf(uint16_t slot)
{
    if (slot >= kWinloadSlots)
        FATAL("invalid file handle");
    if (!(gWinloadFiles[slot].flags & kFlagLoaded))
        FATAL("file not loaded");
    return gWinloadFiles[slot];
}

// The data files were trusted; a table that does not lie inside the image
// would be read and written out of bounds.
void checkTable(const uint8_t* header, uint32_t countAt, uint32_t recordBytes, uint32_t bytes, const char* why)
{
    // The count sits at countAt and the table's offset in the next four bytes. The sum is done in
    // 64 bits because 0x10000000 records of 16 bytes would wrap to 0 in 32 bits and pass.
    uint64_t count = rd32(header + countAt);
    uint64_t end   = (uint64_t)rd32(header + countAt + 4) + count * recordBytes;
    if (count && end > bytes)
        BANK_FATAL(why);
}

// An empty table's offset is never used, whatever it holds.
uint8_t* tableAt(uint8_t* image, const uint8_t* header, uint32_t countAt)
{
    return rd32(header + countAt) ? image + rd32(header + countAt + 4) : image;
}

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
size_t align8(size_t n) { return (n + 7) & ~(size_t)7; }

// Takes the lowest free slot, checks the image, builds the tables and marks the slot loaded at the
// very end. A bad image ends in a fatal error, so the return value is 0 whenever it returns. A
// fileBytes of 0 means there is no file size to hold the sample files against.
int registerBank(uint8_t* image, uint32_t bytes, uint32_t fileBytes, int whole, uint16_t* slot)
{
    uint16_t s = 0;
    while (s < kWinloadSlots && (gWinloadFiles[s].flags & kFlagLoaded))
        s++;
    if (s == kWinloadSlots)
        FATAL("too many audio asset files");
    // The size is tested in two steps: 8 bytes cover the two tags, and the full header is required
    // before the fields past them are read.
    if (bytes < 8 || memcmp(image, "QSND", 4) != 0)
        BANK_FATAL("invalid audio asset file header");
    if (memcmp(image + 4, "WIN ", 4) != 0)
        BANK_FATAL("invalid audio asset file platform");
    if (bytes < kQsdHeaderBytes)
        BANK_FATAL("invalid audio asset file header");
    const uint8_t* h = image;
    // The same field winloadLoad probes to learn how much of a file to read for a table part.
    uint32_t tableSize = rd32(h + 12);
    if (tableSize < kQsdHeaderBytes || tableSize > bytes)
        BANK_FATAL("invalid audio asset file table size");
    checkTable(h, 16, kQsdVoiceBytes, bytes, "voice table out of range");
    checkTable(h, 24, kQsdSampleBytes, bytes, "sample table out of range");
    checkTable(h, 32, kQsdSampleFileBytes, bytes, "sample file table out of range");
    checkTable(h, 40, 4, bytes, "phrase table out of range");
    checkTable(h, 48, kQsdTrackDefBytes, bytes, "track def table out of range");
    checkTable(h, 64, 4, bytes, "keymap table out of range");

    const uint32_t nSamples = rd32(h + 24), nPhrases = rd32(h + 40), nTracks = rd32(h + 48), nKeymaps = rd32(h + 64);
    // Lays out the single block: the struct, samples, tracks, phrase pointers, keymap pointers.
    // Rounding each part before the pointers to 8 keeps the next one aligned.
    const size_t   atSamples = align8(sizeof(WinloadTables));
    const size_t   atTracks  = atSamples + align8((size_t)nSamples * sizeof(WinloadSample));
    const size_t   atPhrases = atTracks + align8((size_t)nTracks * sizeof(WinloadTrackDef));
    const size_t   atKeymaps = atPhrases + (size_t)nPhrases * sizeof(void*);
    const size_t   total     = atKeymaps + (size_t)nKeymaps * sizeof(void*);
    // The allocator takes 32 bits, so a larger total is refused instead of being cut short by the
    // cast.
    uint8_t*       block     = total <= 0xFFFFFFF0u ? (uint8_t*)qmemAlloc((uint32_t)total) : nullptr;
    if (!block)
        BANK_FATAL("out of memory for the audio asset tables");
    WinloadTables* t = (WinloadTables*)block;
    memcpy(t->header, h, kQsdHeaderBytes);
    t->voiceCount  = rd32(h + 16);
    t->sampleCount = nSamples;
    t->fileCount   = rd32(h + 32);
    t->phraseCount = nPhrases;
    t->trackCount  = nTracks;
    t->keymapCount = nKeymaps;
    t->voices      = (QsdVoice*)tableAt(image, h, 16);
    t->sampleFiles = tableAt(image, h, 32);
    t->samples     = (WinloadSample*)(block + atSamples);
    t->tracks      = (WinloadTrackDef*)(block + atTracks);
    t->phrases     = (const uint8_t**)(block + atPhrases);
    t->keymaps     = (QsdKeymap**)(block + atKeymaps);

    const uint8_t* st = tableAt(image, h, 24);
    // The file's 24-byte records are copied field by field because WinloadSample holds a pointer
    // and has another layout. The data pointer stays null until the whole-bank pass below.
    for (uint32_t i = 0; i < nSamples; i++) {
        const uint8_t* r = st + kQsdSampleBytes * (size_t)i;
        WinloadSample& m = t->samples[i];
        m                = {};
        m.sampleFile     = rd16(r);
        m.flags          = rd16(r + 2);
        m.rate           = rd32(r + 4);
        m.loopStart      = rd32(r + 12);
        memcpy(m.kept, r + 16, 6);
        m.bankSlot = s;
    }
    const uint8_t* tt = tableAt(image, h, 48);
    for (uint32_t i = 0; i < nTracks; i++) {
        const uint8_t*   r  = tt + kQsdTrackDefBytes * (size_t)i;
        WinloadTrackDef& d  = t->tracks[i];
        uint32_t         at = rd32(r + 8);
        // Four bytes must follow the offset, so eventBytes is at least 4.
        if ((uint64_t)at + 4 > bytes)
            BANK_FATAL("track def events out of range");
        d        = {};
        d.volume = r[0];
        d.pan    = (int8_t)r[1];
        d.voice  = r[2];
        d.keymap = r[3];
        memcpy(d.kept, r + 4, 4);
        d.events = image + at;
        memcpy(d.kept2, r + 12, 2);
        d.bankSlot   = s;
        // An image of 5000 bytes with events at 4800 leaves 200. This is the distance to the
        // image's end, not the length of the track.
        d.eventBytes = bytes - at;
    }
    const uint8_t* pt = tableAt(image, h, 40);
    for (uint32_t i = 0; i < nPhrases; i++) {
        uint32_t at = rd32(pt + 4 * (size_t)i);
        if (at > bytes)
            BANK_FATAL("phrase out of range");
        t->phrases[i] = image + at;
    }
    const uint8_t* kt = tableAt(image, h, 64);
    for (uint32_t i = 0; i < nKeymaps; i++) {
        uint32_t at = rd32(kt + 4 * (size_t)i);
        // Covers the 4-byte header alone; the keys behind it are checked once the slot numbers are
        // written.
        if ((uint64_t)at + sizeof(QsdKeymap) > bytes)
            BANK_FATAL("keymap out of range");
        t->keymaps[i] = (QsdKeymap*)(image + at);
    }

    // Stamps the slot into the image itself, so a voice or keymap pointer alone tells its bank.
    // The image must therefore be writable.
    for (uint32_t i = 0; i < t->voiceCount; i++)
        t->voices[i].bankSlot = s;
    for (uint32_t i = 0; i < nKeymaps; i++)
        wr16((uint8_t*)t->keymaps[i] + 2, s);

    // Only now: the slot numbers just written may lie over any table.
    for (uint32_t i = 0; i < nKeymaps; i++) {
        // Header plus two bytes a key: a keymap at 1000 with 12 keys ends at 1028.
        uint64_t end = (uint64_t)((uint8_t*)t->keymaps[i] - image) + sizeof(QsdKeymap) + 2u * t->keymaps[i]->count;
        if (end > bytes)
            BANK_FATAL("keymap out of range");
    }
    if (fileBytes) {
        for (uint32_t i = 0; i < t->fileCount; i++) {
            const uint8_t* r = t->sampleFiles + kQsdSampleFileBytes * (size_t)i;
            // Sample data may lie past the loaded tables, so it is held against the file's size
            // and not the image's.
            if ((uint64_t)rd32(r) + rd32(r + 4) > fileBytes)
                BANK_FATAL("sample file out of range");
        }
    }
    if (whole) {
        for (uint32_t i = 0; i < nSamples; i++) {
            WinloadSample& m = t->samples[i];
            if (m.sampleFile == 0xFFFF)
                continue;
            if (m.sampleFile >= t->fileCount)
                BANK_FATAL("invalid sample file number");
            const uint8_t* r = t->sampleFiles + kQsdSampleFileBytes * (size_t)m.sampleFile;
            m.data           = image + rd32(r);
            // Bytes to frames: 4000 bytes of 16-bit stereo halve to 2000 samples and again to 1000
            // frames, so a loop may start at 999 at the latest. A looped sample without frames is
            // refused too.
            uint32_t frames  = rd32(r + 4) >> (m.flags & kQsdSample8Bit ? 0 : 1) >> (m.flags & kQsdSampleStereo ? 1 : 0);
            if ((m.flags & kQsdSampleLoop) && m.loopStart >= frames)
                BANK_FATAL("loop start out of range");
        }
    }

    // The slot looks free until here, so it is not seen as loaded with half its tables.
    WinloadFile& f = gWinloadFiles[s];
    f              = {};
    f.flags        = kFlagLoaded | (whole ? kFlagWhole : 0);
    f.tables       = t;
    f.image        = image;
    *slot          = s;
    return 0;
}
}  // namespace

// The image stays the caller's and must outlive the slot, because voices, phrases, events and
// keymaps point into it.
int winloadRegister(uint8_t* image, uint32_t bytes, int whole, uint16_t* slot)
{
    // A table part registered from memory has no file to hold its sample files against.
    return registerBank(image, bytes, whole ? bytes : 0, whole, slot);
}

// Reads the whole file, or just the table part, into a heap block and registers it. On a nonzero
// return the block is freed, the file closed and *slot left at kWinloadNone.
int winloadLoad(const char* path, int whole, uint16_t* slot)
{
    *slot = kWinloadNone;
    vslTrapDataFile(path);  // a bank that fails to load is named by the fatal error
    HANDLE h = vslStandCreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 1;
    DWORD fileBytes = vslStandSetFilePointer(h, 0, nullptr, FILE_END);
    if (fileBytes == INVALID_SET_FILE_POINTER)
        fileBytes = 0;
    vslStandSetFilePointer(h, 0, nullptr, FILE_BEGIN);
    DWORD size = fileBytes;
    if (!whole) {
        // The size to read is itself in the file, so the start is read once for it and then again
        // as part of the image.
        uint8_t probe[kProbeBytes];
        DWORD   got = 0;
        vslStandReadFile(h, probe, kProbeBytes, &got, nullptr);
        size = got >= 16 ? rd32(probe + 12) : 0;
        vslStandSetFilePointer(h, 0, nullptr, FILE_BEGIN);
        // A table size past the end of the file can only give a short read.
        if (got < 16 || size > fileBytes) {
            vslStandCloseHandle(h);
            return 2;
        }
    }
    uint8_t* image = (uint8_t*)qmemAlloc(size);
    if (!image) {
        vslStandCloseHandle(h);
        return 3;
    }
    DWORD got = 0;
    if (!vslStandReadFile(h, image, size, &got, nullptr) || got < size) {
        qmemFree(image);
        vslStandCloseHandle(h);
        return 2;
    }
    // Set only around the registration, so that a fatal end there can name this file.
    gReading = path;
    int r    = registerBank(image, size, fileBytes, whole, slot);
    gReading = nullptr;
    if (r != 0) {
        qmemFree(image);
        vslStandCloseHandle(h);
        return r;
    }
    WinloadFile& f = gWinloadFiles[*slot];
    // From here winloadUnloadFile frees the image; the error paths above had to do it themselves.
    f.flags |= kFlagOwnsImage;
    if (!whole) {
        // Streams reopen the file by this name. With the test as written, 62 characters is the
        // longest path taken.
        if (strlen(path) + 1 >= sizeof f.name)
            FATAL("file name too long");
        strcpy(f.name, path);
    }
    vslStandCloseHandle(h);
    return 0;
}

void winloadUnloadFile(uint16_t slot)
{
    // a slot past the table holds no bank either: unloading says just that
    if (!winloadIsLoaded(slot))
        FATAL("file not loaded");
    WinloadFile& f = gWinloadFiles[slot];
    // Voices are stopped first, while the records whose addresses are passed still exist. The
    // countdown form also copes with an unsigned count of 0.
    for (uint32_t i = f.tables->voiceCount; i-- > 0;)
        winchanStopVoice(&f.tables->voices[i]);
    qmemFree(f.tables);
    if (f.flags & kFlagOwnsImage)
        qmemFree(f.image);
    f = {};
}

// One named slot must be loaded or the program ends, while kWinloadAllFiles passes over the free
// ones.
void winloadUnload(uint16_t slot)
{
    if (slot != kWinloadAllFiles) {
        winloadUnloadFile(slot);
        return;
    }
    for (uint16_t s = 0; s < kWinloadSlots; s++)
        if (gWinloadFiles[s].flags & kFlagLoaded)
            winloadUnloadFile(s);
}

// Takes any slot number, so callers can test one here without risking the fatal end in fileOf.
int winloadIsLoaded(uint16_t slot) { return slot < kWinloadSlots && (gWinloadFiles[slot].flags & kFlagLoaded); }

uint32_t winloadGetVoiceCount(uint16_t slot) { return fileOf(slot).tables->voiceCount; }
uint32_t winloadGetSampleCount(uint16_t slot) { return fileOf(slot).tables->sampleCount; }
uint32_t winloadGetSampleFileCount(uint16_t slot) { return fileOf(slot).tables->fileCount; }
uint32_t winloadGetPhraseCount(uint16_t slot) { return fileOf(slot).tables->phraseCount; }
uint32_t winloadGetTrackDefCount(uint16_t slot) { return fileOf(slot).tables->trackCount; }
uint32_t winloadGetKeymapCount(uint16_t slot) { return fileOf(slot).tables->keymapCount; }

// Points into the image, so the pointer dies when the bank is unloaded.
QsdVoice* winloadGetVoice(uint16_t slot, uint32_t index)
{
    WinloadTables* t = fileOf(slot).tables;
    if (index >= t->voiceCount)
        FATAL("invalid voice number");
    return &t->voices[index];
}

const WinloadSample* winloadGetSample(uint16_t slot, uint32_t index)
{
    WinloadTables* t = fileOf(slot).tables;
    if (index >= t->sampleCount)
        FATAL("sample number out of range");
    return &t->samples[index];
}

// Reads offset and size from the image at each call. The name points into the slot's record and
// lasts until the slot is unloaded.
const WinloadSampleFile* winloadGetSampleFile(uint16_t slot, uint32_t index)
{
    WinloadFile&   f = fileOf(slot);
    WinloadTables* t = f.tables;
    if (index >= t->fileCount)
        FATAL("sample file number out of range");
    const uint8_t* r   = t->sampleFiles + kQsdSampleFileBytes * (size_t)index;
    gWinloadSampleFile = { f.name, rd32(r), rd32(r + 4) };
    return &gWinloadSampleFile;
}

const uint8_t* winloadGetPhrase(uint16_t slot, uint32_t index)
{
    WinloadTables* t = fileOf(slot).tables;
    if (index >= t->phraseCount)
        FATAL("phrase number out of range");
    return t->phrases[index];
}

const WinloadTrackDef* winloadGetTrackDef(uint16_t slot, uint32_t index)
{
    WinloadTables* t = fileOf(slot).tables;
    if (index >= t->trackCount)
        FATAL("track def number out of range");
    return &t->tracks[index];
}

// The keys follow the returned header, and registerBank has checked that all of them lie inside
// the image.
const QsdKeymap* winloadGetKeymap(uint16_t slot, uint32_t index)
{
    WinloadTables* t = fileOf(slot).tables;
    if (index >= t->keymapCount)
        FATAL("keymap number out of range");
    return t->keymaps[index];
}
