#include "support/gamesound.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "support/adpcmenc.h"
#include "support/qsdwriter.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

// A tone of the given length at 22,050 Hz, fading out unless it loops (a
// loop holds whole periods of its lowest partial, so it repeats without a click).
std::vector<int16_t> tone(double hz, int samples, bool loop, double noise = 0.0)
{
    std::vector<int16_t> out(static_cast<size_t>(samples));
    uint32_t             seed = uint32_t(hz * 1000);
    for (int i = 0; i < samples; i++) {
        seed              = seed * 1664525u + 1013904223u;
        const double t    = double(i) / 22050.0;
        const double fade = loop ? 1.0 : 1.0 - double(i) / samples;
        const double v    = std::sin(2 * kPi * hz * t) * (1 - noise) + noise * (int32_t(seed >> 16 & 0xFFFF) - 32768) / 32768.0;
        out[size_t(i)]    = int16_t(std::lround(v * fade * 9000));
    }
    return out;
}

QsdTestSample sampleOf(const std::vector<int16_t>& pcm, bool loop)
{
    QsdTestSample s;
    s.flags = loop ? 1 : 0;
    s.data  = pcm16(pcm);
    return s;
}

// A bank of `voices` voices over a few samples: voices for which `loops`
// says so play a looping hum, the others short blips at pitches that step up
// voice by voice.
QsdTestBank effectsBank(int voices, bool (*loops)(int voice), double base)
{
    QsdTestBank b;
    // 220.5 Hz: exactly 100 samples a period, so 2,000 samples loop cleanly
    b.samples.push_back(sampleOf(tone(220.5, 2000, true, 0.3), true));
    b.samples.push_back(sampleOf(tone(base, 1800, false), false));
    b.samples.push_back(sampleOf(tone(base * 1.5, 1200, false, 0.6), false));
    for (int i = 0; i < voices; i++) {
        QsdTestVoice v{uint16_t(loops(i) ? 0 : 1 + i % 2)};
        v.pitch = uint16_t(4096 + 64 * (i % 16));
        if (loops(i))
            v.volume = 96;
        b.voices.push_back(v);
    }
    return b;
}

// A looping bed: a few notes of the default voice, then back to the start
// (by a plain jump, or by its extended form).
QsdTestTrack ambienceTrack(uint8_t voice, uint8_t firstNote, bool extendedJump = false)
{
    QsdTestTrack t;
    t.voice  = voice;
    t.volume = 100;
    // event 0x04: a one-byte wait and a one-byte duration, then note and
    // velocity; 0x13: a one-byte wait, then controller and value (every
    // controller the sequencer takes, each leaving the bed as it was: the
    // expression and pan, two that do nothing, the default voice again, no
    // keymap, one past the last); 0x0C: a note at the last velocity
    t.events = {0x04, 0,  200, firstNote, 90,  0x13, 20, 0, 127, 0x13, 0, 1, 0, 0x13, 0, 2, 0, 0x13, 0, 3, 0,
                0x13, 0,  4,   voice,     0x13, 0,   5,  0xFF, 0x13, 0,  9, 0, 0x0C, 230, 200, uint8_t(firstNote + 4),
                0x04, 250, 200, uint8_t(firstNote + 7), 80};
    // jump to the start after 250 ms; extended: kind 0x30, no flags, the offset
    const std::vector<uint8_t> jump = extendedJump ? std::vector<uint8_t>{0xFB, 250, 0x30, 0x00, 0, 0, 0, 0}
                                                   : std::vector<uint8_t>{0x33, 250, 0, 0, 0, 0};
    t.events.insert(t.events.end(), jump.begin(), jump.end());
    return t;
}

// The level's opening phrase, played once: its notes go through keymap 0
// (none of them has a default voice), in every timing form and as extended
// events, with markers on the way; its last event ends the track.
QsdTestTrack fanfareTrack()
{
    QsdTestTrack t;
    t.keymap = 0;
    t.volume = 90;
    auto le  = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
    std::vector<uint8_t>& e = t.events;
    auto add = [&](std::initializer_list<std::vector<uint8_t>> parts) {
        for (const auto& part : parts)
            e.insert(e.end(), part.begin(), part.end());
    };
    add({{0x02}, le(300), {48, 100}});           // no wait, a 4-byte duration
    add({{0x0E}, le(150), {50}});                // a 4-byte wait, no duration, the last velocity
    add({{0x0F}, le(150), le(250), {52}});       // both 4 bytes
    add({{0x09, 200, 40}});                      // below the keymap: silent
    add({{0x0C, 100, 200, 49}});                 // a key without a voice: silent
    add({{0x23, 50}});                           // a kind that only takes time
    add({{0x05, 100}, le(400), {51, 110}});      // a 1-byte wait, a 4-byte duration
    add({{0x18, 0, 0}});                         // a marker: an end that does not stop
    add({{0xFB, 20, 0x10, 0x00}});               // extended: controller 3 (the event's low bits), nothing
    add({{0xF8, 0x18, 0xA0, 0, 0, 0, 0, 0, 0}}); // extended marker, six bytes passed over
    // extended controller 0 (the expression) whose value byte, 123, is the
    // next event's: a kind that only takes time
    add({{0xF8, 0x10, 0x0A, 0, 0, 0, 0, 0, 0, 0x7B, 30}});
    // extended controller whose number byte starts the next event: number 19
    // (nothing), then the pan back to the centre
    add({{0xF8, 0x10, 0x02, 0, 0, 0, 0x13, 10, 1, 0}});
    add({{0x13, 0, 4, 0xFF}, {0x13, 0, 5, 0}});  // no default voice, keymap 0 again
    // extended note 53 at velocity 99, the velocity byte the next event's;
    // it outlasts note 51, so it goes in after it
    add({{0xFD, 50}, le(600), {0x00, 0x0A, 0, 0, 0, 53, 0, 0, 0x63, 10}});
    add({{0xF9, 0, 0x18, 0x00}});                // extended end 1 (the low bits): the track stops
    return t;
}

