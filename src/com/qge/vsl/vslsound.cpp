/*
 * Turns numbered game events into sound. vslSoundOpen has to come first: it starts the channel,
 * sequence and source managers, loads the shared banks and sets a periodic timer that pumps the
 * channels apart from the game loop. From then on vslSoundPlayAt switches on the event type to
 * play a voice, steer a loop or change state, and vslSoundUpdate picks music tracks and advances
 * sequences and sources. Both are governed by gVslSoundState, which also settles which banks are
 * loaded: eventState moves it between idle, menu, game and pause, loading and releasing sounds on
 * the way.
 */
#include "com/qge/vsl/vslsound.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Pc/qge/sound/winchan.h"
#include "Pc/qge/sound/winload.h"
#include "Pc/qge/sound/winstrm.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "com/qge/qsndchan.h"
#include "com/qge/qsndseq.h"
#include "com/qge/qsndsrc.h"
#include "platform/vsllog.h"
#include "platform/vslmain.h"
#include "platform/vsltime.h"
#include "platform/vsltimer.h"
#include "platform/vsltrap.h"

uint32_t gQsndTickRate = 30;

uint32_t qsndSetTickRate(uint32_t rate)
{
    gQsndTickRate = rate;
    return rate;
}

int qsndNop() { return 0; }

// -1 closed, 0 open but idle, 1 menu, 2 game, 3 paused game. The order matters, because the update
// functions test for >= 2 to mean that a game is loaded.
int     gVslSoundState    = -1;
// Modes 0 to 2 let vslSoundUpdate run the music stream, and track requests are taken only up to
// mode 1. Mode 2 also drops events 5000 to 5999 during play, and mode 3 stops the stream at once.
int     gVslMusicMode     = -1;
// Each runs from 0 to 127. Index 0 scales the effects and sequences, index 1 the music stream and
// the menu loops.
uint8_t gVslVolumes[3]    = { 127, 127, 127 };
uint8_t gVslCurrentTrack  = 0xFF;
// A requested track waits here until vslSoundUpdate starts it; 0xFF means no request, just as it
// means no track in gVslCurrentTrack.
uint8_t gVslNextTrack     = 0xFF;
// Counted in calls of vslSoundUpdate; no track starts until it reaches zero.
int     gVslTrackCooldown = 0;

