#include "platform/vslgamedir.h"

#include <SDL3/SDL.h>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/vslconfig.h"
#include "platform/vsldialog.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/waitfor.h"
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {
// The folder dialog's answers as SDL gives them to its callback, one per
// opening: the folders listed, or none at all (the dialog failed).
struct Answer {
    bool                     failed;
    std::vector<std::string> list;
};
Answer chosen(const std::string& folder) { return {false, {folder}}; }
const Answer kPortalCancel = {false, {}};    // an empty list
const Answer kZenityCancel = {false, {""}};  // zenity's empty output
const Answer kFailed       = {true, {}};

std::vector<Answer>      gAnswers;
std::vector<std::string> gBoxes;

const char* const* pick()
{
    static Answer             current;
    static std::vector<const char*> list;
    current = gAnswers.empty() ? kPortalCancel : gAnswers.front();
    if (!gAnswers.empty())
        gAnswers.erase(gAnswers.begin());
    if (current.failed) {
        SDL_SetError("no dialog here");
        return nullptr;
    }
    list.clear();
    for (const std::string& f : current.list)
        list.push_back(f.c_str());
    list.push_back(nullptr);
    return list.data();
}

// Each box as its style, its title and its text.
int box(UINT style, const char* title, const char* text)
{
    gBoxes.push_back(std::to_string(style) + " " + title + ": " + text);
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
    gAnswers    = {chosen(elsewhere.path()), chosen(settings.path()), chosen(game.path())};
    LogCapture log;
    EXPECT_EQ(vslGameDirPrepare(), 0);
    EXPECT_TRUE(log.has("game folder: [general] game_dir = " + elsewhere.path() + " has no Scene.Txt\n"));
    EXPECT_EQ(cwd(), game.path());
    // The first box explains, each wrong answer gets the warning.
    ASSERT_EQ(gBoxes.size(), 3u);
    EXPECT_EQ(gBoxes[0], "64 Open Vastrel: Choose the folder where the game is installed: the one with Scene.Txt and "
                         "the Assets folder in it.\n\nYou only need to do this once; the choice is saved in "
                         "OpenVastrel.ini.");
    EXPECT_EQ(gBoxes[1], "48 Open Vastrel: That folder does not contain the game (no Scene.Txt in it).\n\n"
                         "Please choose the folder the game was installed to.");
    EXPECT_EQ(gBoxes[2], gBoxes[1]);
    // The choice is remembered.
    EXPECT_NE(readFile(ini).find("\n[general]\ngame_dir = " + game.path() + "\n"), std::string::npos);
    vslConfigReset();
    EXPECT_STREQ(vslConfigString("general.game_dir"), game.path().c_str());
}

// A chosen folder is kept whole up to 1023 characters; a name of the game
// folder's own ending in a backslash needs no second separator.
TEST_F(VslGameDir, FoldersAreTestedAsNamed)
{
    std::string deep = game.path();
    while (deep.size() < 1010)
        deep += "/" + std::string(std::min<size_t>(200, 1010 - deep.size() - 1), 'd');
    ASSERT_EQ(deep.size(), 1010u);
    std::filesystem::create_directories(deep);
    game.write(deep.substr(game.path().size() + 1) + "/Scene.Txt", "");
    std::string ini = settings.write("s.ini", "");
    EnvVar      env("VSL_CONFIG", ini.c_str());
    gAnswers = {chosen(deep)};
    EXPECT_EQ(vslGameDirPrepare(), 0);
    EXPECT_EQ(cwd(), deep);

    // one of 1024 is cut, and what is left is no game folder
    std::string longer = deep + "/" + std::string(13, 'e');
    ASSERT_EQ(longer.size(), 1024u);
    std::filesystem::create_directories(longer);
    game.write(longer.substr(game.path().size() + 1) + "/Scene.Txt", "");
    ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
    vslConfigReset();
    gBoxes.clear();
    gAnswers = {chosen(longer)};
    EXPECT_EQ(vslGameDirPrepare(), -1);
    ASSERT_EQ(gBoxes.size(), 2u);
    EXPECT_NE(gBoxes[1].find("That folder does not contain the game"), std::string::npos);

    // "x\" + "Scene.Txt" names a file beside x, not in it: it qualifies, and
    // entering the folder fails
    settings.write("x\\Scene.Txt", "");
    ini = settings.write("t.ini", "[general]\ngame_dir = " + settings.path() + "/x\\\n");
    EnvVar     env2("VSL_CONFIG", ini.c_str());
    vslConfigReset();
    gAnswers.clear();
    ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
    LogCapture log;
    EXPECT_EQ(vslGameDirPrepare(), -1);
    EXPECT_TRUE(log.has("game folder: cannot enter " + settings.path() + "/x\\\n")) << log.text();
}

// Cancel, as either of SDL's backends on this system answers it, quits at
// once. A dialog that cannot be shown names the settings file, by its real
// path, in the log and in a box; a cancelled one says nothing of it.
TEST_F(VslGameDir, CancelOrFailureQuits)
{
    settings.mkdir("sub");
    for (const Answer& a : {kPortalCancel, kZenityCancel, kFailed}) {
        SCOPED_TRACE(a.failed ? "failed" : a.list.empty() ? "empty list" : "one empty folder");
        vslConfigReset();
        gBoxes.clear();
        EnvVar env("VSL_CONFIG", (settings.path() + "/sub/../none.ini").c_str());
        gAnswers = {a, chosen(game.path())};  // never asked again
        LogCapture log;
        EXPECT_EQ(vslGameDirPrepare(), -1);
        EXPECT_EQ(gAnswers.size(), 1u);
        EXPECT_TRUE(log.has("game folder: none chosen, quitting\n"));
        EXPECT_EQ(log.has("game folder: the folder dialog failed: no dialog here\n"), a.failed);
        const std::string real = std::filesystem::canonical(settings.file("none.ini")).string();
        EXPECT_EQ(log.has("game folder: no folder dialog: set game_dir under [general] in " + real +
                          " to the game's folder (the one with Scene.Txt)\n"),
                  a.failed)
            << log.text();
        ASSERT_EQ(gBoxes.size(), a.failed ? 2u : 1u);
        if (a.failed) {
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
    gAnswers    = {chosen(odd)};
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

namespace {
// SDL's own folder dialog, run through its zenity backend with a stand-in
// zenity first on PATH: it answers SDL's version probe, notes its pid, then
// does what `answer` says (print a folder, exit with a code, or wait).
class VslGameDirZenity : public VslGameDir {
protected:
    void SetUp() override
    {
        VslGameDir::SetUp();
        static const VslDialogHooks boxesOnly = {box, nullptr};
        vslDialogSetHooks(&boxesOnly);
        SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "zenity");
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // as the program has it
        const std::string script = bin.write("zenity", "#!/bin/sh\n"
                                                       "[ \"$1\" = --version ] && { echo 3.44.0; exit 0; }\n"
                                                       "echo $$ > " + bin.file("pid") + ".tmp\n"
                                                       "mv " + bin.file("pid") + ".tmp " + bin.file("pid") + "\n"
                                                       ". " + bin.file("answer") + "\n");
        chmod(script.c_str(), 0755);
        path_ = std::make_unique<EnvVar>("PATH", (bin.path() + ":" + getenv("PATH")).c_str());
    }
    void answer(const std::string& shell) { bin.write("answer", shell + "\n"); }
    TempDir                 bin;
    std::unique_ptr<EnvVar> path_;
};
}  // namespace

// What the backend makes of zenity's ends: its output is the folder, exit 1
// with nothing printed is Cancel, another code a failed dialog.
TEST_F(VslGameDirZenity, SdlsAnswersAreTakenAsTheyCome)
{
    game.write("Scene.Txt", "");
    struct Case {
        std::string shell;
        int         result;
        const char* line;
    };
    const Case cases[] = {
        {"echo " + game.path() + "; exit 0", 0, "game folder: "},
        {"exit 1", -1, "game folder: none chosen, quitting\n"},
        {"exit 2", -1, "game folder: the folder dialog failed: Could not run zenity: exit code 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shell);
        ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
        vslConfigReset();
        EnvVar env("VSL_CONFIG", settings.file(std::to_string(&c - cases) + ".ini").c_str());
        answer(c.shell);
        LogCapture log;
#if defined(__SANITIZE_ADDRESS__)
        __lsan::ScopedDisabler keep;  // SDL's zenity backend keeps the record of the thread it starts
#endif
        EXPECT_EQ(vslGameDirPrepare(), c.result) << log.text();
        EXPECT_TRUE(log.has(c.line)) << log.text();
        EXPECT_EQ(cwd(), c.result == 0 ? game.path() : elsewhere.path());
    }
}

// SDL starts zenity from one of its threads, which block SIGTERM, SIGINT and
// SIGHUP, and zenity inherits them blocked: a dialog left open by a killed
// program would take only SIGKILL. The program ends it as it ends.
TEST_F(VslGameDirZenity, TheDialogEndsWithTheProgram)
{
    answer("exec sleep 300");
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // the orphaned dialog comes back to us
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        unlink(bin.file("pid").c_str());
        EnvVar      env("VSL_CONFIG", settings.file("s.ini").c_str());
        const pid_t program = fork();
        ASSERT_GE(program, 0);
        if (program == 0)
            _exit(vslGameDirPrepare() == 0 ? 0 : 1);
        pid_t dialog = 0;
        ASSERT_TRUE(waitFor([&] { return sscanf(readFile(bin.file("pid")).c_str(), "%d", &dialog) == 1; }));
        ASSERT_EQ(kill(program, signal), 0);
        int status = 0;
        ASSERT_EQ(waitpid(program, &status, 0), program);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << std::hex << status;
        // reaped here once orphaned, or already by the program's dialog thread
        const bool ended = waitFor(
            [&] { return waitpid(dialog, &status, WNOHANG) == dialog || (kill(dialog, 0) != 0 && errno == ESRCH); },
            5000);
        EXPECT_TRUE(ended) << "the dialog outlived the program";
        if (!ended) {
            kill(dialog, SIGKILL);
            waitpid(dialog, &status, 0);
        }
    }
}
