#include "platform/vslgamedir.h"

#include <SDL3/SDL.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/vslconfig.h"
#include "platform/vsldialog.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {
// The scripted answers of the folder dialog, one per opening.
std::vector<std::pair<VslPickResult, std::string>> gAnswers;
std::vector<std::string>                           gBoxes;

VslPickResult pick(char* out, size_t cap)
{
    if (gAnswers.empty())
        return kVslPickCancelled;
    auto a = gAnswers.front();
    gAnswers.erase(gAnswers.begin());
    snprintf(out, cap, "%s", a.second.c_str());
    return a.first;
}

int box(UINT, const char*, const char* text)
{
    gBoxes.push_back(text);
    return IDOK;
}

std::string cwd()
{
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : "";
}

class VslGameDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
        vslConfigReset();
        gAnswers.clear();
        gBoxes.clear();
        static const VslDialogHooks hooks = {box, pick};
        vslDialogSetHooks(&hooks);
        ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
    }
    void TearDown() override
    {
        vslDialogSetHooks(nullptr);
        vslConfigReset();
    }
    CwdGuard guard;
    TempDir  elsewhere, game, settings;
};

TEST_F(VslGameDir, WorkingFolderQualifiesSilently)
{
    elsewhere.write("Scene.Txt", "");
    EnvVar     env("VSL_CONFIG", "/nonexistent/never-read.ini");
    LogCapture log;
    EXPECT_EQ(vslGameDirPrepare(), 0);
    EXPECT_EQ(log.text(), "");  // not even the settings are read
}

TEST_F(VslGameDir, SettingNamesTheFolder)
{
    game.write("Scene.Txt", "");
    std::string ini = settings.write("s.ini", "[general]\ngame_dir = " + game.path() + "/\n");
    EnvVar      env("VSL_CONFIG", ini.c_str());
    LogCapture  log;
    EXPECT_EQ(vslGameDirPrepare(), 0);
    EXPECT_EQ(cwd(), game.path());
    EXPECT_TRUE(log.has("game folder: " + game.path() + "/\n"));
}

TEST_F(VslGameDir, SettingWithoutSceneFallsToTheDialog)
{
    game.write("Scene.Txt", "");
    std::string ini = settings.write("s.ini", "[general]\ngame_dir = " + elsewhere.path() + "\n");
    EnvVar      env("VSL_CONFIG", ini.c_str());
    gAnswers    = {{kVslPickChosen, elsewhere.path()}, {kVslPickChosen, ""}, {kVslPickChosen, game.path()}};
    LogCapture log;
    EXPECT_EQ(vslGameDirPrepare(), 0);
    EXPECT_TRUE(log.has("game folder: [general] game_dir = " + elsewhere.path() + " has no Scene.Txt\n"));
    EXPECT_EQ(cwd(), game.path());
    // The first box explains, the wrong and the empty answers each get the warning.
    ASSERT_EQ(gBoxes.size(), 3u);
    EXPECT_NE(gBoxes[0].find("Choose the folder where the game is installed"), std::string::npos);
    EXPECT_NE(gBoxes[1].find("That folder does not contain the game"), std::string::npos);
    EXPECT_EQ(gBoxes[2], gBoxes[1]);
    // The choice is remembered.
    EXPECT_NE(readFile(ini).find("\n[general]\ngame_dir = " + game.path() + "\n"), std::string::npos);
    vslConfigReset();
    EXPECT_STREQ(vslConfigString("general.game_dir"), game.path().c_str());
}

// A dialog that cannot be shown names the settings file, by its real path,
// in the log and in a box; a cancelled one says nothing of it.
TEST_F(VslGameDir, CancelOrFailureQuits)
{
    settings.mkdir("sub");
    for (VslPickResult r : {kVslPickCancelled, kVslPickFailed}) {
        vslConfigReset();
        gBoxes.clear();
        EnvVar env("VSL_CONFIG", (settings.path() + "/sub/../none.ini").c_str());
        gAnswers = {{r, ""}};
        LogCapture log;
        EXPECT_EQ(vslGameDirPrepare(), -1);
        EXPECT_TRUE(log.has("game folder: none chosen, quitting\n"));
        EXPECT_EQ(log.has("game folder: the folder dialog failed: "), r == kVslPickFailed);
        const std::string real = std::filesystem::canonical(settings.file("none.ini")).string();
        EXPECT_EQ(log.has("game folder: no folder dialog: set game_dir under [general] in " + real +
                          " to the game's folder (the one with Scene.Txt)\n"),
                  r == kVslPickFailed)
            << log.text();
        ASSERT_EQ(gBoxes.size(), r == kVslPickFailed ? 2u : 1u);
        if (r == kVslPickFailed) {
            EXPECT_NE(gBoxes[1].find("Set game_dir under [general] in the settings file " + real + " to the"),
                      std::string::npos)
                << gBoxes[1];
        }
    }
}

TEST_F(VslGameDir, FolderTheSettingsWouldCutIsNotSaved)
{
    std::string odd = game.mkdir("my;game #2");
    game.write("my;game #2/Scene.Txt", "");
    std::string ini = settings.write("s.ini", "");
    EnvVar      env("VSL_CONFIG", ini.c_str());
    gAnswers    = {{kVslPickChosen, odd}};
    LogCapture log;
    EXPECT_EQ(vslGameDirPrepare(), 0);
    EXPECT_EQ(cwd(), odd);
    EXPECT_TRUE(log.has("it is used for this run only"));
    EXPECT_EQ(readFile(ini), "");
}

TEST_F(VslGameDir, NoVideoForTheDialog)
{
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "no-such-driver");
    EnvVar     env("VSL_CONFIG", settings.file("none.ini").c_str());
    LogCapture log;
    EXPECT_EQ(vslGameDirPrepare(), -1);
    EXPECT_TRUE(log.has("game folder: no video subsystem for the folder dialog: "));
    EXPECT_TRUE(log.has("game folder: no folder dialog: set game_dir under [general] in " +
                        std::filesystem::canonical(settings.file("none.ini")).string()))
        << log.text();
    EXPECT_TRUE(log.has("game folder: none chosen, quitting\n"));
    EXPECT_TRUE(gBoxes.empty());
}
}  // namespace
