// The music renderer's tracks, worker and override: which user files serve
// which game tracks, the renders ahead, and the reads of the device mixer.
#include "sound/vslmusic.h"

#include <SDL3/SDL.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Pc/qge/sound/winstrm.h"
#include "platform/vslconfig.h"
#include "platform/vslfile.h"
#include "platform/vsllog.h"
#include "sound/vsldsound.h"
#include "sound/vslsound.h"

namespace {
// Plays game tracks from FLAC renders that one worker thread prepares ahead. Opening matches each
// edit to a FLAC file and a bank record and checks both, then starts the worker, which renders the
// opening seconds of usable tracks and the whole of the track last attached. Attaching sets
// gWanted and wakes the worker; reads copy from whichever render already reaches a frame and leave
// silence otherwise. gLock guards the shared state but is dropped while a render runs, so progress
// crosses threads in atomic counters. Closing joins the worker before it frees the buffers.
constexpr int      kMaxSampleFiles = 64;
// Two seconds at kMusicRate (88200 / 44100), held for each usable track so that a start has sound
// while the full render catches up.
constexpr uint32_t kHeadFrames     = 88200;
// Frames rendered between two abort tests, about 93 ms of music. A larger block delays the
// reaction to a track switch or a close.
constexpr uint32_t kBlock          = 4096;
constexpr size_t   kPathBytes      = 1024;

// One slot per edit, filled again by each open. The plan, edit, game and flac fields are settled
// before the worker starts, which lets it read them without the lock.
struct Track {
    MusicPiece            plan[kMusicMaxPieces];
    int                   pieceCount;
    const MusicEdit*      edit;
    int16_t*              head;  // kHeadFrames stereo frames
    // Finished frames of head, counted from frame 0.
    std::atomic<uint32_t> headDone;
    // usable is decided at open. failed is set under gLock when a later render cannot go on, and
    // it keeps the worker from trying the same track forever.
    bool                  usable, failed;
    MusicSampleFile       game;  // size 0: none
    char                  flac[kPathBytes];
};

MusicSampleFile       gZsd[kMaxSampleFiles];
int                   gZsdCount = -1;
char                  gZsdPath[kPathBytes];
int                   gTrackCount;
Track                 gTracks[kMusicMaxTracks];
// Null while the renderer is closed, so it also serves as the open flag that the calls below test
// first.
SDL_Mutex*            gLock;
SDL_Condition*        gWake;
// Slot whose full render is wanted, -1 for none. Atomic because abortFull reads it in the middle
// of a render, without the lock.
std::atomic<int>      gWanted{ -1 };
std::atomic<int>      gQuit;
std::atomic<uint32_t> gFullDone;
int                   gFullTrack = -1;
std::atomic<bool>     gFullComplete;
// The full render of gFullTrack, 4 bytes a frame: three minutes, 7938000 frames, take about 32 MB.
// Only one is held at a time.
int16_t*              gFull;
int                   gHeadNext;
uint64_t              gReads, gMisses;
std::atomic<uint64_t> gClipped;
SDL_Thread*           gThread;

// Little-endian read. The cast keeps a top byte of 0x80 or more from being shifted into the sign
// of an int.
uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Keeps ASCII letters and digits, in lower case, so spacing and punctuation do not matter in a
// comparison: "01 - Main Theme (Live)" becomes "01mainthemelive". out needs 256 bytes.
void normalise(const char* text, size_t length, char* out)
{
    size_t n = 0;
    for (size_t i = 0; i < length && text[i] && n < 255; i++) {
        unsigned char c = (unsigned char)text[i];
        if (isalnum(c) && c < 0x80)
            out[n++] = (char)tolower(c);
    }
    out[n] = 0;
}

bool isFile(const char* path)
{
    SDL_PathInfo info;
    return SDL_GetPathInfo(path, &info) && info.type == SDL_PATHTYPE_FILE;
}

void joinPath(const char* folder, const char* name, char* out, size_t size)
{
    size_t n   = strlen(folder);
    bool   sep = n > 0 && (folder[n - 1] == '/' || folder[n - 1] == '\\');
    snprintf(out, size, "%s%s%s", folder, sep ? "" : "/", name);
}

// The bank's ADPCM bytes of a track, read from the file.
MusicAdpcmSource* openGame(const Track& t)
{
    // A null source is a valid result: the renderer then skips the game pieces, which stay silent,
    // and still plays the FLAC ones.
    if (t.game.size == 0)
        return nullptr;
    SDL_IOStream* io = SDL_IOFromFile(gZsdPath, "rb");
    if (!io)
        return nullptr;
    std::vector<uint8_t> bytes(t.game.size);
    bool ok = SDL_SeekIO(io, t.game.offset, SDL_IO_SEEK_SET) >= 0 && SDL_ReadIO(io, bytes.data(), bytes.size()) == bytes.size();
    SDL_CloseIO(io);
    return ok ? vslMusicAdpcmCreate(bytes.data(), (uint32_t)bytes.size()) : nullptr;
}

// Only a close stops a head render; a track attached meanwhile waits until that head is done.
bool abortHead(int) { return gQuit.load() != 0; }
bool abortFull(int track) { return gQuit.load() != 0 || gWanted.load() != track; }

// Renders frames [from, to) of a track in blocks; false when the FLAC does not open.
bool renderTrack(int track, int16_t* dst, uint32_t from, uint32_t to, std::atomic<uint32_t>* progress,
                 bool (*abortTest)(int))
{
    Track&           t    = gTracks[track];
    MusicFlacSource* flac = vslMusicFlacOpen(t.flac);
    if (!flac)
        return false;
    MusicAdpcmSource* game = openGame(t);
    for (uint32_t x = from; x < to && !abortTest(track);) {
        // The last block is cut to fit: 10000 frames go as 4096, 4096 and 1808.
        uint32_t n = to - x < kBlock ? to - x : kBlock;
        vslMusicRender(t.edit, t.plan, t.pieceCount, flac, game, x, n, dst + 2 * (size_t)x, &gClipped);
        x += n;
        // Stored after the block's samples are written, so a reader that loads the count finds
        // finished frames below it.
        progress->store(x);
    }
    if (game)
        vslMusicAdpcmDestroy(game);
    vslMusicFlacClose(flac);
    // An aborted render returns true as well; the caller compares the progress with its target to
    // tell the two apart.
    return true;
}

// Entered and left with gLock held, but releases it while rendering. The buffer is replaced before
// the release, so a read under the lock never meets a freed one.
void fullRender(int w)
{
    Track&   t = gTracks[w];
    uint32_t N = t.edit->gameFrames;
    if (gFullTrack != w) {
        free(gFull);
        gFull         = nullptr;
        gFullTrack    = -1;
        gFullDone     = 0;
        gFullComplete = false;
        // At least one frame is requested, because malloc of 0 bytes may return null and would
        // pass for a lack of memory.
        gFull         = (int16_t*)malloc(sizeof(int16_t) * 2 * (size_t)(N ? N : 1));
        if (!gFull) {
            vslLog("music: track %d: no memory for the render; silent\n", (int)t.edit->track);
            t.failed = true;
            gWanted  = -1;
            return;
        }
        gFullTrack = w;
    }
    uint64_t started = SDL_GetTicks();
    SDL_UnlockMutex(gLock);
    // Starts at gFullDone, not 0: if the wanted track changes and changes back before the buffer
    // is given away, the render goes on where it stopped.
    bool opened = renderTrack(w, gFull, gFullDone.load(), N, &gFullDone, abortFull);
    SDL_LockMutex(gLock);
    if (!opened) {
        vslLog("music: track %d: %s cannot be read any more; silent\n", (int)t.edit->track, t.flac);
        t.failed = true;
        // Another track may have been attached while the lock was free; the exchange clears the
        // request only if it is still this one.
        int expect = w;
        gWanted.compare_exchange_strong(expect, -1);
        return;
    }
    if (gFullDone.load() >= N) {
        gFullComplete = true;
        // Wakes a caller blocked in vslMusicWaitComplete.
        SDL_BroadcastCondition(gWake);
        vslLog("music: track %d rendered (%u frames in %llu ms)\n", (int)t.edit->track, N,
               (unsigned long long)(SDL_GetTicks() - started));
    }
}

// Takes over gLock in the same way as fullRender. The head buffer stays valid without the lock
// because closing frees it only after the worker has ended.
void headRender(int k)
{
    Track&   t    = gTracks[k];
    uint32_t want = std::min(kHeadFrames, t.edit->gameFrames);
    SDL_UnlockMutex(gLock);
    bool opened = renderTrack(k, t.head, 0, want, &t.headDone, abortHead);
    SDL_LockMutex(gLock);
    if (!opened) {
        vslLog("music: track %d: %s cannot be read\n", (int)t.edit->track, t.flac);
        t.failed = true;
    }
}

// Searches in a ring from gHeadNext: with 3 tracks and gHeadNext 2 the order is 2, 0, 1. With no
// tracks the loop body, and its modulo by zero, is never reached.
int headPending()
{
    for (int i = 0; i < gTrackCount; i++) {
        int    k = (gHeadNext + i) % gTrackCount;
        Track& t = gTracks[k];
        if (t.usable && !t.failed && t.headDone.load() < std::min(kHeadFrames, t.edit->gameFrames))
            return k;
    }
    return -1;
}

int worker(void*)
{
    SDL_LockMutex(gLock);
    for (;;) {
        if (gQuit.load())
            break;
        int w = gWanted.load();
        // The wanted track goes before the heads. The state is examined afresh after each render,
        // since it may have changed while the lock was free.
        if (w >= 0 && !(gFullTrack == w && gFullComplete) && !gTracks[w].failed) {
            fullRender(w);
            continue;
        }
        int k = headPending();
        if (k >= 0) {
            gHeadNext = (k + 1) % gTrackCount;
            headRender(k);
            continue;
        }
        // Attach and close change their flag and broadcast under gLock, so a request cannot slip
        // in between the tests above and this wait.
        SDL_WaitCondition(gWake, gLock);
    }
    SDL_UnlockMutex(gLock);
    return 0;
}

// Follows the buffer to its stream, the stream's source to a bank record, and the record to a
// slot. A negative result leaves the buffer playing its own data.
int attach(IDirectSoundBuffer* buffer, uint32_t resumeFrame)
{
    for (const WinstrmStream& st : gWinstrmStreams) {
        if (!(st.flags & kWinstrmInUse) || st.buffer != buffer || !st.current.source)
            continue;
        int sample = vslMusicTrackOfSample(st.current.source->offset, st.current.source->size);
        if (sample < 0)
            return -1;
        // Slot and sample number differ: an edit in slot 0 whose track is 5 serves sample 5, and
        // the id returned is 0.
        for (int k = 0; k < gTrackCount; k++)
            if ((int)gTracks[k].edit->track == sample)
                return vslMusicAttach(k, resumeFrame) ? k : -1;
        return -1;
    }
    return -1;
}

const VslSoundOverride kOverride = { attach, vslMusicRead, vslMusicClose };
}  // namespace

