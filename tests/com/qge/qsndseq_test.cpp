#include "com/qge/qsndseq.h"

#include <bit>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Pc/qge/sound/winchan.h"
#include "com/qge/vsl/vslsound.h"
#include "sound/vsldsound.h"
#include "support/chanrecorder.h"
#include "support/gamesound.h"
#include "support/qsdwriter.h"

namespace {
using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// One event with its timing fields as small as they can be.
Bytes ev(uint8_t kind, uint32_t wait, uint32_t duration, const Bytes& params = {})
{
    int   ws = wait == 0 ? 0 : wait < 256 ? 1 : 4;
    int   ds = duration == 0 ? 0 : duration < 256 && ws != 4 ? 1 : 4;
    int   low = ws == 0 ? (ds == 0 ? 0 : ds == 1 ? 1 : 2) : ws == 1 ? (ds == 0 ? 3 : ds == 1 ? 4 : 5) : (ds == 0 ? 6 : 7);
    Bytes b = { (uint8_t)(kind | low) };
    for (int i = 0; i < ws; i++)
        b.push_back((uint8_t)(wait >> 8 * i));
    for (int i = 0; i < ds; i++)
        b.push_back((uint8_t)(duration >> 8 * i));
    b.insert(b.end(), params.begin(), params.end());
    return b;
}
Bytes note(uint32_t wait, uint32_t duration, uint8_t key, uint8_t velocity)
{
    return ev(0x00, wait, duration, { key, velocity });
}
Bytes jump(uint32_t wait, uint32_t offset)
{
    return ev(0x30, wait, 0, { (uint8_t)offset, (uint8_t)(offset >> 8), (uint8_t)(offset >> 16), (uint8_t)(offset >> 24) });
}
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A bank of four voices, two keymaps and the given tracks, registered whole;
// the sequencer talks to a recorder.
struct Seq {
    std::vector<uint8_t>         image;
    uint16_t                     slot = kWinloadNone;
    ChanRecorder                 rec;
    std::vector<WinloadTrackDef> defs;  // each ending with its own events

