#pragma once
// A test suite whose scripted rides share one seeded player: the program and
// the synthetic folder are set up once for the whole suite.
#include <gtest/gtest.h>

#include <string>

#include "support/seededplay.h"
#include "support/tempdir.h"

// A run's faults, a line each ("" for none).
inline std::string seededPlayFaults(const SeededPlayResult& r)
{
    std::string faults;
    for (const std::string& f : r.faults)
        faults += f + "\n";
    return faults;
}

class SeededRideSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        scratch_ = new TempDir;
        player_  = new SeededPlayer(scratch_->path(), sourceDir());
    }
    static void TearDownTestSuite()
    {
        delete player_;
        delete scratch_;
        player_  = nullptr;
        scratch_ = nullptr;
    }
    // The run played; its faults (a stuck rider, a replay apart) fail the test.
    static SeededPlayResult playChecked(const std::string& name, int level, const SeededKeys& keys)
    {
        EXPECT_EQ(player_->error(), "");
        SeededPlayResult r = player_->play(name, level, keys);
        EXPECT_EQ(seededPlayFaults(r), "") << r.dir;
        return r;
    }

    static inline TempDir*      scratch_ = nullptr;
    static inline SeededPlayer* player_  = nullptr;
};