// Returns the number of records, or -1 on failure. A table larger than maximum is refused, not cut
// short, and an empty one gives 0.
int vslMusicQsdRead(const char* path, MusicSampleFile* records, int maximum)
{
    SDL_IOStream* io = SDL_IOFromFile(path, "rb");
    if (!io)
        return -1;
    uint8_t h[40];
    int     result = -1;
    if (SDL_ReadIO(io, h, sizeof h) == sizeof h && memcmp(h, "QSND", 4) == 0) {
        uint32_t count = rd32(h + 32), at = rd32(h + 36);
        // the count is the file's claim: bounded, and the table inside the file, before any room is made
        const int64_t fileSize = SDL_GetIOSize(io);
        // The sums are 64-bit, so a huge position or count cannot wrap past the test. Three
        // records at position 40 need a file of at least 64 bytes.
        const bool    fits     = (int64_t)count <= maximum && fileSize >= 0 &&
                          (uint64_t)at + (uint64_t)count * 8 <= (uint64_t)fileSize;
        std::vector<uint8_t> table(fits ? (size_t)count * 8 : 0);
        if (fits && SDL_SeekIO(io, at, SDL_IO_SEEK_SET) >= 0 &&
            (table.empty() || SDL_ReadIO(io, table.data(), table.size()) == table.size())) {
            for (uint32_t i = 0; i < count; i++)
                records[i] = { rd32(&table[8 * i]), rd32(&table[8 * i + 4]) };
            result = (int)count;
        }
    }
    SDL_CloseIO(io);
    return result;
}

