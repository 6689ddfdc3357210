#pragma once
// Sound banks (.QSD): the records the other sound modules read, by bank slot.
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
#pragma pack(pop)
static_assert(sizeof(QsdVoice) == 20);
static_assert(offsetof(QsdVoice, volume) == 4 && offsetof(QsdVoice, sustainLevel) == 10);
static_assert(offsetof(QsdVoice, bankSlot) == 18);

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

// One shared record: the next call overwrites it.
struct WinloadSampleFile {
    const char* name;
    uint32_t    offset;
    uint32_t    size;
};

constexpr int kWinloadSlots = 16;

int                      winloadRegister(uint8_t* image, int whole, uint16_t* slot);
void                     winloadUnloadFile(uint16_t slot);
int                      winloadIsLoaded(uint16_t slot);
uint32_t                 winloadGetVoiceCount(uint16_t slot);
QsdVoice*                winloadGetVoice(uint16_t slot, uint32_t index);
const WinloadSample*     winloadGetSample(uint16_t slot, uint32_t index);
const WinloadSampleFile* winloadGetSampleFile(uint16_t slot, uint32_t index);
