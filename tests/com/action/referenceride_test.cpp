// A kept ride: its recording and its per-tick simulation hash lines live in
// tests/com/action/data/. Replaying the recording must give the kept lines,
// so any change to a constant or an order of the simulation shows here.
//
// A deliberate change of the simulation rewrites the reference from the ride's
// keys (commit it with the change, saying why):
//
//   VSL_REFERENCE_RIDE=rewrite scripts/test.sh -R ReferenceRide
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/vsllog.h"
#include "support/fastclock.h"
#include "support/gamefolder.h"
#include "support/processrun.h"
#include "support/recordedrunsuite.h"
#include "support/saveimage.h"
#include "support/seededplay.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {
const std::string kData      = sourceDir() + "/tests/com/action/data/";
const std::string kRecording = kData + "referenceride.vslr";
const std::string kHashes    = kData + "referenceride.hash";

// A career game on the ride level (the main menu's first entry, the three
// stages, right to the ride level, the intro and the goal list closed), then
// the ride line from frame 300: flights, a trick, the rail, the wall's stall,
// a bail and the respawn.
const std::string kKeys =
    "VSL_KEYS=f6:enter,f70:enter,f80:enter,f90:enter,f100:right,f126:enter,f200:enter,f260:enter," +
    seededRideLine(300);
constexpr int kFrames = 300 + 370;

bool rewriting()
{
    const char* v = getenv("VSL_REFERENCE_RIDE");
    return v && std::string(v) == "rewrite";
}

// The line number and text of the first line where b leaves a.
std::string differingLine(const std::string& a, const std::string& b)
{
    size_t at = 0, line = 1;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        line += a[at++] == '\n';
    const size_t from = b.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t start = from == std::string::npos ? 0 : from + 1;
    return "line " + std::to_string(line) + ": " + b.substr(start, b.find('\n', start) - start);
}

class ReferenceRide : public RecordedRunSuite {
protected:
    void SetUp() override
    {
        RecordedRunSuite::SetUp();
        if (HasFatalFailure())
            return;
        const std::string save = everyLevelOpen();
        ASSERT_EQ(save.size(), size_t(SaveImage::kSize));
        game.write("save/SAVE.DAT", save);
    }
    // One run of the ride; its hash lines, the log in `log`.
    std::string ride(const std::string& keys, const std::string& record, const std::string& replay, std::string* log)
    {
        const std::string out = bin.file("hash.txt");
        fs::remove(out);
        const ProcessRun r = runProgram(exe, game.path(),
                                        withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=" + std::to_string(kFrames),
                                                       "VSL_TIME_BASE=0x40000000", keys, record, replay,
                                                       "VSL_HF_GUARD", "VSL_SIM_HASH=" + out, "VSL_SIM_TRACE=1",
                                                       "VSL_GPU=null"}));
        EXPECT_EQ(r.code, 0) << r.output;
        *log = readFile(bin.file("OpenVastrel.log"));
        EXPECT_NE(log->find("simhash: per-tick simulation hash into " + out + "\n"), std::string::npos) << *log;
        return readFile(out);
    }
};
}  // namespace

TEST_F(ReferenceRide, TheKeptRecordingReplaysToTheKeptHashLines)
{
    std::string log;
    if (rewriting()) {
        const std::string rec    = bin.file("ride.vslr");
        const std::string hashes = ride(kKeys, "VSL_RECORD=" + rec, "VSL_REPLAY", &log);
        ASSERT_FALSE(hashes.empty()) << log;
        fs::create_directories(kData);
        fs::copy_file(rec, kRecording, fs::copy_options::overwrite_existing);
        std::FILE* f = std::fopen(kHashes.c_str(), "wb");
        ASSERT_NE(f, nullptr) << kHashes;
        std::fwrite(hashes.data(), 1, hashes.size(), f);
        std::fclose(f);
    }
    ASSERT_TRUE(fs::exists(kRecording) && fs::exists(kHashes))
        << "no reference ride; make one with VSL_REFERENCE_RIDE=rewrite";
    const std::string kept = readFile(kHashes);
    const std::string got  = ride("VSL_KEYS", "VSL_RECORD", "VSL_REPLAY=" + kRecording, &log);

    // what the replay claims to exercise happened: the recording drove a ride
    // through the air, a grind, a stall and a bail
    ASSERT_NE(log.find("replay: replaying " + kRecording), std::string::npos) << log;
    for (const char* seen : {" mode 1 state 1 ", " mode 2 state 4 ", " mode 3 state 6 ", " mode 6 state 2 "})
        EXPECT_NE(log.find(seen), std::string::npos) << seen << "\n" << log;
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(got.size(), kept.size());
    EXPECT_TRUE(got == kept) << "the simulation left the reference ride at " << differingLine(kept, got)
                             << "\n(a deliberate change: VSL_REFERENCE_RIDE=rewrite scripts/test.sh -R ReferenceRide)";
}
