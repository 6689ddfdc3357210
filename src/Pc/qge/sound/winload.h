#pragma once
// Sound banks (.QSD): up to 16 banks by slot, loaded whole or up to the end of
// their tables, and the records the other sound modules read by (slot, index).
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct QsdVoice {
    uint16_t sample;  // 0xFFFF none
    uint16_t pitch;   // 4096 = the sample's own rate
    uint8_t  volume;
    int8_t   pan;
    uint8_t  attack, decay, sustainTime, release;  // envelope time indices
    uint8_t  sustainLevel;                         // gain curve index
    uint8_t  unused[7];
    uint16_t bankSlot;
};

// A keymap in the image: its header, then count keys from the first note on.
struct QsdKeymap {
    uint8_t  first;
    uint8_t  count;
    uint16_t bankSlot;
};
struct QsdKey {
    uint8_t voice;  // 0xFF no voice for this note
    int8_t  semitones;
};
#pragma pack(pop)
static_assert(sizeof(QsdVoice) == 20);
static_assert(offsetof(QsdVoice, volume) == 4 && offsetof(QsdVoice, sustainLevel) == 10);
static_assert(offsetof(QsdVoice, bankSlot) == 18);
static_assert(sizeof(QsdKeymap) == 4 && offsetof(QsdKeymap, bankSlot) == 2);
static_assert(sizeof(QsdKey) == 2);

inline const QsdKey* qsdKeymapKeys(const QsdKeymap* keymap) { return reinterpret_cast<const QsdKey*>(keymap + 1); }

// The file's fixed sizes.
constexpr uint32_t kQsdHeaderBytes     = 72;
constexpr uint32_t kQsdVoiceBytes      = 20;
constexpr uint32_t kQsdSampleBytes     = 24;
constexpr uint32_t kQsdSampleFileBytes = 8;
constexpr uint32_t kQsdTrackDefBytes   = 16;

constexpr uint16_t kQsdSampleLoop     = 1;
constexpr uint16_t kQsdSampleStereo   = 2;
constexpr uint16_t kQsdSample8Bit     = 4;
constexpr uint16_t kQsdSamplePingPong = 8;

struct WinloadSample {
    uint16_t       sampleFile;  // 0xFFFF none
    uint16_t       flags;
    uint32_t       rate;
    const uint8_t* data;  // null unless the bank was loaded whole
    uint32_t       loopStart;
    uint8_t        kept[6];
    uint16_t       bankSlot;
};

struct WinloadTrackDef {
    uint8_t        volume;
    int8_t         pan;
    uint8_t        voice;   // default voice, 0xFF none
    uint8_t        keymap;  // 0xFF none
    uint8_t        kept[4];
    const uint8_t* events;  // 4 bytes the sequencer skips, then the events
    uint8_t        kept2[2];
    uint16_t       bankSlot;
    uint32_t       eventBytes;  // bytes of the image from events to its end
};

// One shared record: the next call overwrites it.
struct WinloadSampleFile {
    const char* name;  // the bank's file, empty for a bank loaded whole
    uint32_t    offset;
    uint32_t    size;
};

constexpr int      kWinloadSlots     = 16;
constexpr uint16_t kWinloadNone      = 0xFFFF;
constexpr uint16_t kWinloadAllFiles  = 0xFFFE;  // winloadUnload: every loaded bank
constexpr uint32_t kWinloadNameBytes = 64;

// 0, or 1 the file does not open, 2 a short read, 3 no memory for the image.
int winloadLoad(const char* path, int whole, uint16_t* slot);
// Registers an image of the given bytes (the whole file, or its tables); 0.
int  winloadRegister(uint8_t* image, uint32_t bytes, int whole, uint16_t* slot);
void winloadUnload(uint16_t slot);
void winloadUnloadFile(uint16_t slot);
int  winloadIsLoaded(uint16_t slot);

uint32_t winloadGetVoiceCount(uint16_t slot);
uint32_t winloadGetSampleCount(uint16_t slot);
uint32_t winloadGetSampleFileCount(uint16_t slot);
uint32_t winloadGetPhraseCount(uint16_t slot);
uint32_t winloadGetTrackDefCount(uint16_t slot);
uint32_t winloadGetKeymapCount(uint16_t slot);

QsdVoice*                winloadGetVoice(uint16_t slot, uint32_t index);
const WinloadSample*     winloadGetSample(uint16_t slot, uint32_t index);
const WinloadSampleFile* winloadGetSampleFile(uint16_t slot, uint32_t index);
const uint8_t*           winloadGetPhrase(uint16_t slot, uint32_t index);
const WinloadTrackDef*   winloadGetTrackDef(uint16_t slot, uint32_t index);
const QsdKeymap*         winloadGetKeymap(uint16_t slot, uint32_t index);