namespace {
constexpr int     kSeqTracks      = 8;
// First music track of each level, indexed by gVslLevelIndex, which enterGame keeps within 0 to
// 11.
constexpr uint8_t kLevelTracks[12] = { 7, 1, 5, 2, 3, 4, 8, 6, 0, 9, 7, 6 };
constexpr float   kOrigin[3]       = { 0.0f, 20000.0f, 0.0f };

uint16_t gVslSfxFile = kWinloadNone, gVslMenuSfxFile = kWinloadNone, gVslGameSfxFile = kWinloadNone;
uint16_t gVslGunSfxFile = kWinloadNone, gVslRiderSfxFile = kWinloadNone, gVslLevelSfxFile = kWinloadNone;
uint16_t gVslMusicFile = kWinloadNone, gVslSpeechFile = kWinloadNone;

WinstrmStream* gVslMusicStream = nullptr;
// The ambience side matters on level 4 only: 0 is the side where x is above zero, 1 the other.
uint8_t        gVslLevelIndex = 0, gVslRiderIndex = 0, gVslAmbientSide = 1;
uint8_t        gVslGunChannel = kWinchanNone;
// Both loop arrays are indexed by rider number, so each rider has an A loop and a B loop.
uint16_t       gVslLoopSourcesA[2] = { kqsndSrcNone, kqsndSrcNone };
uint16_t       gVslLoopSourcesB[2] = { kqsndSrcNone, kqsndSrcNone };
uint8_t        gVslSeqTracks[kSeqTracks];
uint8_t        gVslMenuChannels[2] = { kWinchanNone, kWinchanNone };
// Flips between 0 and 1 after each menu load, so SFXMEN00 and SFXMEN01 take turns.
uint8_t        gVslMenuSfxSet      = 0;
UINT           gVslTimerPeriod = 0, gVslTimerId = 0;
uint32_t       gVslLastPump    = 0;

[[noreturn]] void fatal(const char* message) { vslFatalError(message, __FILE__, __LINE__, 0); }

uint8_t effects() { return gVslVolumes[0]; }

const QsndChannelOps& ch() { return *gQsndChannelOps; }

// A voice number the caller computed from event data: one outside the bank is
// refused with a log line rather than read past the table.
const QsdVoice* voiceOf(uint16_t slot, uint32_t index)
{
    if (slot == kWinloadNone || !winloadIsLoaded(slot)) {
        vslLog("sound: voice %u of a bank that is not loaded\n", index);
        return nullptr;
    }
    // The index is unsigned, so a negative event value cast by a caller also fails here: -1
    // arrives as 4294967295.
    if (index >= winloadGetVoiceCount(slot)) {
        vslLog("sound: voice %u out of range (bank %u has %u)\n", index, slot, winloadGetVoiceCount(slot));
        return nullptr;
    }
    return winloadGetVoice(slot, index);
}

// Stays silent when voiceOf refuses the voice. The channel table takes cents before volume, the
// other way round from this helper.
void play(uint16_t slot, uint32_t index, uint8_t volume, int8_t pan, uint8_t priority, int16_t cents = 0)
{
    if (const QsdVoice* v = voiceOf(slot, index))
        ch().play(v, cents, volume, pan, priority);
}

void playAt(uint16_t slot, uint32_t index, const QVec3* at, int32_t scale, uint8_t priority, int16_t cents = 0)
{
    uint8_t volume = 0;
    int8_t  pan    = 0;
    vslSoundMeasure(at, effects(), &volume, &pan);
    // A scale of 128 leaves the measured volume as it is: volume 100 with scale 64 gives 50. The
    // product has to stay below 32768, since the result is cut to one byte.
    play(slot, index, (uint8_t)(((int32_t)volume * scale) >> 7), pan, priority, cents);
}

void sendEffect(uint8_t a, uint8_t b)
{
    WinchanEffect e = {};
    e.kind          = 2;
    e.gain          = (int8_t)a;
    e.delayMs       = b;
    winchanSetEffect(&e);
}

// Failure ends in fatal, so callers use the slot without testing it. The effect banks pass 1 for
// whole; the music and speech banks pass 0.
void load(const char* name, int whole, uint16_t* slot, const char* failure)
{
    char path[kWinloadNameBytes];
    snprintf(path, sizeof path, "bin\\audio\\%s", name);
    if (winloadLoad(path, whole, slot) != 0)
        fatal(failure);
}

void unload(uint16_t* slot)
{
    // Resetting the slot makes a repeated call do nothing and lets voiceOf refuse voices from the
    // dropped bank.
    if (*slot != kWinloadNone)
        winloadUnload(*slot);
    *slot = kWinloadNone;
}

void setSeqVolume(uint8_t track, uint8_t volume)
{
    if (gVslSeqTracks[track] != kqsndSeqNone)
        qsndSeqSetVolume(gVslSeqTracks[track], volume, 0);
}

// Level 4 holds one track loud and the rest low, by the ambience side.
void setSeqVolumes(uint8_t volume)
{
    // About a sixth of the volume: 127 gives 127 * 20 / 128 = 19.
    uint8_t low = (uint8_t)(volume * 20 / 128);
    for (int t = 0; t < kSeqTracks; t++) {
        uint8_t v = volume;
        // On side 0 track 0 is loud and the others are low. On side 1 it is the reverse: track 0
        // is low and the others are loud.
        if (gVslLevelIndex == 4)
            v = ((t == 0) == (gVslAmbientSide == 0)) ? volume : low;
        setSeqVolume((uint8_t)t, v);
    }
}

void forEachSeq(int (*fn)(uint8_t))
{
    for (uint8_t h : gVslSeqTracks)
        if (h != kqsndSeqNone)
            fn(h);
}

// Gives 0 without a music bank, so callers must test for that before they clamp a track to count -
// 1.
uint32_t trackCount() { return gVslMusicFile == kWinloadNone ? 0 : winloadGetSampleFileCount(gVslMusicFile); }

// A source needs a voice: the channel manager cannot start a channel without
// one, so a voice that was refused leaves no source behind.
uint16_t createSource(const QsdVoice* voice, const QVec3* at, uint8_t volume)
{
    if (!voice)
        return kqsndSrcNone;
    uint16_t h = qsndSrcCreate(voice, at);
    if (h != kqsndSrcNone)
        qsndSrcSetVolume(h, volume);
    return h;
}

void destroySource(uint16_t* h)
{
    if (*h != kqsndSrcNone)
        qsndSrcDestroy(*h);
    *h = kqsndSrcNone;
}

// Releases what plays from the banks first, then the banks, then the stream module, so nothing is
// left using a voice that was unloaded. The music bank stays loaded for the next game, and
// gVslSoundState is left for the caller to set.
void leaveGame()
{
    for (uint8_t& h : gVslSeqTracks) {
        if (h != kqsndSeqNone)
            qsndSeqDestroy(h);
        h = kqsndSeqNone;
    }
    if (gVslMusicStream)
        winstrmStop(gVslMusicStream);
    for (int r = 0; r < 2; r++) {
        destroySource(&gVslLoopSourcesA[r]);
        destroySource(&gVslLoopSourcesB[r]);
    }
    if (gVslGunChannel != kWinchanNone)
        ch().free(gVslGunChannel);
    gVslGunChannel = kWinchanNone;
    if (gVslMusicStream)
        winstrmDestroy(gVslMusicStream);
    gVslMusicStream = nullptr;
    unload(&gVslRiderSfxFile);
    unload(&gVslLevelSfxFile);
    unload(&gVslGunSfxFile);
    unload(&gVslGameSfxFile);
    winstrmShutdown();
    sendEffect(0, 0);
}

void enterGame(int32_t level, int32_t rider, int32_t gun)
{
    gVslMusicMode   = 0;
    // An out-of-range level or rider becomes 0, which keeps later lookups in kLevelTracks and the
    // file names valid.
    gVslLevelIndex  = (uint8_t)(level >= 0 && level < 12 ? level : 0);
    gVslRiderIndex  = (uint8_t)(rider >= 0 && rider < 2 ? rider : 0);
    bool four       = gVslLevelIndex == 4;
    if (four)
        sendEffect(2, 70);
    else
        sendEffect(1, 17);
    // Level 4 begins on side 0, matching the effect just sent, so eventAmbientSide sends a new one
    // only when the side changes.
    gVslAmbientSide = four ? 0 : 1;
    winstrmInit();
    load("SFXGAME.QSD", 1, &gVslGameSfxFile, "failure loading game SFX asset file");
    int levelBank = gVslLevelIndex;
    if (gun) {
        load("SFXGAME2.QSD", 1, &gVslGunSfxFile, "failure loading gun SFX asset file");
        // With a gun the level bank is SFXLEV12.QSD whatever the level, while gVslLevelIndex keeps
        // the real level for the music and the ambience.
        levelBank = 12;
    }
    gVslGunChannel = kWinchanNone;
    char name[32];
    snprintf(name, sizeof name, "SFXLEV%02d.QSD", levelBank);
    load(name, 1, &gVslLevelSfxFile, "failure loading level SFX asset file");
    snprintf(name, sizeof name, "SFXCHR%02d.QSD", gVslRiderIndex);
    load(name, 1, &gVslRiderSfxFile, "failure loading character SFX asset file");
    // Sample file 0 only gives the stream something to be created on; vslSoundUpdate swaps in the
    // chosen track before starting it.
    if (winstrmCreate(&gVslMusicStream, winloadGetSampleFile(gVslMusicFile, 0), 0, 0x40000, 0x44) != 0)
        fatal("failure creating music stream (probably out of SPU RAM)");
    // With both at 0xFF, the first track vslSoundUpdate picks is the level's entry in
    // kLevelTracks.
    gVslCurrentTrack = gVslNextTrack = 0xFF;
    winstrmSetVolumePan(gVslMusicStream, (uint8_t)(gVslVolumes[1] * 120 / 128), 0);
    QVec3 at = { kOrigin[0], kOrigin[1], kOrigin[2] };
    for (int r = 0; r < 2; r++) {
        // Voices 0 and 9 are the bases that eventRiderLoops counts from for the A and B loops.
        // Until event 4000 moves them, the loops stay at kOrigin.
        gVslLoopSourcesA[r] = createSource(voiceOf(gVslGameSfxFile, 0), &at, effects());
        gVslLoopSourcesB[r] = createSource(voiceOf(gVslGameSfxFile, 9), &at, effects());
    }
    // Table entries past the last definition keep kqsndSeqNone from vslSoundOpen or leaveGame, and
    // the sequence helpers skip them.
    uint32_t defs = winloadGetTrackDefCount(gVslLevelSfxFile);
    if (defs > kSeqTracks) {
        vslLog("sound: level bank has %u track definitions, playing the first %d\n", defs, kSeqTracks);
        defs = kSeqTracks;
    }
    for (uint32_t t = 0; t < defs; t++)
        gVslSeqTracks[t] = qsndSeqCreate(winloadGetTrackDef(gVslLevelSfxFile, t), 0);
    // Volumes go in before the start, so level 4's low tracks do not begin loud.
    setSeqVolumes(effects());
    forEachSeq(qsndSeqStart);
    gVslSoundState = 2;
}

// Moves between the sound states. Game to pause and back only halts and resumes what is loaded;
// going from either to idle or menu tears the game down first. Asking for the current state does
// nothing, so a repeated event reloads no bank.
void eventState(int32_t state, int32_t level, int32_t rider, int32_t gun)
{
    if (state == gVslSoundState)
        return;
    int current = gVslSoundState;
    if (current == 1) {
        for (uint8_t& h : gVslMenuChannels) {
            if (h != kWinchanNone)
                ch().free(h);
            h = kWinchanNone;
        }
        unload(&gVslMenuSfxFile);
    } else if (current == 2 || current == 3) {
        if (current == 2 && state == 3) {
            play(gVslGameSfxFile, 110, effects(), 0, 33);
            forEachSeq(qsndSeqPause);
            // A current track of 0xFF means no track has been started yet, so there is nothing to
            // pause; the resume branch makes the same test.
            if (gVslMusicMode >= 0 && gVslMusicMode <= 2 && gVslCurrentTrack != 0xFF)
                winstrmPause(gVslMusicStream, 1);
            gVslSoundState = 3;
            return;
        }
        if (current == 3 && state == 2) {
            if (gVslMusicMode >= 0 && gVslMusicMode <= 2 && gVslCurrentTrack != 0xFF)
                winstrmStart(gVslMusicStream);
            else if (gVslMusicMode == 4)
                winstrmStop(gVslMusicStream);
            forEachSeq(qsndSeqStart);
            gVslSoundState = 2;
            return;
        }
        // a pause sent from the menus never entered a game: nothing to tear down
        if ((state == 0 || state == 1) && gVslGameSfxFile != kWinloadNone)
            leaveGame();
    }
    if (state == 2 && (current == 0 || current == 1)) {
        // enterGame sets the state to 2 itself, hence the early return.
        enterGame(level, rider, gun);
        return;
    }
    if (state == 1) {
        char name[32];
        snprintf(name, sizeof name, "SFXMEN%02d.QSD", gVslMenuSfxSet);
        load(name, 1, &gVslMenuSfxFile, "failure loading menu SFX asset file");
        for (int i = 0; i < 2; i++) {
            const QsdVoice* v   = voiceOf(gVslMenuSfxFile, (uint32_t)i);
            gVslMenuChannels[i] = v ? ch().alloc(v, 34) : kWinchanNone;
            if (gVslMenuChannels[i] != kWinchanNone) {
                // The menu loops follow the music volume, not the effects volume, and eventVolume
                // keeps them on it.
                ch().setVolume(gVslMenuChannels[i], gVslVolumes[1]);
                ch().start(gVslMenuChannels[i]);
            }
        }
        gVslMenuSfxSet ^= 1;
    }
    gVslSoundState = state;
}

void eventMusicMode(int32_t mode)
{
    if (mode == gVslMusicMode)
        return;
    if (gVslMusicMode >= 0 && gVslMusicMode <= 2 && gVslSoundState == 2 && gVslMusicStream) {
        if (mode == 3) {
            winstrmStop(gVslMusicStream);
        } else {
            // The cooldown holds back the next track for 30 updates while the fade runs. If the
            // new mode is still 0 to 2, vslSoundUpdate then moves on to the next track once the
            // stream has stopped.
            winstrmFade(gVslMusicStream, 750, 0, 2);
            gVslTrackCooldown = 30;
        }
    }
    gVslMusicMode = mode;
}

// Returns 2 for a bad index and 0 otherwise, which event 1002 hands back to its sender. Sequences,
// menu loops and music change at once; a rider loop takes the new effects volume at its next event
// 4000.
int eventVolume(int32_t index, int32_t volume)
{
    if (index < 0 || index > 2)
        return 2;
    uint8_t v          = (uint8_t)(volume < 0 ? 0 : volume > 127 ? 127 : volume);
    gVslVolumes[index] = v;
    bool game          = gVslSoundState == 2 || gVslSoundState == 3;
    if (index == 1) {
        if (gVslSoundState == 1) {
            for (uint8_t h : gVslMenuChannels)
                if (h != kWinchanNone)
                    ch().setVolume(h, v);
        } else if (game && gVslMusicStream) {
            winstrmSetVolumePan(gVslMusicStream, (uint8_t)(v * 120 / 128), 0);
        }
    } else if (index == 0 && game) {
        setSeqVolumes(v);
    }
    return 0;
}

// A loop's volume and pitch from its level: silent at 0, full from 32.
void loopLevel(uint16_t source, int32_t level)
{
    uint8_t volume = 0;
    int16_t cents  = 0;
    if (level > 0) {
        // With effects at 127, level 16 gives 127 * 16 / 32 = 63.
        volume = level >= 32 ? effects() : (uint8_t)(effects() * level / 32);
        // Pitch rises 8 cents per level and goes on rising after the volume is full: level 16
        // gives -288, level 52 gives 0.
        cents  = (int16_t)(8 * level - 416);
    }
    qsndSrcSetVolume(source, volume);
    qsndSrcSetPitch(source, cents);
}

// Cannot clash with a real number, as the voices built from the event word stay below 268.
constexpr uint32_t kKeepVoice = 0xFFFFFFFF;

// A refused voice keeps the one the loop had: a source must not lose its voice.
void loopVoiceLevel(uint16_t source, uint32_t voice, int32_t level)
{
    if (source == kqsndSrcNone)
        return;
    if (voice != kKeepVoice)
        if (const QsdVoice* v = voiceOf(gVslGameSfxFile, voice))
            qsndSrcSetVoice(source, v);
    loopLevel(source, level);
}

// The word packs the rider in bits 28 to 31, the B voice in bits 16 to 23, a kind in bits 8 to 15
// and the A voice in bits 0 to 7. For example 0x10020203 is rider 1, B voice 2 + 9 = 11, kind 2, A
// voice 3 + 12 = 15.
void eventRiderLoops(const QVec3* at, uint32_t word, int32_t levelA, int32_t levelB)
{
    uint32_t rider = word >> 28;
    if (rider > 1) {
        vslLog("sound: rider loop for rider %u out of range\n", rider);
        return;
    }
    uint32_t kind = (word >> 8) & 0xFF;
    uint16_t a = gVslLoopSourcesA[rider], b = gVslLoopSourcesB[rider];
    // For kind 1, any bit set in 24 to 27 overrides the low byte with voice 11. Kinds other than 1
    // and 2 change only the level of the A loop.
    loopVoiceLevel(a, kind == 1 ? ((word & 0x0F000000) ? 11 : (word & 0xFF)) : kind == 2 ? (word & 0xFF) + 12 : kKeepVoice,
                   levelA);
    loopVoiceLevel(b, ((word >> 16) & 0xFF) + 9, levelB);
    if (a != kqsndSrcNone)
        qsndSrcSetPosition(a, at);
    if (b != kqsndSrcNone)
        qsndSrcSetPosition(b, at);
}

// Switches level 4's effect and sequence balance when x crosses zero. The switch happens once per
// crossing, but on the positive side track 0's volume is worked out again at every call. A null
// position is fatal on every level, because it is tested first.
void eventAmbientSide(const QVec3* at)
{
    if (!at)
        fatal("NULL pointer passed as positional SFX argument");
    if (gVslLevelIndex != 4)
        return;
    uint8_t eff = effects();
    if (at->x > 0.0f) {
        if (gVslAmbientSide == 1) {
            sendEffect(2, 70);
            gVslAmbientSide = 0;
            setSeqVolumes(eff);
        }
        // Loudest at y = -2000 and falling with distance: 1000 units away gives 127 - 42 = 85, and
        // from about 1819 units it is held at 50.
        int32_t v = 127 - (int32_t)(std::fabs(at->y + 2000.0f) * 0.0423333f);
        if (v < 50)
            v = 50;
        // Has to follow setSeqVolumes, which would otherwise put track 0 back to the full effects
        // volume.
        setSeqVolume(0, (uint8_t)(v * eff / 128));
    } else if (gVslAmbientSide == 0) {
        sendEffect(2, 1);
        gVslAmbientSide = 1;
        setSeqVolumes(eff);
    }
}

// Command 0 creates a loop and returns its handle, 1 destroys it, 2 updates its volume and
// position, and 3 plays a one-shot. The index is a sound type from 0 to 3 for commands 0 and 3,
// but the returned handle for 1 and 2.
int eventProp(int type, const QVec3* at, int32_t command, int32_t index, int32_t scale)
{
    if (!at)
        fatal("NULL pointer passed as positional SFX argument");
    // In the level bank the one-shots come first and the loops four voices later, and type 4003
    // adds 8 to both. Index 2 is thus one-shot 2 and loop 6 for type 4002, 10 and 14 for 4003.
    uint32_t number = (uint32_t)index + (type == 4003 ? 8 : 0);
    uint8_t  volume = (uint8_t)(scale * effects() / 128);
    uint16_t source = (uint16_t)index;
    switch (command) {
    case 0: {
        if ((uint32_t)index > 3)
            fatal("prop/level sound type out of range");
        // A refused voice returns kqsndSrcNone, which commands 1 and 2 accept and ignore.
        return createSource(voiceOf(gVslLevelSfxFile, number + 4), at, volume);
    }
    case 1:
        if (source != kqsndSrcNone)
            qsndSrcDestroy(source);
        return 0;
    case 2:
        if (source != kqsndSrcNone) {
            qsndSrcSetVolume(source, volume);
            qsndSrcSetPosition(source, at);
        }
        return 0;
    case 3:
        if ((uint32_t)index > 3)
            fatal("prop/level sound type out of range");
        // Passes the raw scale rather than the volume above, since playAt applies the effects
        // volume itself.
        playAt(gVslLevelSfxFile, number, at, scale, 32);
        return 0;
    default: return 0;
    }
}

// The first call takes a channel that is kept until leaveGame frees it. While it is held the voice
// argument has no effect, and each call only refreshes volume and pan and starts the channel
// again.
void gunLoop(const QVec3* at, uint32_t voice)
{
    if (gVslGunChannel == kWinchanNone) {
        const QsdVoice* v = voiceOf(gVslGunSfxFile, voice);
        if (!v)
            return;
        gVslGunChannel = ch().alloc(v, 33);
        if (gVslGunChannel == kWinchanNone)
            return;
    }
    uint8_t volume = 0;
    int8_t  pan    = 0;
    vslSoundMeasure(at, effects(), &volume, &pan);
    ch().setVolume(gVslGunChannel, volume);
    ch().setPan(gVslGunChannel, pan);
    ch().start(gVslGunChannel);
}

// An event's first argument is either a number or a pointer. Pointer cases must go through this
// and not the 32-bit copy in vslSoundPlayAt, which would cut off a 64-bit address.
const QVec3* pos(intptr_t a) { return reinterpret_cast<const QVec3*>(a); }
}  // namespace