// Offset and size must both match. While no bank is loaded gZsdCount is -1 or 0 and nothing is
// found.
int vslMusicTrackOfSample(uint32_t offset, uint32_t size)
{
    for (int i = 0; i < gZsdCount; i++)
        if (gZsd[i].offset == offset && gZsd[i].size == size)
            return i;
    return -1;
}

// Tries the expected file name (1), then a stem equal to the whole name (2), then a stem
// containing the title (3). For "Artist - Song One" the file "03 Song One.flac" has the stem
// "03songone" and is found the third way. On 0 the path is empty.
int vslMusicFindFile(const char* folder, const MusicEdit* edit, char* path, size_t size)
{
    joinPath(folder, edit->file, path, size);
    if (isFile(path))
        return 1;
    char whole[256], title[256];
    normalise(edit->name, strlen(edit->name), whole);
    const char* dash = strstr(edit->name, " - ");
    const char* t    = dash ? dash + 3 : edit->name;
    normalise(t, strlen(t), title);
    int    n     = 0;
    char** names = SDL_GlobDirectory(folder, "*.flac", SDL_GLOB_CASEINSENSITIVE, &n);
    std::vector<std::string> files;
    for (int i = 0; names && i < n; i++)
        files.push_back(names[i]);
    SDL_free(names);
    // Sorting makes the choice among several matching files independent of the order in which the
    // directory is listed.
    std::sort(files.begin(), files.end());
    int found = 0;
    std::string pick;
    for (const std::string& f : files) {
        char stem[256];
        // The pattern guarantees the five characters of ".flac" that are cut off here.
        normalise(f.c_str(), f.size() - 5, stem);
        if (strcmp(stem, whole) == 0) {
            found = 2;
            pick  = f;
            break;
        }
    }
    // strstr finds an empty title in any stem, so without this test the first file would be taken.
    if (!found && title[0]) {
        for (const std::string& f : files) {
            char stem[256];
            normalise(f.c_str(), f.size() - 5, stem);
            if (strstr(stem, title)) {
                found = 3;
                pick  = f;
                break;
            }
        }
    }
    if (found)
        joinPath(folder, pick.c_str(), path, size);
    else
        path[0] = 0;
    return found;
}