QsdTestKeymap fanfareKeys()
{
    QsdTestKeymap k;
    k.first = 48;
    k.keys  = {{3, 0}, {0xFF, 0}, {1, 2}, {2, -3}, {3, 5}, {1, 0}};
    return k;
}

// An ADPCM phrase at 44,100 Hz: a short rising melody, its notes given in semitones.
std::vector<uint8_t> phrase(const std::vector<int>& notes, int samplesPerNote)
{
    std::vector<int16_t> pcm;
    for (int n : notes) {
        const double hz = 220.0 * std::pow(2.0, n / 12.0);
        for (int i = 0; i < samplesPerNote; i++) {
            const double t = double(i) / 44100.0, fade = 1.0 - 0.7 * i / samplesPerNote;
            pcm.push_back(int16_t(std::lround(std::sin(2 * kPi * hz * t) * fade * 8000)));
        }
    }
    return imaEncode(pcm);
}

bool none(int) { return false; }
bool all(int) { return true; }
bool riderLoops(int voice) { return voice <= 20; }     // loops A from 0 and 12, B from 9
bool gunLoops(int voice) { return voice < 4; }
bool propLoops(int voice) { return (voice & 4) != 0 && voice < 16; }  // the props' loops, 4-7 and 12-15

std::string image(const QsdTestBank& b)
{
    const std::vector<uint8_t> bytes = qsdWrite(b);
    return std::string(bytes.begin(), bytes.end());
}

std::string number(const char* stem, int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%02d.QSD", stem, n);
    return name;
}
}  // namespace

std::vector<std::pair<std::string, std::string>> gameSoundBanks()
{
    std::vector<std::pair<std::string, std::string>> out;
    // common: the menu and HUD one-shots 0-5
    out.push_back({"SFXCOM.QSD", image(effectsBank(6, none, 660.0))});
    // the menus' two looping beds, the sets alternating on every menu entry
    for (int set = 0; set < 2; set++)
        out.push_back({number("SFXMEN", set), image(effectsBank(2, all, 440.0))});
    // the game's: rider loops A and B (voices 0-20) and the one-shots up to
    // the pause sound 110 and the last HUD sound 111
    out.push_back({"SFXGAME.QSD", image(effectsBank(112, riderLoops, 523.0))});
    out.push_back({"SFXGAME2.QSD", image(effectsBank(16, gunLoops, 392.0))});
    // the levels': up to voice 19 (the props' sounds and loops, the landing
    // thumps 16-19) and two looping beds
    for (int level = 0; level <= 12; level++) {
        QsdTestBank b = effectsBank(20, propLoops, 300.0 + 20 * level);
        b.tracks  = {ambienceTrack(1, uint8_t(48 + level)), ambienceTrack(2, uint8_t(60 + level), true), fanfareTrack()};
        b.keymaps = {fanfareKeys()};
        out.push_back({number("SFXLEV", level), image(b)});
    }
    // the riders' voices 0-3, for the first player's rider of either slot
    for (int rider = 0; rider < 2; rider++)
        out.push_back({number("SFXCHR", rider), image(effectsBank(4, none, 180.0 + 40 * rider))});
    // the ten tracks the levels start and the audio options step through
    QsdTestBank music;
    for (int track = 0; track < 10; track++)
        music.files.push_back(phrase({track, track + 4, track + 7, track + 12, track + 7, track + 4}, 5512));
    out.push_back({"MUSIC.QSD", image(music)});
    QsdTestBank speech;
    for (int line = 0; line < 4; line++)
        speech.files.push_back(phrase({12 - line, 10 - line}, 4410));
    out.push_back({"SPEECH.QSD", image(speech)});
    return out;
}