// A null position means no place in the world: full volume, centred, and a return of 1. Otherwise
// the measured volume scales the given one, so 64 measured with 127 given yields 63.
int vslSoundMeasure(const QVec3* position, uint8_t volume, uint8_t* outVolume, int8_t* outPan)
{
    if (!position) {
        *outVolume = volume;
        *outPan    = 0;
        return 1;
    }
    uint8_t v = 0;
    int8_t  p = 0;
    int     r = qsndSrcMeasure(position, &v, &p);
    *outVolume = (uint8_t)(((uint32_t)v * volume) >> 7);
    *outPan    = p;
    return r;
}

int vslSoundPlayAt(int type, intptr_t a, int32_t b, int32_t c, int32_t e)
{
    if (gVslSoundState == -1)
        return 0;
    // Drawn before the filters, so every event received while open advances the generator once,
    // even if it is dropped. Moving this into the cases that use it would change the numbers later
    // callers get.
    uint32_t random = qmathRandom();
    if (gVslSoundState == 2 && gVslMusicMode == 2 && type >= 5000 && type <= 5999)
        return 0;
    // A paused game drops events 3001 to 4000, which include the rider loops; the others still get
    // through.
    if (gVslSoundState == 3 && type >= 3001 && type <= 4000)
        return 0;
    uint8_t eff  = effects();
    int32_t ia   = (int32_t)a;
    uint16_t sfx = gVslGameSfxFile;
    switch (type) {
    case 1000: eventState(ia, b, c, e); return 0;
    case 1001: eventMusicMode(ia); return 0;
    case 1002: return eventVolume(ia, b);
    case 1003: sendEffect((uint8_t)ia, (uint8_t)b); return 0;
    // The cast turns 0xFF into -1, so the sender sees -1 when no track is requested or current.
    case 1004: return (int8_t)(gVslNextTrack != 0xFF ? gVslNextTrack : gVslCurrentTrack);
    case 1005: {
        uint32_t n = trackCount();
        if (n == 0) {
            vslLog("sound: track %d requested with no music bank\n", ia);
            return 0;
        }
        // Too large or negative requests become the last track: with 10 tracks, both 12 and -1
        // give 9.
        uint32_t track = (uint32_t)ia >= n ? n - 1 : (uint32_t)ia;
        if (track != gVslCurrentTrack && gVslMusicMode <= 1)
            gVslNextTrack = (uint8_t)track;
        return 0;
    }
    case 2000: case 2001: case 2002: case 2004: case 2005: play(gVslSfxFile, (uint32_t)(type - 2000), eff, 0, 33); return 0;
    case 2003: play(gVslSfxFile, gVslSoundState == 1 ? 5 : 3, eff, 0, 33); return 0;
    case 2008: case 2009: return 0;
    case 3000:
        // An out-of-range voice is skipped here without the log line voiceOf would write.
        if (a == 0 && (uint32_t)b < winloadGetVoiceCount(gVslSfxFile))
            play(gVslSfxFile, (uint32_t)b, eff, 0, 32);
        return 0;
    case 3001: playAt(sfx, (b & 0xFF) + 21, pos(a), c, 32); return 0;
    case 3002: {
        uint32_t v;
        switch ((b >> 8) & 0xFF) {
        case 2: v = (b & 0xFF) + 49; break;
        case 3: v = 58; break;
        case 4: v = 60; break;
        case 5: v = 59; break;
        default: v = (b & 0xFF) + 40; break;
        }
        playAt(sfx, v, pos(a), c, 32);
        return 0;
    }
    case 3003: playAt(sfx, (b & 0xFF) + 31, pos(a), c, 32); return 0;
    case 3004: {
        // Voices come in groups of three by strength: group 2 with c = 40 has step 1 and plays 61
        // + 6 + 1 = 68.
        int32_t step = c / 32 > 2 ? 2 : c / 32;
        playAt(sfx, (uint32_t)(61 + 3 * ((b >> 8) & 0xFF) + step), pos(a), c, 32);
        return 0;
    }
    case 3005: playAt(sfx, (uint32_t)(b + 88), pos(a), 32 * c + 31, 32); return 0;
    // Picks one of four voices at random; c raises volume and pitch together, so c = 3 gives scale
    // 127 and 192 cents.
    case 3006: playAt(gVslRiderSfxFile, random & 3, pos(a), 16 * c + 79, 32, (int16_t)(64 * c)); return 0;
    case 3007: gunLoop(pos(a), (uint32_t)b); return 0;
    case 3008: playAt(gVslGunSfxFile, (uint32_t)(b + 4), pos(a), 128, 32); return 0;
    case 3009: playAt(gVslGunSfxFile, (uint32_t)(b + 10), pos(a), 128, 32); return 0;
    case 4000: eventRiderLoops(pos(a), (uint32_t)b, c, e); return 0;
    case 4001: eventAmbientSide(pos(a)); return 0;
    case 4002: case 4003: return eventProp(type, pos(a), b, c, e);
    case 5000:
        if (ia == 0)
            play(sfx, 93, eff, 0, 33);
        else if (ia >= 1 && ia <= 10)
            play(sfx, 92, eff, 0, 33);
        return 0;
    // Pitch climbs 33 cents per step up to 500: 15 gives 495, and 16 and above give 500.
    case 5001: play(sfx, 94, eff, 0, 33, (int16_t)(33 * ia < 500 ? 33 * ia : 500)); return 0;
    case 5002: return 0;
    case 5003: {
        // Chooses voices 16 to 19: b selects the upper or lower pair, and ia below 4 takes the
        // first of that pair.
        uint32_t v     = (b ? 17u : 19u) - (ia < 4 ? 1u : 0u);
        // The random part takes off 0 to 511 cents, so ia = 6 lands between -135 and 376.
        int16_t  cents = (int16_t)(196 + 30 * ia - (int32_t)(random & 511));
        play(gVslLevelSfxFile, v, (uint8_t)(((16 * ia + 31) & 0xFF) * eff / 128), 0, 32, cents);
        return 0;
    }
    case 5004: play(sfx, ia == 0 ? 96 : ia == 1 ? 95 : 97, eff, 0, 33); return 0;
    case 5005: play(sfx, (uint32_t)(97 + ia), eff, 0, 33); return 0;
    case 5006: play(sfx, (uint32_t)(100 + ia), eff, 0, 33); return 0;
    case 5007: case 5008: case 5009: case 5010: play(sfx, (uint32_t)(104 + type - 5007), eff, 0, 33); return 0;
    case 5011:
        play(sfx, 108, eff, 0, 32);
        play(sfx, 109, eff, 0, 32);
        return 0;
    case 6000: play(sfx, 111, eff, 0, 33); return 0;
    default: return 1;
    }
}