    explicit Seq(std::vector<QsdTestTrack> tracks)
    {
        if (gLive++ == 0) {
            vslSoundSetOfflineRate(22050);
            WinchanInitParams p = { (HWND)1, 0, 22050, 0, 0.0f };
            winchanInit(&p);
        }
        QsdTestBank b;
        b.voices  = { { 0 }, { 0 }, { 0 }, { 0 } };
        b.keymaps = { { 60, { { 1, -2 }, { 0xFF, 0 }, { 2, 12 } } }, { 40, { { 3, 5 } } } };
        b.tracks  = tracks;
        image     = qsdWrite(b);
        winloadRegister(image.data(), (uint32_t)image.size(), 1, &slot);
        for (uint32_t i = 0; i < tracks.size(); i++) {
            defs.push_back(*winloadGetTrackDef(slot, i));
            defs.back().eventBytes = 4 + (uint32_t)tracks[i].events.size();
        }
        rec.voiceBase = winloadGetVoice(slot, 0);
        chanRecorderInstall(&rec);
        qsndSetTickRate(30);
        qsndSeqReset();
    }
    // Unloading cuts the bank's voices on the mixer, which therefore runs (offline).
    ~Seq()
    {
        qsndSeqStopAll();
        chanRecorderInstall(nullptr);
        winloadUnload(slot);
        if (--gLive == 0)
            winchanShutdown();
    }
    static inline int gLive = 0;  // fixtures alive; the first opens the mixer, the last closes it
    const WinloadTrackDef* def(uint32_t i) { return &defs[i]; }
    // Runs ticks up to and including the given one.
    void runTo(int tick)
    {
        while (rec.tick < tick) {
            rec.tick++;
            qsndSeqUpdate();
        }
    }
};

QsdTestTrack track(Bytes events, uint8_t voice = 0, uint8_t keymap = 0xFF, uint8_t volume = 127, int8_t pan = 0)
{
    QsdTestTrack t;
    t.events = std::move(events);
    t.voice  = voice;
    t.keymap = keymap;
    t.volume = volume;
    t.pan    = pan;
    return t;
}

// The lines a note gives when it starts on the default voice.
Lines noteOn(int tick, int h, int voice, int cents, int volume, int pan)
{
    auto l = [&](const char* op, long v) { return std::to_string(tick) + " " + op + " " + std::to_string(h) + " " + std::to_string(v); };
    return { std::to_string(tick) + " alloc " + std::to_string(h) + " v" + std::to_string(voice) + " p255",
             l("pitch", cents), l("volume", volume), l("pan", pan), l("start", 0) };
}
Lines noteOff(int tick, int h)
{
    return { std::to_string(tick) + " stop " + std::to_string(h) + " 0", std::to_string(tick) + " free " + std::to_string(h) + " 0" };
}
Lines join(std::initializer_list<Lines> parts)
{
    Lines out;
    for (const Lines& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(QsndSeq, NotesFollowTheTickTimeline)
{
    // A 1 ms note lasts one tick and a 1000 ms note 29; an event 34 ms on waits
    // for the second tick; two notes ending together go in the order they came.
    Seq s({ track(cat({ note(0, 1, 60, 100), note(34, 1000, 62, 127), note(0, 1000, 55, 64), note(0, 0, 70, 1),
                        ev(0x08, 1000, 33, { 61 }) }),
                  0, 0xFF, 100, -30) });
    uint8_t h = qsndSeqCreate(s.def(0), 0);
    ASSERT_EQ(h, 0);
    EXPECT_TRUE(s.rec.take().empty());  // created stopped
    qsndSeqStart(h);
    s.runTo(40);
    // velocity 100 at track volume 100: (100 x 100 >> 7) x 127 >> 7 = 77
    Lines want = join({ noteOn(1, 0, 0, 0, 77, -30), noteOff(2, 0), noteOn(2, 0, 0, 200, 98, -30),
                        noteOn(2, 1, 0, -500, 49, -30), noteOn(2, 2, 0, 1000, 0, -30), noteOff(3, 2),
                        noteOff(31, 0), noteOff(31, 1),
                        // 1034 ms from the start: 1034 x 4096 > 31 x 136533, so tick 32, at the last velocity 1;
                        // the sequence then runs out of events and the track stops
                        noteOn(32, 0, 0, 100, 0, -30), noteOff(33, 0) });
    EXPECT_EQ(s.rec.take(), want);
    EXPECT_EQ(qsndSeqGetStatus(h), 1);
}

TEST(QsndSeq, EventsFireOnTheFirstTickWhoseTimeCoversThem)
{
    // tempo step 0x3E8000 / 30 = 136533: an event at 1000 ms falls on tick 31, not 30
    const struct {
        uint32_t waitMs;
        int      tick;
    } cases[] = { { 0, 1 }, { 33, 1 }, { 34, 2 }, { 66, 2 }, { 67, 3 }, { 999, 30 }, { 1000, 31 }, { 60000, 1801 } };
    for (const auto& c : cases) {
        Seq s({ track(cat({ ev(0x20, 0, 0), note(c.waitMs, 0, 60, 127) })) });
        qsndSeqStart(qsndSeqCreate(s.def(0), 0));
        s.runTo(c.tick - 1);
        EXPECT_TRUE(s.rec.take().empty()) << c.waitMs;
        s.runTo(c.tick);
        Lines got = s.rec.take();
        ASSERT_FALSE(got.empty()) << c.waitMs;
        EXPECT_EQ(got[0], std::to_string(c.tick) + " alloc 0 v0 p255") << c.waitMs;
    }
}

TEST(QsndSeq, DecodesPlainAndExtendedEvents)
{
    const struct {
        Bytes        bytes;
        QsndSeqEvent want;
        uint32_t     next;
    } cases[] = {
        { { 0x00, 60, 100 }, { 0x00, 0, 0, 60, 100, 0 }, 3 },
        { { 0x09, 7, 61 }, { 0x08, 0, 7, 61, 0, 0 }, 3 },
        { { 0x12, 1, 2, 3, 4, 0, 9 }, { 0x10, 0, 0x04030201, 0, 9, 0 }, 7 },
        { { 0x1B, 200, 1, 5 }, { 0x18, 200, 0, 1, 5, 0 }, 4 },
        { { 0x36, 0x10, 0x27, 0, 0, 8, 0, 0, 0 }, { 0x30, 10000, 0, 0, 0, 8 }, 9 },
        { { 0x27, 1, 0, 0, 0, 2, 0, 0, 0 }, { 0x20, 1, 2, 0, 0, 0 }, 9 },  // a kind without action
        { { 0x04 | 0x20, 5, 6 }, { 0x20, 5, 6, 0, 0, 0 }, 3 },
        // extended: no flags, the first parameter is the event byte's low bits
        { { 0xFB, 9, 0x10, 0x00 }, { 0x10, 9, 0, 3, 0, 0 }, 4 },
        // flags bit 1: parameter 5 after the kind, the next event there
        { { 0xF8, 0x00, 0x02, 0, 0, 0, 64 }, { 0x00, 0, 0, 64, 0, 0 }, 6 },
        // bits 1 and 3
        { { 0xF8, 0x10, 0x0A, 0, 0, 0, 1, 0, 0, 99 }, { 0x10, 0, 0, 1, 99, 0 }, 9 },
        // bit 3 alone, then bits 5 and 7 each three further
        { { 0xF9, 4, 0x18, 0x08, 0, 0, 0, 7 }, { 0x18, 0, 4, 1, 7, 0 }, 7 },
        { { 0xF8, 0x20, 0xA0 }, { 0x20, 0, 0, 0, 0, 0 }, 9 },
        // an extended jump takes its offset at the position
        { { 0xF8, 0x30, 0x00, 0x44, 0x33, 0x22, 0x11 }, { 0x30, 0, 0, 0, 0, 0x11223344 }, 3 },
        { { 0xF8, 0x31, 0x00 }, { 0x31, 0, 0, 0, 0, 0 }, 3 },  // kinds match exactly
    };
    for (const auto& c : cases) {
        Bytes           data = c.bytes;
        WinloadTrackDef d    = {};
        d.events             = data.data();
        d.eventBytes         = (uint32_t)data.size();
        if (c.next > d.eventBytes) {  // the event's position ends past its bytes
            data.resize(c.next);
            d.events     = data.data();
            d.eventBytes = c.next;
        }
        uint32_t     at = 0;
        QsndSeqEvent e;
        ASSERT_EQ(qsndSeqDecodeEvent(&d, &at, &e), 1) << (int)c.bytes[0];
        EXPECT_EQ(e.kind, c.want.kind) << (int)c.bytes[0];
        EXPECT_EQ(e.wait, c.want.wait) << (int)c.bytes[0];
        EXPECT_EQ(e.duration, c.want.duration) << (int)c.bytes[0];
        EXPECT_EQ(e.p1, c.want.p1) << (int)c.bytes[0];
        EXPECT_EQ(e.p2, c.want.p2) << (int)c.bytes[0];
        EXPECT_EQ(e.offset, c.want.offset) << (int)c.bytes[0];
        EXPECT_EQ(at, c.next) << (int)c.bytes[0];
        // Cut anywhere inside, the event is refused without a read past the cut.
        for (size_t n = 0; n < c.bytes.size(); n++) {
            std::vector<uint8_t> cut(c.bytes.begin(), c.bytes.begin() + (long)n);
            WinloadTrackDef      dc = {};
            dc.events               = cut.data();
            dc.eventBytes           = (uint32_t)n;
            uint32_t p              = 0;
            EXPECT_EQ(qsndSeqDecodeEvent(&dc, &p, &e), 0) << (int)c.bytes[0] << " cut at " << n;
        }
    }
}

TEST(QsndSeq, KeymapsAndControllersChooseVoicesVolumesAndPans)
{
    Seq s({ track(cat({ note(0, 1, 60, 127), note(0, 1, 61, 127), note(0, 1, 62, 127), note(0, 1, 63, 127),
                        note(0, 1, 59, 127), ev(0x10, 0, 0, { 5, 1 }), note(0, 1, 40, 127),
                        ev(0x10, 0, 0, { 4, 3 }), note(0, 1, 70, 127), ev(0x10, 0, 0, { 4, 0xFF }),
                        ev(0x10, 0, 0, { 5, 0xFF }), note(0, 1, 60, 127) }),
                  0xFF, 0) });
    qsndSeqStart(qsndSeqCreate(s.def(0), 0));
    s.runTo(1);
    // keymap 0 from note 60: voice 1 at -2 semitones, no voice, voice 2 at +12; 63 and 59 lie outside
    // keymap 1 from note 40: voice 3 at +5; then default voice 3 at (70 - 60) x 100
    Lines want = join({ noteOn(1, 0, 1, -200, 125, 0), noteOn(1, 1, 2, 1200, 125, 0), noteOn(1, 2, 3, 500, 125, 0),
                        noteOn(1, 3, 3, 1000, 125, 0) });
    EXPECT_EQ(s.rec.take(), want);

    // Expression and pan reach every sounding note with a channel.
    Seq c({ track(cat({ note(0, 2000, 60, 127), note(0, 2000, 62, 64), ev(0x10, 40, 0, { 0, 64 }),
                        ev(0x10, 0, 0, { 1, 0xC0 }), ev(0x10, 0, 0, { 2, 9 }), ev(0x10, 0, 0, { 9, 9 }) }),
                  0, 0xFF, 127, 5) });
    qsndSeqStart(qsndSeqCreate(c.def(0), 0));
    c.runTo(1);
    c.rec.take();
    c.runTo(2);
    Lines want2 = { "2 volume 0 63", "2 volume 1 31", "2 pan 0 -64", "2 pan 1 -64" };
    EXPECT_EQ(c.rec.take(), want2);

    // Bytes above 127 never make a channel volume above it.
    Seq o({ track(cat({ ev(0x10, 0, 0, { 0, 255 }), note(0, 1, 60, 255), note(0, 1, 60, 200) }), 0, 0xFF, 255) });
    qsndSeqStart(qsndSeqCreate(o.def(0), 0));
    o.runTo(1);
    Lines want3 = join({ noteOn(1, 0, 0, 0, 127, 0), noteOn(1, 1, 0, 0, 127, 0) });
    EXPECT_EQ(o.rec.take(), want3);
}

TEST(QsndSeq, EndEventsStopLoopOrDestroyAndCallBack)
{
    static std::vector<std::string> calls;
    calls.clear();
    auto cb = [](uintptr_t user, uint8_t p1, uint8_t p2) {
        calls.push_back(std::to_string(user) + " " + std::to_string(p1) + " " + std::to_string(p2));
    };
    Bytes events = cat({ note(0, 1, 60, 127), ev(0x18, 0, 0, { 7, 8 }), ev(0x18, 100, 0, { 1, 2 }) });
    Seq   s({ track(events), track(events) });

    uint8_t h = qsndSeqCreate(s.def(0), 0);
    qsndSeqSetEndCallback(h, cb, 42);
    qsndSeqStart(h);
    s.runTo(10);
    EXPECT_EQ(calls, (std::vector<std::string>{ "42 7 8", "42 1 2" }));
    EXPECT_EQ(qsndSeqGetStatus(h), 1);

    // With the loop flag it starts over: a note every 100 ms.
    calls.clear();
    uint8_t l = qsndSeqCreate(s.def(1), kqsndSeqFlagLoop);
    qsndSeqStart(l);
    s.rec.take();
    s.runTo(30);
    int notes = 0;
    for (const std::string& line : s.rec.take())
        notes += line.find("alloc") != std::string::npos;
    EXPECT_EQ(notes, 7);  // at 0, 100, ... 600 ms; 700 ms is 2867200 > 20 x 136533 ticks from tick 10
    EXPECT_EQ(qsndSeqGetStatus(l), 2);
    qsndSeqSetLoop(l, 0);
    s.runTo(40);
    EXPECT_EQ(qsndSeqGetStatus(l), 1);

    // Played once, the track is gone at its end: the cursor points at its handle again.
    qsndSeqDestroy(h);
    qsndSeqDestroy(l);
    EXPECT_EQ(qsndSeqPlayOnce(s.def(0), 127, 0), 0);
    s.runTo(50);
    EXPECT_EQ(qsndSeqCreate(s.def(0), 0), l);
}

TEST(QsndSeq, AJumpToTheStartLoopsForEverAtTheTimeOfItsOwnWait)
{
    // The jump's 10 ms count before the target's wait is loaded: notes at 0, 10, 20 ... ms.
    Seq s({ track(cat({ note(0, 1, 60, 127), jump(10, 0) })) });
    qsndSeqStart(qsndSeqCreate(s.def(0), 0));
    std::vector<int> perTick;
    for (int t = 1; t <= 300; t++) {
        s.runTo(t);
        int n = 0;
        for (const std::string& line : s.rec.take())
            n += line.find("alloc") != std::string::npos;
        perTick.push_back(n);
    }
    EXPECT_EQ(perTick[0], 4);  // 0, 10, 20, 30 ms
    EXPECT_EQ(perTick[1], 3);  // 40, 50, 60
    int total = 0;
    for (int n : perTick)
        total += n;
    EXPECT_EQ(total, 1000);  // every 10 ms up to 300 x 136533 / 4096 = 9999.97 ms
    EXPECT_EQ(qsndSeqGetStatus(0), 2);
}

TEST(QsndSeq, ALoopOfEventsWithoutWaitsYieldsTheTick)
{
    // A controller that does nothing and a jump back, forever at time 0; the
    // track next to it keeps its own timeline.
    Seq s({ track(cat({ ev(0x10, 0, 0, { 2, 0 }), jump(0, 0) })), track(cat({ note(40, 1, 60, 127) })),
            track(cat({ note(0, 1, 60, 127), jump(0, 0) })) });
    uint8_t spin = qsndSeqCreate(s.def(0), 0);
    qsndSeqStart(spin);
    qsndSeqStart(qsndSeqCreate(s.def(1), 0));
    s.runTo(3);
    EXPECT_EQ(s.rec.take(), join({ noteOn(2, 0, 0, 0, 125, 0), noteOff(3, 0) }));
    EXPECT_EQ(qsndSeqGetStatus(spin), 2);

    // Notes in such a loop fill the note table, one budget of events a tick.
    uint8_t notes = qsndSeqCreate(s.def(2), 0);
    s.rec.channels = 64;
    qsndSeqStart(notes);
    s.runTo(4);
    int allocs = 0, frees = 0;
    for (const std::string& line : s.rec.take()) {
        allocs += line.find("alloc") != std::string::npos;
        frees += line.find("free") != std::string::npos;
    }
    EXPECT_EQ(allocs, kqsndSeqMaxNotes);
    EXPECT_EQ(frees, 0);
    s.runTo(5);  // the 64 end; 64 more start
    allocs = frees = 0;
    for (const std::string& line : s.rec.take()) {
        allocs += line.find("alloc") != std::string::npos;
        frees += line.find("free") != std::string::npos;
    }
    EXPECT_EQ(allocs, kqsndSeqMaxNotes);
    EXPECT_EQ(frees, kqsndSeqMaxNotes);
}

TEST(QsndSeq, LongWaitsAndDurationsDoNotWrap)
{
    // 2^20 ms x 4096 is 2^32: in 32 bits the wait would be 0 and fire at once.
    // 2^26 ms x 122 wraps 32 bits too: 1998848 ticks, not 950272.
    Seq s({ track(cat({ note(1u << 20, 1u << 26, 60, 127) })) });
    qsndSeqStart(qsndSeqCreate(s.def(0), 0));
    s.runTo(31457);
    EXPECT_TRUE(s.rec.take().empty());
    s.runTo(31458);  // 31458 x 136533 >= 2^32
    EXPECT_EQ(s.rec.take(), noteOn(31458, 0, 0, 0, 125, 0));
    s.runTo(31458 + 1998847);
    EXPECT_TRUE(s.rec.take().empty());
    s.runTo(31458 + 1998848);
    EXPECT_EQ(s.rec.take(), noteOff(31458 + 1998848, 0));
}

TEST(QsndSeq, EventDataThatEndsInsideAnEventEndsTheTrack)
{
    // A jump past the data, and data cut inside a note's parameters.
    Seq s({ track(cat({ note(0, 1, 60, 127), jump(50, 1000000) })), track(cat({ note(0, 1, 60, 127), Bytes{ 0x04, 1 } })) });
    uint8_t a = qsndSeqCreate(s.def(0), 0);
    uint8_t b = qsndSeqCreate(s.def(1), kqsndSeqFlagDestroy);
    qsndSeqStart(a);
    qsndSeqStart(b);
    s.runTo(5);
    EXPECT_EQ(qsndSeqGetStatus(a), 1);
    EXPECT_EQ(qsndSeqCreate(s.def(0), 0), b);  // the other destroyed itself
}

TEST(QsndSeq, PauseStartStopAndMuteActOnTheSoundingNotes)
{
    Seq s({ track(cat({ note(0, 300, 60, 127), note(100, 300, 62, 127), ev(0x20, 5000, 0) })) });
    uint8_t h = qsndSeqCreate(s.def(0), 0);
    qsndSeqStart(h);
    s.runTo(1);
    s.rec.take();
    qsndSeqPause(h);
    EXPECT_EQ(s.rec.take(), Lines{ "1 stop 0 0" });  // release phase, the note kept
    EXPECT_EQ(qsndSeqGetStatus(h), 3);
    s.runTo(5);
    EXPECT_TRUE(s.rec.take().empty());  // no events while paused
    qsndSeqStart(h);
    EXPECT_EQ(s.rec.take(), Lines{ "5 start 0 0" });
    s.runTo(9);  // 300 ms = 8 ticks, released on tick 9; the second note comes at tick 8 (4 ticks late)
    EXPECT_EQ(s.rec.take(), join({ noteOn(8, 1, 0, 200, 125, 0), noteOff(9, 0) }));

    qsndSeqMute(h, 1);
    EXPECT_EQ(s.rec.take(), noteOff(9, 1));
    s.runTo(10);
    EXPECT_TRUE(s.rec.take().empty());
    qsndSeqMute(h, 0);  // the silent note gets a channel again
    EXPECT_EQ(s.rec.take(), noteOn(10, 0, 0, 200, 125, 0));
    qsndSeqSetVolume(h, 64, -9);
    EXPECT_EQ(s.rec.take(), (Lines{ "10 volume 0 62", "10 pan 0 -9" }));
    qsndSeqStop(h);
    EXPECT_EQ(s.rec.take(), noteOff(10, 0));
    EXPECT_EQ(qsndSeqGetStatus(h), 1);

    // A muted track's notes stay silent but keep their time.
    qsndSeqMute(h, 1);
    qsndSeqStart(h);
    s.runTo(11);
    EXPECT_TRUE(s.rec.take().empty());
    qsndSeqMute(h, 0);
    EXPECT_EQ(s.rec.take(), noteOn(11, 0, 0, 0, 62, -9));

    // Group mute silences notes started while the switch is on.
    qsndSeqStart(h);
    s.rec.take();
    qsndSeqSetGroupMute(h, 1);
    s.runTo(20);
    EXPECT_TRUE(s.rec.take().empty());
}

TEST(QsndSeq, ModesDeferAndThePendingBitKeepsATrackRunning)
{
    Seq     s({ track(cat({ note(0, 1000, 60, 127), ev(0x20, 5000, 0) })) });
    uint8_t h = qsndSeqCreate(s.def(0), 0);
    qsndSeqSetMode(h, 1);
    qsndSeqStart(h);
    s.runTo(1);
    s.rec.take();
    qsndSeqStop(h);  // mode 1 leaves the notes sounding
    EXPECT_TRUE(s.rec.take().empty());
    EXPECT_EQ(qsndSeqGetStatus(h), 1);
    qsndSeqStart(h);  // from stopped: the notes go, the events start over
    s.runTo(2);
    EXPECT_EQ(s.rec.take(), join({ noteOff(1, 0), noteOn(2, 0, 0, 0, 125, 0) }));
    qsndSeqSetMode(h, 2);
    qsndSeqStop(h);
    EXPECT_TRUE(s.rec.take().empty());
    EXPECT_EQ(qsndSeqGetStatus(h), 2);  // stopped, with a pending operation
    qsndSeqSetMode(h, 0);               // applied in mode 0
    EXPECT_EQ(s.rec.take(), noteOff(2, 0));
}

TEST(QsndSeq, TempoAndDurationFactorsKeepTheirPrecisions)
{
    // 0x3F80015C: 4096000 x f / 30 is 136538.7 in double (136539 in float); an
    // event at 136539 ms then fires on tick 4097, not 4096.
    // 0x3F855555: 30 x f x 4.096 is 128 in float (127 in double); a 64 ms note
    // then lasts two ticks.
    Seq s({ track(cat({ ev(0x20, 0, 0), note(136539, 1, 60, 127) })), track(cat({ note(0, 64, 60, 127) })) });
    uint8_t a = qsndSeqCreate(s.def(0), 0);
    uint8_t b = qsndSeqCreate(s.def(1), 0);
    qsndSeqSetTempo(a, std::bit_cast<float>(0x3F80015Cu));
    qsndSeqSetTempo(b, std::bit_cast<float>(0x3F855555u));
    qsndSeqStart(b);
    s.runTo(2);
    EXPECT_EQ(s.rec.take(), noteOn(1, 0, 0, 0, 125, 0));
    s.runTo(3);
    EXPECT_EQ(s.rec.take(), noteOff(3, 0));
    qsndSeqStart(a);
    s.runTo(3 + 4096);
    EXPECT_TRUE(s.rec.take().empty());
    s.runTo(3 + 4097);
    EXPECT_EQ(s.rec.take()[0], std::to_string(3 + 4097) + " alloc 0 v0 p255");
}

TEST(QsndSeq, FullTablesDropTracksAndNotes)
{
    Seq s({ track(cat({ note(0, 100, 60, 127), note(0, 100, 61, 127), note(0, 100, 62, 127) })) });
    for (int i = 0; i < kqsndSeqMaxTracks; i++)
        ASSERT_EQ(qsndSeqCreate(s.def(0), 0), i);
    EXPECT_EQ(qsndSeqCreate(s.def(0), 0), kqsndSeqNone);
    EXPECT_EQ(qsndSeqPlayOnce(s.def(0), 127, 0), kqsndSeqNone);
    qsndSeqDestroy(7);
    EXPECT_EQ(qsndSeqCreate(s.def(0), 0), 7);
    qsndSeqStopAll();

    // Two channels: the third note is dropped and its note event given back.
    s.rec.channels = 2;
    qsndSeqStart(qsndSeqCreate(s.def(0), 0));
    s.runTo(1);
    Lines want = join({ noteOn(1, 0, 0, 0, 125, 0), noteOn(1, 1, 0, 100, 125, 0), { "1 alloc none v0 p255" } });
    EXPECT_EQ(s.rec.take(), want);
}

struct AssertCase {
    const char* expression;
    void (*run)();
};

TEST(QsndSeq, HandleAssertionsEndTheProgram)
{
    const AssertCase cases[] = {
        { "hTrack < kqsndSeqMaxTracks", [] { qsndSeqStart(32); } },
        { "track", [] { qsndSeqStop(3); } },
        { "Track\\[hTrack\\]", [] { qsndSeqGetStatus(0); } },
        { "hTrack < kqsndSeqMaxTracks", [] { qsndSeqGetStatus(200); } },
    };
    for (const AssertCase& c : cases)
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(3), std::string("Assertion failed: ") + c.expression);
}

TEST(QsndSeq, NotesSoundOnTheChannelManager)
{
    vslSoundSetOfflineRate(22050);
    WinchanInitParams p = { (HWND)1, 0, 22050, 0, 0.0f };
    ASSERT_EQ(winchanInit(&p), 0);
    QsdTestBank b;
    b.voices  = { { 0, 4096, 127, 0, 0, 0, 127, 5 } };
    b.samples = { { 1, 22050, 0, pcm16(std::vector<int16_t>(256, 1000)) } };
    b.tracks  = { track(cat({ note(0, 100, 60, 127), note(0, 100, 72, 127), ev(0x18, 0, 0, { 1, 0 }) })) };
    auto     image = qsdWrite(b);
    uint16_t slot  = 0;
    winloadRegister(image.data(), (uint32_t)image.size(), 1, &slot);
    qsndSetTickRate(30);
    qsndSeqReset();
    qsndSeqStart(qsndSeqCreate(winloadGetTrackDef(slot, 0), 0));
    qsndSeqUpdate();
    EXPECT_EQ(winchanVoiceStatus(0), 2);
    EXPECT_EQ(winchanVoiceStatus(1), 2);
    EXPECT_EQ(winchanChannelOf(1)->step, 8192);  // an octave up
    for (int i = 0; i < 3; i++)
        qsndSeqUpdate();
    EXPECT_EQ(winchanVoiceStatus(0), 3);  // releasing, to be freed at its end
    std::vector<int16_t> out(2 * 22050);
    winchanMix(out.data(), (uint32_t)out.size() * 2);
    EXPECT_EQ(winchanVoiceStatus(0), 0);
    qsndSeqStopAll();
    winloadUnload(kWinloadAllFiles);
    winchanShutdown();
}
// A level's tracks as the game folder holds them: the beds loop, the opening
// phrase plays its keymap's notes in every event form and then stops.
TEST(QsndSeq, TheGameFoldersLevelTracksPlayTheirEveryEventForm)
{
    std::string image;
    for (const auto& [name, bank] : gameSoundBanks())
        if (name == "SFXLEV00.QSD")
            image = bank;
    ASSERT_FALSE(image.empty());
    Seq      s({});  // the mixer and the recorder
    uint16_t slot = kWinloadNone;
    ASSERT_EQ(winloadRegister(reinterpret_cast<uint8_t*>(image.data()), (uint32_t)image.size(), 1, &slot), 0);
    s.rec.voiceBase = winloadGetVoice(slot, 0);
    ASSERT_EQ(winloadGetTrackDefCount(slot), 3u);
    uint8_t h[3];
    for (uint32_t t = 0; t < 3; t++) {
        h[t] = qsndSeqCreate(winloadGetTrackDef(slot, t), 0);
        qsndSeqStart(h[t]);
    }
    s.runTo(120);
    // Each note as "tick voice cents volume"; the beds' notes are on voices
    // 1 and 2 at -1200 to -500 and 0 to 700 cents, the phrase's on its keys.
    Lines notes, volumes;
    int   bedStarts[2] = {};  // each bed's first note, once a round
    const Lines lines = s.rec.take();
    for (size_t i = 0; i + 2 < lines.size(); i++) {
        int  tick = 0, ch = 0, v = 0, cents = 0, vol = 0;
        char op[16];
        if (std::sscanf(lines[i].c_str(), "%d %15s %d v%d", &tick, op, &ch, &v) == 4 && std::string(op) == "alloc" &&
            std::sscanf(lines[i + 1].c_str(), "%*d pitch %*d %d", &cents) == 1 &&
            std::sscanf(lines[i + 2].c_str(), "%*d volume %*d %d", &vol) == 1) {
            const bool bed = (v == 1 && cents >= -1200 && cents <= -500) || (v == 2 && cents >= 0 && cents <= 700);
            bedStarts[0] += v == 1 && cents == -1200;
            bedStarts[1] += v == 2 && cents == 0;
            if (!bed)
                notes.push_back(std::to_string(tick) + " v" + std::to_string(v) + " " + std::to_string(cents) + " " +
                                std::to_string(vol));
        }
        if (lines[i].rfind("18 volume", 0) == 0)
            volumes.push_back(lines[i]);
    }
    // 48, 50 at the last velocity, 52; 40 (below the keys) and 49 (a key
    // without a voice) silent; 51 at velocity 110; the extended note 53 at 99
    // after the expression went to 123.
    EXPECT_EQ(notes, (Lines{ "1 v3 0 69", "5 v1 200 69", "10 v3 500 69", "17 v2 -300 76", "20 v1 0 66" }));
    EXPECT_EQ(volumes, (Lines{ "18 volume 2 73" }));  // the sounding note follows the expression
    // 750 ms a round (0 to 3750 ms in 4 s), by a plain jump and by an extended one
    EXPECT_EQ(bedStarts[0], 6);
    EXPECT_EQ(bedStarts[1], 6);
    EXPECT_EQ(qsndSeqGetStatus(h[0]), 2);
    EXPECT_EQ(qsndSeqGetStatus(h[1]), 2);
    EXPECT_EQ(qsndSeqGetStatus(h[2]), 1);  // its end event stopped it
    qsndSeqStopAll();
    winloadUnload(slot);
}

}  // namespace