// Returns the number of usable tracks. The slots keep pointers into edits, so the table must
// outlive the session.
int vslMusicOpen(const MusicEdit* edits, int count, const char* folder, const char* bankPath)
{
    vslMusicClose();
    snprintf(gZsdPath, sizeof gZsdPath, "%s", bankPath);
    gZsdCount = vslMusicQsdRead(bankPath, gZsd, kMaxSampleFiles);
    if (gZsdCount < 0)
        vslLog("music: cannot read the sample files of %s: lead-ins and gaps silent\n", bankPath);
    gTrackCount = count < kMusicMaxTracks ? (count > 0 ? count : 0) : kMusicMaxTracks;
    int usable  = 0;
    for (int k = 0; k < gTrackCount; k++) {
        Track& t = gTracks[k];
        t.edit   = &edits[k];
        t.headDone = 0;
        t.usable = t.failed = false;
        t.game              = { 0, 0 };
        t.pieceCount        = 0;
        const MusicEdit* e  = t.edit;
        // One bank byte holds two samples: a size of 1000 fits an edit of 2000 frames. On a
        // mismatch game stays empty and its pieces are silent.
        if ((int64_t)e->track < gZsdCount && (uint64_t)gZsd[e->track].size * 2 == e->gameFrames)
            t.game = gZsd[e->track];
        else
            vslLog("music: track %d: the game's data is %u samples, the edit %u: lead-ins and gaps silent\n",
                   (int)e->track, (int64_t)e->track < gZsdCount ? gZsd[e->track].size * 2 : 0u, e->gameFrames);
        int way = vslMusicFindFile(folder, e, t.flac, sizeof t.flac);
        if (way == 0) {
            vslLog("music: track %d %s: no \"%s\" in %s: the game's music\n", (int)e->track, e->name, e->file, folder);
            continue;
        }
        MusicFlacSource* f = vslMusicFlacOpen(t.flac);
        if (!f) {
            vslLog("music: track %d %s: %s is not a readable FLAC: the game's music\n", (int)e->track, e->name, t.flac);
            continue;
        }
        uint64_t frames = vslMusicFlacFrames(f);
        uint32_t rate = vslMusicFlacRate(f), channels = vslMusicFlacChannels(f);
        vslMusicFlacClose(f);
        // Segments address the song by frame number, so a file of another length would be cut in
        // the wrong places.
        if (rate != kMusicRate || channels < 1 || channels > 2 || frames != e->flacFrames) {
            vslLog("music: track %d %s: %s has %llu frames at %u Hz, %u channels; the edit needs %u frames at 44100 Hz "
                   "(another release or rip): the game's music\n",
                   (int)e->track, e->name, t.flac, (unsigned long long)frames, rate, channels, e->flacFrames);
            continue;
        }
        t.pieceCount = vslMusicPlan(e, e->flacFrames, t.plan, kMusicMaxPieces);
        int fromGame = 0;
        for (int i = 0; i < t.pieceCount; i++)
            fromGame += t.plan[i].kind == kMusicPieceKindGame;
        t.head = (int16_t*)calloc(2 * (size_t)kHeadFrames, sizeof(int16_t));
        if (!t.head)
            continue;
        t.usable = true;
        usable++;
        vslLog("music: track %d %s: %s%s, %d FLAC pieces, %d from the game's data\n", (int)e->track, e->name, t.flac,
               way == 2 ? " (found by title)" : way == 3 ? " (found by song name)" : "", t.pieceCount - fromGame,
               fromGame);
    }
    // Set up even when no track is usable, so a result of 0 still has to be followed by a close.
    gLock      = SDL_CreateMutex();
    gWake      = SDL_CreateCondition();
    gWanted    = -1;
    gQuit      = 0;
    gFullTrack = -1;
    gFullDone  = 0;
    gFullComplete = false;
    gHeadNext  = 0;
    gReads = gMisses = 0;
    gClipped         = 0;
    if (usable > 0)
        gThread = SDL_CreateThread(worker, "vsl music", nullptr);
    vslLog("music: %d of %u tracks from %s\n", usable, (unsigned)count, folder);
    return usable;
}