void vslSoundOpen()
{
    if (gVslSoundState != -1)
        fatal("sound already open");
    VslWinMainGlobals* globals = nullptr;
    qtwGetParameter(21, &globals, nullptr);
    WinchanInitParams p = { globals ? globals->window : nullptr, 0, 22050, 0, 0.0f };
    // The channel manager comes up before the sequence and source managers and the timer, whose
    // callback pumps it.
    if (winchanInit(&p) != 0)
        fatal("failure initializing channel manager");
    qsndSetTickRate(30);
    if (qsndSeqReset() != 0)
        fatal("failure initializing sequenced audio manager");
    if (qsndSrcInit(2500, 100) != 0)
        fatal("failure initializing 3-d sound source manager");
    load("SFXCOM.QSD", 1, &gVslSfxFile, "failure loading common SFX asset file");
    load("MUSIC.QSD", 0, &gVslMusicFile, "failure loading music asset file");
    load("SPEECH.QSD", 0, &gVslSpeechFile, "failure loading speech asset file");
    // The array has no initialiser, and leaveGame and forEachSeq treat anything but kqsndSeqNone
    // as a live handle.
    for (uint8_t& h : gVslSeqTracks)
        h = kqsndSeqNone;
    gVslSoundState = 0;
    TIMECAPS caps  = {};
    if (vslStandTimeGetDevCaps(&caps, sizeof caps) != 0)
        fatal("error getting timer device capabilities");
    // Asks for 1 ms, or the nearest period the device supports.
    UINT period = caps.wPeriodMin < 1 ? 1 : caps.wPeriodMin;
    if (period > caps.wPeriodMax)
        period = caps.wPeriodMax;
    // Kept because vslSoundClose has to end the same period that is begun here.
    gVslTimerPeriod = period;
    vslStandTimeBeginPeriod(period);
    gVslTimerId = vslStandTimeSetEvent(16, period, qoverPollTimer, 0, TIME_PERIODIC);
    if (gVslTimerId == 0)
        fatal("error creating timer event");
}

