/*
 * Checks the recording and replay of device input. With VSL_RECORD set, changes in what passes
 * through vslReplayDeviceState and vslReplayAcquire are written to a file; with VSL_REPLAY set,
 * the same calls have their results overwritten from one. The mode is kept for the whole process
 * until vslReplayReset, so a test that starts a second run resets first. Records are placed by
 * frame and by the order of reads within it, which makes the order of calls in a test part of its
 * input. ReplayWriter builds the bytes that recordings are compared with and replays are fed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "pacing/vslpacing.h"
#include "support/logcapture.h"
#include "support/replaywriter.h"
#include "support/tempdir.h"

namespace {
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// Both are negative as HRESULTs; the cast keeps the bit pattern, which is passed to ReplayWriter
// as uint32_t.
constexpr int32_t kInputLost   = (int32_t)0x8007001E;
constexpr int32_t kNotAcquired = (int32_t)0x8007000C;

uint32_t gFrame;
uint32_t frames() { return gFrame; }

// Each test plays in a game folder of its own, with a saved game in it.
class VslReplay : public ::testing::Test {
protected:
    // The reset comes first so that a mode decided in an earlier test is gone. The save is looked
    // up as save/SAVE.DAT relative to the working directory, hence the chdir.
    void SetUp() override
    {
        vslReplayReset();
        gFrame = 0;
        vslPacingSetFrameSource(frames);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        dir.write("save/SAVE.DAT", kSave);
    }
    void TearDown() override
    {
        vslReplayReset();
        vslPacingSetFrameSource(nullptr);
    }

    // One device read as the DirectInput stand-in makes it; returns what the game gets.
    static std::pair<int32_t, std::string> read(int device, int32_t result, std::string state)
    {
        // state is a copy that the call may overwrite in place. Its size goes along because
        // recording and replay both depend on the length.
        vslReplayDeviceState(device, &result, state.data(), (uint32_t)state.size());
        return {result, state};
    }

    // The length is given because of the zero byte inside: 5 + 1 + 4 = 10, the size the log lines
    // report.
    const std::string kSave = std::string("saved\0game", 10);
    CwdGuard          cwd;
    TempDir           dir;
};

// kind, vendor and product are filled in even when present is 0. The memset clears the rest, so no
// undefined byte can reach a recording.
PadInfo padInfo(uint32_t present, const char* name)
{
    PadInfo p;
    memset(&p, 0, sizeof p);
    p.present = present;
    p.kind    = 3;
    p.vendor  = 0x054C;
    p.product = 0x0CE6;
    snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

TEST_F(VslReplay, ModeIsDecidedOnceAndReplayWins)
{
    struct ModeCase {
        const char* replay;
        const char* record;
        int         mode;
    };
    // Mode 0 is off, 1 records and 2 replays. An empty variable counts as unset.
    const ModeCase cases[] = {
        {nullptr, nullptr, 0}, {"", "", 0}, {nullptr, "r.vslr", 1}, {"", "r.vslr", 1}, {"p.vslr", "r.vslr", 2},
        {"p.vslr", nullptr, 2},
    };
    for (const ModeCase& c : cases) {
        vslReplayReset();
        EnvVar replay("VSL_REPLAY", c.replay);
        EnvVar record("VSL_RECORD", c.record);
        EXPECT_EQ(vslReplayMode(), c.mode) << (c.replay ? c.replay : "-") << " " << (c.record ? c.record : "-");
        // Chosen so that a second look at the environment would give another mode: the variable is
        // unset in the replay cases and set in the others.
        EnvVar later("VSL_REPLAY", c.mode == 2 ? nullptr : "x.vslr");
        EXPECT_EQ(vslReplayMode(), c.mode);
    }
}

// Only changes are written, stamped with the frame and the read's place in
// it, with a marker whenever a frame that is a multiple of 30 begins.
TEST_F(VslReplay, RecordingWritesHeaderChangesAndMarkers)
{
    EnvVar  record("VSL_RECORD", dir.file("run.vslr").c_str());
    PadInfo pad = padInfo(1, "Test DualSense");
    {
        LogCapture log;
        vslReplayStart(&pad);
        EXPECT_EQ(log.text(), "replay: recording into " + dir.file("run.vslr") +
                                  " (pad Test DualSense, save 10 bytes)\n");
    }
    const std::string keysA = replayState(256, {{0x1E, 0x80}}), keysNone = replayState(256);
    const std::string joyB  = replayState(80, {{48, 0x80}}), joyNone = replayState(80);
    // A device's first read is written even with nothing pressed, since there is no earlier state
    // for it to equal.
    gFrame                  = 1;
    read(1, 0, keysNone);
    read(0, 0, joyNone);
    read(1, 0, keysA);  // index 2
    gFrame = 2;
    // The first two reads of frame 2 change nothing and write nothing, but they still use up
    // indexes 0 and 1, so joyB is written with index 2.
    read(1, 0, keysA);
    read(0, 0, joyNone);
    read(0, 0, joyB);  // index 1
    gFrame = 29;
    // The bytes equal the last ones; the different result alone makes this a change.
    read(0, kInputLost, joyB);
    read(1, 0, replayState(300));  // too long: not a read the recorder knows
    gFrame = 30;
    read(1, 0, keysA);
    gFrame = 31;
    read(1, 0, keysNone);
    gFrame = 60;
    // Same result and bytes as at frame 29, so this read yields just the frame's marker. It still
    // takes index 0, which leaves index 1 for the changed result after it.
    read(0, kInputLost, joyB);
    read(0, kNotAcquired, joyB);
    vslReplayClose();

    ReplayWriter want({1, 3, 0x054C, 0x0CE6, "Test DualSense"}, kSave);
    want.record(1, 0, 1, 0, keysNone)
        .record(1, 1, 0, 0, joyNone)
        .record(1, 2, 1, 0, keysA)
        .record(2, 2, 0, 0, joyB)
        .record(29, 0, 0, (uint32_t)kInputLost, joyB)
        .marker(30)
        .record(31, 0, 1, 0, keysNone)
        .marker(60)
        .record(60, 1, 0, (uint32_t)kNotAcquired, joyB);
    EXPECT_EQ(readFile(dir.file("run.vslr")), want.data());
}

TEST_F(VslReplay, RecordingWithoutAPadOrASave)
{
    ASSERT_EQ(chdir(dir.mkdir("empty").c_str()), 0);
    EnvVar     record("VSL_RECORD", dir.file("run.vslr").c_str());
    PadInfo    pad = padInfo(0, "");
    LogCapture log;
    vslReplayStart(&pad);
    vslReplayClose();
    EXPECT_EQ(log.text(), "replay: recording into " + dir.file("run.vslr") + " (pad none, save 0 bytes)\n");
    // An absent pad's kind, vendor and product are still written to the header.
    ReplayPad none;
    none.kind    = 3;
    none.vendor  = 0x054C;
    none.product = 0x0CE6;
    EXPECT_EQ(readFile(dir.file("run.vslr")), ReplayWriter(none).data());
}

TEST_F(VslReplay, RecordingThatCannotBeMadeOrWritten)
{
    {
        EnvVar     record("VSL_RECORD", dir.file("no/such/folder/run.vslr").c_str());
        PadInfo    pad = padInfo(0, "");
        LogCapture log;
        vslReplayStart(&pad);
        EXPECT_EQ(log.text(), "replay: cannot create " + dir.file("no/such/folder/run.vslr") + ", not recording\n");
        // Failing to create the file turns recording off altogether, unlike a failed write, after
        // which the mode stays 1.
        EXPECT_EQ(vslReplayMode(), 0);
    }
    vslReplayReset();
    // /dev/full can be opened but fails writes as a full disk would. The usual recording line is
    // not logged then, and the changed reads at frames 1 and 30 add no second error.
    EnvVar     record("VSL_RECORD", "/dev/full");
    PadInfo    pad = padInfo(0, "");
    LogCapture log;
    vslReplayStart(&pad);
    gFrame = 1;
    read(1, 0, replayState(256));
    gFrame = 30;
    read(1, 0, replayState(256, {{1, 0x80}}));
    EXPECT_EQ(log.text(), "replay: cannot write /dev/full\n");  // once; the recording stops
    EXPECT_EQ(vslReplayMode(), 1);
}

// Nothing is held back in a buffer: a run that dies keeps every record it wrote.
TEST_F(VslReplay, KilledRunKeepsEveryRecordWritten)
{
    const std::string path = dir.file("run.vslr");
    // SIGKILL runs no exit handlers and flushes no stdio buffers, so the parent finds just what
    // had already reached the file.
    pid_t             pid  = fork();
    if (pid == 0) {
        EnvVar  record("VSL_RECORD", path.c_str());
        PadInfo pad = padInfo(0, "");
        vslReplayStart(&pad);
        for (uint32_t f = 1; f <= 10; f++) {
            gFrame = f;
            // Another key in each frame makes each read a change and so a record. Ten frames stay
            // below the marker at 30, so the reader can expect record n to carry frame n and key
            // n.
            read(1, 0, replayState(256, {{f, 0x80}}));
        }
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    PadInfo              pad;
    // Room for 1 MiB; BadRecordingsEndTheRun shows a header that announces one byte more being
    // refused.
    std::vector<uint8_t> save(1 << 20);
    uint32_t             saveSize = 0;
    // Has to come before the record loop: the records follow the header and the save in the file.
    ASSERT_EQ(vslReplayReadHeader(f, &pad, save.data(), &saveSize), kVslReplayOk);
    EXPECT_EQ(saveSize, 10u);
    VslReplayRecord r;
    uint32_t        count = 0;
    while (vslReplayReadRecord(f, &r)) {
        count++;
        EXPECT_EQ(r.frame, count);
        EXPECT_EQ(r.bytes[count], 0x80);
    }
    fclose(f);
    EXPECT_EQ(count, 10u);
}

class VslReplayPlay : public VslReplay {
protected:
    // Between two plays in one test vslReplayReset is needed, or the earlier mode stays in force.
    // The 0x55 fill exposes a pad field that vslReplayStart leaves unset.
    void play(const std::string& bytes, PadInfo* pad)
    {
        path = dir.write("play.vslr", bytes);
        env.reset();  // the old one would restore its value over the new
        env = std::make_unique<EnvVar>("VSL_REPLAY", path.c_str());
        memset(pad, 0x55, sizeof *pad);
        vslReplayStart(pad);
    }
    std::string             path;
    std::unique_ptr<EnvVar> env;
};

TEST_F(VslReplayPlay, HeaderFillsThePadAndTheSaveIsCompared)
{
    PadInfo pad;
    {
        LogCapture log;
        // The name of 140 characters comes back cut to 127, with its terminator after them.
        play(ReplayWriter({1, 2, 0x054C, 0x05C4, std::string(140, 'n')}, kSave).data(), &pad);
        EXPECT_EQ(log.text(), "replay: replaying " + path + " (pad " + std::string(127, 'n') + ")\n");
    }
    EXPECT_EQ(pad.present, 1u);
    EXPECT_EQ(pad.kind, 2u);
    EXPECT_EQ(pad.vendor, 0x054C);
    EXPECT_EQ(pad.product, 0x05C4);
    EXPECT_EQ(std::string(pad.name), std::string(127, 'n'));

    vslReplayReset();
    LogCapture log;
    // A differing save brings a warning, and the replay still starts. For the absent pad, present
    // and name must be cleared over the 0x55 fill.
    play(ReplayWriter({}, "other").data(), &pad);
    EXPECT_EQ(log.text(), "replay: warning: save/SAVE.DAT differs from the recording's (10 vs 5 bytes); the run "
                          "may differ\nreplay: replaying " + path + " (pad none)\n");
    EXPECT_EQ(pad.present, 0u);
    EXPECT_EQ(pad.name[0], 0);
}

TEST_F(VslReplayPlay, BadRecordingsEndTheRun)
{
    const std::string good = ReplayWriter({}, kSave).data();
    std::string       bigSave = good;
    // Bytes 142 to 145 hold the save size, low byte first: 01 00 10 00 is 0x00100001, or
    // 1,048,577.
    bigSave[142] = 1, bigSave[143] = 0, bigSave[144] = 0x10, bigSave[145] = 0;  // 1 MiB + 1
    struct BadCase {
        std::string bytes;
        const char* message;
    };
    // The header takes 146 bytes. With 145 the file does not count as a recording; with 146 the
    // header is whole but the 10 save bytes are missing, so it is cut short, as is the file that
    // lacks just the last of them.
    const BadCase cases[] = {
        {"", "is not a version 2 recording"},
        {good.substr(0, 145), "is not a version 2 recording"},
        {good.substr(0, 20), "is not a version 2 recording"},
        {ReplayWriter({}, kSave, 1).data(), "is not a version 2 recording"},
        {ReplayWriter({}, kSave, 2, "VSLX").data(), "is not a version 2 recording"},
        {bigSave, "is not a version 2 recording"},
        {good.substr(0, good.size() - 1), "is cut short"},
        {good.substr(0, 146), "is cut short"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        PadInfo pad;
        EXPECT_EXIT(play(c.bytes, &pad), ExitedWithCode(1), HasSubstr("replay: " + dir.file("play.vslr") + " " + c.message + "\n"));
    }
    // The plays above ran in child processes, so no mode has been decided in this one and the new
    // variable counts. A missing file gets the same message as a bad header.
    EnvVar missing("VSL_REPLAY", dir.file("missing.vslr").c_str());
    PadInfo pad;
    EXPECT_EXIT(vslReplayStart(&pad), ExitedWithCode(1),
                HasSubstr("replay: " + dir.file("missing.vslr") + " is not a version 2 recording\n"));
}

// Recorded states replace the live ones read for read, from the read whose frame
// and index they carry; a state of another length leaves the read alone.
TEST_F(VslReplayPlay, StatesComeBackReadForRead)
{
    const std::string keysA = replayState(256, {{0x1E, 0x80}}), keysB = replayState(256, {{0x30, 0x80}});
    const std::string joyX  = replayState(80, {{0, 0x7F}}), live256 = replayState(256, {{0x10, 0x80}});
    const std::string live80 = replayState(80, {{50, 0x80}});
    ReplayWriter      w({}, kSave);
    // The arguments are frame, index, device, result and state; device 1 is the keyboard and 0 the
    // joystick.
    w.record(1, 0, 1, 0, keysA)
        .record(1, 1, 0, (uint32_t)kInputLost, joyX)
        .record(2, 2, 1, 0, keysB)
        .marker(30)
        .record(31, 0, 0, 0, keysA)  // a keyboard state offered as the joystick's
        .record(40, 0, 7, 0, keysA);  // not a device: the recording ends here
    PadInfo pad;
    play(w.data(), &pad);
    LogCapture log;

    struct Read {
        uint32_t    frame;
        int         device;
        int32_t     wantResult;
        std::string want;
    };
    // The live reads carry kNotAcquired, which no record here has, so a live result cannot pass
    // for a recorded one. In frame 2 the keyboard is read at indexes 0 and 2; keysB was recorded
    // at index 2, so the earlier read still gets keysA.
    const std::vector<Read> reads = {
        {0, 1, kNotAcquired, live256},  // nothing recorded yet: the live read stands
        {1, 1, 0, keysA},
        {1, 0, kInputLost, joyX},
        {2, 1, 0, keysA},
        {2, 0, kInputLost, joyX},
        {2, 1, 0, keysB},  // the third read of frame 2
        {3, 1, 0, keysB},
        {31, 0, kNotAcquired, live80},  // its recorded state has another length: the live read stands
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(testing::Message() << "frame " << r.frame << " device " << r.device);
        gFrame = r.frame;
        auto got = read(r.device, kNotAcquired, r.device ? live256 : live80);
        EXPECT_EQ(got.first, r.wantResult);
        EXPECT_EQ(got.second, r.want);
    }
    // The four are the records at frames 1, 1, 2 and 31: the marker is not counted, while the
    // state of the wrong length is. The end is reported at frame 31, not 40, because the record
    // that follows is already found unusable there.
    EXPECT_EQ(log.text(), "replay: end of the recording at frame 31 (4 changes replayed)\n");
}

// The joystick's Acquire answers are records of their own, placed before the
// read after them: the replay gives the recorded answer from its frame on,
// and the live one before any; in a recording without them, a lost read
// stands for a lost pad until the next read.
TEST_F(VslReplayPlay, AcquireAnswersComeBackFromTheirFrameOn)
{
    // Serves as the live Acquire answer. No recorded step has this value, so seeing it means the
    // replay left the answer alone.
    constexpr int32_t kNoEffect = 1;
    const std::string joy       = replayState(80, {{0, 0x7F}});
    // the engine's pad: read, lost, taken again every frame until it is back
    struct Step {
        uint32_t frame;
        bool     acquire;
        int32_t  result;
    };
    const Step run[] = {{1, false, 0},          {2, false, kInputLost}, {2, true, kInputLost}, {3, true, kInputLost},
                        {4, true, kInputLost},  {5, true, 0},           {5, false, 0},         {6, false, 0}};
    {
        EnvVar record("VSL_RECORD", dir.file("acq.vslr").c_str());
        vslReplayReset();
        PadInfo info = padInfo(1, "pad");
        vslReplayStart(&info);
        for (const Step& st : run) {
            gFrame     = st.frame;
            int32_t hr = st.result;
            if (st.acquire)
                vslReplayAcquire(&hr);
            else
                hr = read(0, st.result, st.result ? replayState(80) : joy).first;
            EXPECT_EQ(hr, st.result) << "recording changes nothing";
        }
        vslReplayClose();
    }
    const std::string bytes = readFile(dir.file("acq.vslr"));
    ReplayWriter      want(ReplayPad{1, 3, 0x054C, 0x0CE6, "pad"}, kSave);
    // Device 3 is the Acquire. Its answers in frames 3 and 4 repeat the one in frame 2, so the
    // next one written is the 0 in frame 5. That record and the read after it share index 0,
    // because an Acquire takes up no index.
    want.record(1, 0, 0, 0, joy)
        .record(2, 0, 0, (uint32_t)kInputLost, replayState(80))
        .record(2, 1, 3, (uint32_t)kInputLost, "")  // no read of its own: the index of the read after it
        .record(5, 0, 3, 0, "")
        .record(5, 0, 0, 0, joy);
    EXPECT_EQ(bytes, want.data());

    vslReplayReset();
    PadInfo pad;
    play(bytes, &pad);
    int32_t live = kNoEffect;
    gFrame       = 1;
    vslReplayAcquire(&live);
    EXPECT_EQ(live, kNoEffect) << "no Acquire recorded yet: the live answer stands";
    // The same calls again, now with live results that differ from the recorded ones. In frames 3
    // and 4 the answer recorded in frame 2 has to last.
    for (const Step& st : run) {
        SCOPED_TRACE(testing::Message() << "frame " << st.frame << (st.acquire ? " acquire" : " read"));
        gFrame     = st.frame;
        int32_t hr = kNoEffect;
        if (st.acquire)
            vslReplayAcquire(&hr);
        else
            hr = read(0, kNotAcquired, replayState(80)).first;
        EXPECT_EQ(hr, st.result);
    }
    // a recording without Acquire records: the pad was lost where a read was
    vslReplayReset();
    play(ReplayWriter({}, kSave)
             .record(1, 0, 0, 0, joy)
             .record(2, 0, 0, (uint32_t)kInputLost, replayState(80))
             .record(4, 0, 0, 0, joy)
             .data(),
         &pad);
    // The lost read of frame 2 makes Acquire fail in frames 2 and 3. In frame 4 the good read at
    // index 0 is already due when Acquire is called ahead of it, so the live answer is back.
    const Step old[] = {{1, false, 0}, {1, true, kNoEffect}, {2, false, kInputLost}, {2, true, kInputLost},
                        {3, true, kInputLost}, {4, true, kNoEffect}, {4, false, 0}};
    for (const Step& st : old) {
        SCOPED_TRACE(testing::Message() << "without Acquire records: frame " << st.frame
                                        << (st.acquire ? " acquire" : " read"));
        gFrame     = st.frame;
        int32_t hr = kNoEffect;
        if (st.acquire)
            vslReplayAcquire(&hr);
        else
            hr = read(0, kNotAcquired, replayState(80)).first;
        EXPECT_EQ(hr, st.result);
    }
    // an Acquire record carries no state
    vslReplayReset();
    // The stray byte ends the recording at its first record, so the valid keyboard record behind
    // it is not played.
    play(ReplayWriter({}, kSave).record(1, 0, 3, 0, "x").record(1, 0, 1, 0, replayState(256)).data(), &pad);
    LogCapture log;
    gFrame = 1;
    read(1, 0, replayState(256));
    EXPECT_TRUE(log.has("(0 changes replayed)")) << log.text();
}

TEST_F(VslReplayPlay, RunOutRecordingEndsWithZeroSixtyFramesLater)
{
    ReplayWriter w({}, kSave);
    w.record(5, 0, 1, 0, replayState(256, {{2, 0x80}}));
    std::string cut = w.data() + ReplayWriter({}, "").data().substr(0, 9);  // a record cut inside its head
    PadInfo     pad;
    play(cut, &pad);
    LogCapture log;
    gFrame = 5;
    read(1, 0, replayState(256));
    EXPECT_EQ(log.text(), "replay: end of the recording at frame 5 (1 changes replayed)\n");
    // The last recorded state is still given after the end, up to and including frame 5 + 60 = 65.
    // The first read past that exits with 0, where a bad recording exits with 1.
    gFrame = 65;
    EXPECT_EQ(read(1, 0, replayState(256)).second, replayState(256, {{2, 0x80}}));
    gFrame = 66;
    EXPECT_EXIT(read(1, 0, replayState(256)), ExitedWithCode(0), HasSubstr("replay: done\n"));
}

TEST_F(VslReplayPlay, RecordingWithNoRecordsEndsAtTheFirstRead)
{
    PadInfo pad;
    play(ReplayWriter({}, kSave).data(), &pad);
    // Capturing starts after play(), so the end message must come from the first read and not from
    // vslReplayStart.
    LogCapture log;
    gFrame = 0;
    read(0, 0, replayState(80));
    EXPECT_EQ(log.text(), "replay: end of the recording at frame 0 (0 changes replayed)\n");
    gFrame = 60;
    read(0, 0, replayState(80));
    // Frame 60 was still within the sixty, and 61 is the first past it. The assignment happens in
    // the child process, so gFrame stays 60 in this one.
    EXPECT_EXIT(
        {
            gFrame = 61;
            read(0, 0, replayState(80));
        },
        ExitedWithCode(0), HasSubstr("replay: done\n"));
}
}  // namespace