void vslMusicClose()
{
    if (!gLock)
        return;
    // The flag is set under the lock so that a worker about to sleep sees it. The lock is released
    // before the join because the worker needs it to leave its loop.
    SDL_LockMutex(gLock);
    gQuit = 1;
    SDL_BroadcastCondition(gWake);
    SDL_UnlockMutex(gLock);
    if (gThread)
        SDL_WaitThread(gThread, nullptr);
    gThread = nullptr;
    vslLog("music: %llu frames played from the renders, %llu frames not ready (silence); %llu samples over full "
           "scale in the renders (soft-clipped)\n",
           (unsigned long long)gReads, (unsigned long long)gMisses, (unsigned long long)gClipped.load());
    for (int k = 0; k < gTrackCount; k++) {
        free(gTracks[k].head);
        gTracks[k].head   = nullptr;
        gTracks[k].usable = false;
    }
    gTrackCount = 0;
    free(gFull);
    gFull      = nullptr;
    gFullTrack = -1;
    gFullDone  = 0;
    gFullComplete = false;
    gWanted    = -1;
    SDL_DestroyCondition(gWake);
    SDL_DestroyMutex(gLock);
    gWake = nullptr;
    gLock = nullptr;
}

// Returns 1 when the renderer takes the track. resumeFrame goes only to the log; each read brings
// its own position.
int vslMusicAttach(int track, uint32_t resumeFrame)
{
    if (!gLock || track < 0 || track >= gTrackCount)
        return 0;
    SDL_LockMutex(gLock);
    Track&   t  = gTracks[track];
    // The product needs 64 bits: in 32 it would wrap after about 97 seconds. 132300 frames give
    // 3000 ms.
    unsigned ms = (unsigned)((uint64_t)resumeFrame * 1000 / kMusicRate);
    if (!t.usable || t.failed) {
        SDL_UnlockMutex(gLock);
        vslLog("music: track %d %s at %u ms: the game's music\n", (int)t.edit->track, t.edit->name, ms);
        return 0;
    }
    if (gWanted.exchange(track) != track)
        SDL_BroadcastCondition(gWake);
    SDL_UnlockMutex(gLock);
    vslLog("music: track %d (%s) %s at %u ms from %s\n", (int)t.edit->track, t.edit->name,
           resumeFrame == 0 ? "starts" : "resumes", ms, t.flac);
    return 1;
}