void vslSoundClose()
{
    if (gVslSoundState == -1)
        fatal("sound already closed");
    // Goes first, because the callback calls winchanPump and the channel manager is shut down
    // below.
    vslStandTimeKillEvent(gVslTimerId);
    vslStandTimeEndPeriod(gVslTimerPeriod);
    gVslTimerId = 0;
    // A close in the game would leave the stream module and the music stream
    // behind, and the next game after a reopen could not start them again.
    if (gVslGameSfxFile != kWinloadNone)
        leaveGame();
    for (uint8_t& h : gVslMenuChannels)
        h = kWinchanNone;
    winloadUnload(kWinloadAllFiles);
    // The unload above drops all the banks at once without touching these slots, so they are
    // cleared by hand.
    gVslSfxFile = gVslMenuSfxFile = gVslGameSfxFile = gVslGunSfxFile = kWinloadNone;
    gVslRiderSfxFile = gVslLevelSfxFile = gVslMusicFile = gVslSpeechFile = kWinloadNone;
    qsndSrcShutdown();
    qsndSeqStopAll();
    winchanShutdown();
    gVslSoundState = -1;
}

// Runs from the system's periodic timer rather than from the game loop. Calls that arrive less
// than 4 ms after the last pump are skipped; the unsigned difference stays right when the
// millisecond clock wraps.
void qoverPollTimer(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    uint32_t now = vslStandTimeGetTime();
    if (now - gVslLastPump >= 4) {
        winchanPump();
        // Reads the clock again so that the gap is counted from the end of the pump, however long
        // it took.
        gVslLastPump = vslStandTimeGetTime();
    }
}

