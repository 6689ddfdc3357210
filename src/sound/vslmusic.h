#pragma once
// The music renderer: the user's FLAC copies of the soundtrack, cut to the
// game's edits, rendered ahead on a worker thread and played through the
// device mixer's buffer override in place of the music stream's own data.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "compat/vsldsoundtypes.h"

struct MusicSegment {
    uint32_t gameStart, gameEnd;  // game frames
    uint32_t flacStart, flacEnd;  // frames of the full song
    float    gain;
    uint32_t mapped;  // 0: the game's own data serves this stretch
};

struct MusicEdit {
    uint32_t            track;  // sample-file number in MUSIC.QSD
    const char*         name;   // artist - title
    const char*         file;   // expected FLAC file name
    uint32_t            flacFrames;
    uint32_t            gameFrames;
    float               gain;
    uint32_t            fadeStart, fadeEnd;  // an end of 0: no fade
    float               fadeGain;
    const MusicSegment* segments;
    uint32_t            segmentCount;
};

struct MusicPiece {
    uint32_t start, end;  // game frames, end exclusive
    uint32_t kind;        // 1 the game's data, 0 FLAC
    int32_t  offset;      // FLAC frame = game frame + offset, when speed is 0
    double   position;    // FLAC position at start
    double   speed;       // FLAC frames per game frame; 0: exactly 1 by offset
    float    gain;
    uint32_t fadeIn, fadeOut;
};

constexpr uint32_t kMusicPieceKindGame = 1;
constexpr uint32_t kMusicPieceKindFlac = 0;
constexpr int      kMusicMaxPieces     = 96;
constexpr int      kMusicMaxTracks     = 16;
constexpr uint32_t kMusicRate          = 44100;

extern const MusicEdit vslMusicEdits[];
extern const int       vslMusicEditCount;

struct MusicSampleFile {
    uint32_t offset, size;
};

// A frame source for the renderer: the user's FLAC or the game's ADPCM.
struct MusicFlacSource;
struct MusicAdpcmSource;

MusicFlacSource* vslMusicFlacOpen(const char* path);
void             vslMusicFlacClose(MusicFlacSource* source);
uint64_t         vslMusicFlacFrames(const MusicFlacSource* source);
uint32_t         vslMusicFlacRate(const MusicFlacSource* source);
uint32_t         vslMusicFlacChannels(const MusicFlacSource* source);
// 16-bit stereo frames; frames outside the song are silence.
void flacFetch(MusicFlacSource* source, int64_t first, uint32_t count, int16_t* stereo);

MusicAdpcmSource* vslMusicAdpcmCreate(const uint8_t* bytes, uint32_t length);  // copies the bytes
void              vslMusicAdpcmDestroy(MusicAdpcmSource* source);
void              adpcmFetch(MusicAdpcmSource* source, int64_t first, uint32_t count, int16_t* stereo);

int  vslMusicPlan(const MusicEdit* edit, uint32_t flacFrames, MusicPiece* pieces, int capacity);
void vslMusicRender(const MusicEdit* edit, const MusicPiece* pieces, int count, MusicFlacSource* flac,
                    MusicAdpcmSource* game, uint32_t first, uint32_t frames, int16_t* stereo,
                    std::atomic<uint64_t>* clipped);
float  vslMusicSegmentGain(const MusicEdit* edit, const MusicSegment* segment);
double vslMusicSoftClip(double sample, bool* over);  // full scale 1.0
const double* vslMusicSincPhase(int phase);          // 16 taps

int  vslMusicQsdRead(const char* path, MusicSampleFile* records, int maximum);
int  vslMusicTrackOfSample(uint32_t offset, uint32_t size);
int  vslMusicFindFile(const char* folder, const MusicEdit* edit, char* path, size_t size);

int      vslMusicOpen(const MusicEdit* edits, int count, const char* folder, const char* bankPath);
void     vslMusicClose();
int      vslMusicAttach(int track, uint32_t resumeFrame);
void     vslMusicRead(int track, uint32_t frame, uint32_t count, int16_t* stereo);
int      vslMusicWaitComplete(int track, uint32_t timeoutMs);  // 1 when its full render is done
uint64_t vslMusicNotReady();

// Test seam: the table the start-up opens (null: the built-in one).
void vslMusicSetEdits(const MusicEdit* edits, int count);

struct VslSoundOverride;
const VslSoundOverride* vslMusicOverride();  // what the install puts on the device mixer