void vslMusicRead(int track, uint32_t frame, uint32_t count, int16_t* dst)
{
    // Cleared first, so each early exit below leaves silence in the frames not copied.
    memset(dst, 0, sizeof(int16_t) * 2 * (size_t)count);
    if (!gLock || track < 0 || track >= gTrackCount)
        return;
    SDL_LockMutex(gLock);
    Track&   t    = gTracks[track];
    uint32_t N    = t.edit->gameFrames;
    uint32_t head = t.headDone.load();
    bool     full = gFullTrack == track;
    uint32_t done = full ? gFullDone.load() : 0;
    for (uint32_t i = 0; i < count; i++) {
        uint64_t x = (uint64_t)frame + i;
        // Frames past the end of the track are silence but do not count as missed.
        if (x >= N)
            break;
        const int16_t* from = x < head ? t.head : full && x < done ? gFull : nullptr;
        if (!from) {
            // Both renders grow from frame 0, so once a frame is in neither, the later ones are
            // missing too. Reading 441 frames at 88000 with only a full head copies 200 and counts
            // 241 missed in a long track.
            uint64_t end = (uint64_t)frame + count < N ? (uint64_t)frame + count : N;
            gMisses += end - x;
            break;
        }
        dst[2 * i]     = from[2 * x];
        dst[2 * i + 1] = from[2 * x + 1];
        gReads++;
    }
    SDL_UnlockMutex(gLock);
}

int vslMusicWaitComplete(int track, uint32_t timeoutMs)
{
    if (!gLock)
        return 0;
    uint64_t until = SDL_GetTicks() + timeoutMs;
    SDL_LockMutex(gLock);
    // A failed track ends the wait too, as it will never complete. The loop tests again after each
    // wake because a wake may have another cause.
    while (!(gFullTrack == track && gFullComplete) && !(track >= 0 && track < gTrackCount && gTracks[track].failed)) {
        uint64_t now = SDL_GetTicks();
        if (now >= until)
            break;
        SDL_WaitConditionTimeout(gWake, gLock, (Sint32)(until - now));
    }
    int done = gFullTrack == track && gFullComplete;
    SDL_UnlockMutex(gLock);
    return done;
}

uint64_t vslMusicNotReady()
{
    // After a close the last count stays readable until the next open clears it.
    if (!gLock)
        return gMisses;
    SDL_LockMutex(gLock);
    uint64_t n = gMisses;
    SDL_UnlockMutex(gLock);
    return n;
}

const VslSoundOverride* vslMusicOverride() { return &kOverride; }

namespace {
const MusicEdit* gEdits;
int              gEditCount;
}  // namespace

// Keeps the pointer, not a copy. It takes effect at the next install.
void vslMusicSetEdits(const MusicEdit* edits, int count)
{
    gEdits     = edits;
    gEditCount = edits ? count : 0;
}

// Without audio.music_dir nothing is opened and the game's music plays.
void vslMusicInstall()
{
    const char* folder = vslConfigString("audio.music_dir");
    if (!folder)
        return;
    char bank[kVslPathMax];
    if (!vslPathResolve("bin\\audio\\MUSIC.QSD", bank, sizeof bank))
        snprintf(bank, sizeof bank, "bin/audio/MUSIC.QSD");
    const MusicEdit* edits = gEdits ? gEdits : vslMusicEdits;
    const int        count = gEdits ? gEditCount : vslMusicEditCount;
    if (vslMusicOpen(edits, count, folder, bank) == 0) {
        // Frees the lock and condition that the open made; the override is not set.
        vslMusicClose();
        return;
    }
    vslSoundSetOverride(&kOverride);
}