void vslSoundUpdate()
{
    if (gVslTrackCooldown != 0)
        gVslTrackCooldown--;
    if (gVslSoundState == -1)
        return;
    if (gVslSoundState == 2 && gVslMusicMode >= 0 && gVslMusicMode <= 2 && gVslMusicStream) {
        uint8_t state = 0;
        winstrmGetState(gVslMusicStream, &state);
        uint32_t n = trackCount();
        // A request can cut off a track that is still playing, while without one the stream has to
        // stop first. Either way the cooldown must have run out.
        if ((state == kWinstrmStopped || gVslNextTrack != 0xFF) && gVslTrackCooldown == 0 && n > 0) {
            uint32_t track;
            if (gVslNextTrack != 0xFF)
                track = gVslNextTrack;
            else if (gVslCurrentTrack == 0xFF)
                track = kLevelTracks[gVslLevelIndex];
            else
                track = gVslCurrentTrack + 1u >= n ? 0 : gVslCurrentTrack + 1u;
            // Covers both a pending request and a kLevelTracks entry beyond the bank, for example
            // entry 9 in a bank of 8 tracks, which becomes 7.
            if (track >= n) {
                vslLog("sound: track %u out of range (music bank has %u)\n", track, n);
                track = n - 1;
            }
            gVslCurrentTrack = gVslNextTrack = (uint8_t)track;
            winstrmReplaceSource(gVslMusicStream, winloadGetSampleFile(gVslMusicFile, track), 0x40);
            // Same level as eventVolume sets, since 15/16 equals 120/128: a music volume of 127
            // gives 119.
            winstrmSetVolumePan(gVslMusicStream, (uint8_t)(gVslVolumes[1] * 15 / 16), 0);
            winstrmStart(gVslMusicStream);
            gVslCurrentTrack  = gVslNextTrack;
            gVslNextTrack     = 0xFF;
            // For the next 60 updates neither a new request nor a stopped stream starts another
            // track.
            gVslTrackCooldown = 60;
        }
    }
    // Sequences and sources advance in every open state, menu and pause included.
    qsndSeqUpdate();
    qsndSrcUpdate();
    if (gVslSoundState >= 2)  // the streams exist only while a game's sounds are loaded
        winstrmUpdateFades();
}

void vslSoundUpdateStreams()
{
    // the stream module is not started in the idle and menu states
    if (gVslSoundState >= 2)
        winstrmUpdate();
}

uint32_t vslSoundSetTickRate(uint32_t rate) { return qsndSetTickRate(rate); }
int      vslSoundProbeDevice(HWND window) { return winchanProbeDevice(window); }
int      vslSoundNop() { return qsndNop(); }
