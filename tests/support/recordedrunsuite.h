#pragma once
// Whole-program runs from a save: the program copied for each test with an
// 800 x 600 settings file and the synthetic folder; a run is recorded, or its
// recording replayed, headless on the fast clock (programRecordedRun).
#include <gtest/gtest.h>

#include <string>

#include "support/gamefolder.h"
#include "support/processrun.h"
#include "support/saveimage.h"
#include "support/tempdir.h"

// The first line where two hash files differ, for a message.
inline std::string firstDifference(const std::string& a, const std::string& b)
{
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        at++;
    const size_t line = a.rfind('\n', at);
    return b.substr(line == std::string::npos || at == 0 ? 0 : line + 1, 24);
}

// A run's log, hash lines, rider lines and the save it left.
struct RecordedRun {
    std::string log, hash, rider, save;
};

class RecordedRunSuite : public ::testing::Test {
protected:
    void SetUp() override
    {
        exe = programCopy(bin.path());
        ASSERT_FALSE(exe.empty()) << "the program is not built";
        gameFolderWrite(game.path());
        ini = bin.write("settings.ini", "[video]\nfullscreen = 0\nwidth = 800\nheight = 600\ninterpolate = 0\n");
    }

    // The save of a first start made by the program's own options, every
    // level open to the first rider.
    std::string everyLevelOpen()
    {
        std::string       why;
        const std::string bytes = programEveryLevelSave(exe, game.path(), ini, &why);
        EXPECT_EQ(bytes.size(), size_t(SaveImage::kSize)) << why;
        return bytes;
    }

    // One run from the save given: the keys, recorded; or the recording replayed.
    virtual RecordedRun run(const std::string& save, const std::string& keys, int frames, bool replay)
    {
        game.write("save/SAVE.DAT", save);
        const std::string rec = recording(), out = bin.file(replay ? "replay.txt" : "play.txt");
        ProcessRun        r = programRecordedRun(exe, game.path(), ini, keys, frames, rec, out, replay);
        RecordedRun       p{readFile(bin.file("OpenVastrel.log")), readFile(out), readFile(out + ".rider"),
                      readFile(game.file("save/SAVE.DAT"))};
        EXPECT_EQ(r.code, 0) << r.output;
        return p;
    }

    // The keys' run, then its recording replayed: the same hash lines, the same save.
    RecordedRun played(const std::string& save, const std::string& keys, int frames)
    {
        RecordedRun       live   = run(save, keys, frames, false);
        const RecordedRun replay = run(save, keys, frames, true);
        EXPECT_FALSE(live.hash.empty());
        EXPECT_EQ(replay.hash, live.hash) << "first differing line: " << firstDifference(live.hash, replay.hash);
        EXPECT_EQ(replay.save, live.save);
        return live;
    }

    std::string recording() const { return bin.file("run.vslr"); }

    TempDir     bin, game;
    std::string exe, ini;
};
