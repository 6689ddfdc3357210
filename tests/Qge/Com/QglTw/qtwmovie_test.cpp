#include "Qge/Com/QglTw/qtwmovie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vslconfig.h"
#include "platform/vslmain.h"
#include "platform/vslwindow.h"
#include "support/tempdir.h"

namespace {
struct Box {
    std::string text, caption;
    UINT        type;
};
std::vector<Box> gBoxes;
int              gAnswer;

int answerBox(const char* text, const char* caption, UINT type)
{
    gBoxes.push_back({text ? text : "", caption ? caption : "", type});
    return gAnswer;
}

class QtwBoxes : public ::testing::Test {
protected:
    void SetUp() override { vslWindowSetMessageBoxHook(answerBox); }
    void TearDown() override { vslWindowSetMessageBoxHook(nullptr); }
    static bool quitPosted()
    {
        MSG msg;
        return vslStandPeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == WM_QUIT;
    }
};

TEST_F(QtwBoxes, ApplicationErrorShowsTheEngineCaption)
{
    gAnswer = IDOK;
    qtwApplicationError("Cannot create world.");
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].text, "Cannot create world.");
    EXPECT_EQ(gBoxes[0].caption, "Tessel(tm) Application Error");
    EXPECT_EQ(gBoxes[0].type, 0x42010u);
}

TEST_F(QtwBoxes, FailHandlerAsksAndCancelQuits)
{
    gAnswer = IDNO;
    qtwEpicFail("Out of range", "qtwmat.c", 42, "qtwmatGetTexture");
    EXPECT_FALSE(quitPosted()) << "No goes on";
    gAnswer = IDCANCEL;
    qtwEpicFail("Out of range", "qtwmat.c", 42, nullptr);
    EXPECT_TRUE(quitPosted());
    ASSERT_EQ(gBoxes.size(), 2u);
    const char tail[] = "\n\nDo you wish to debug the application?\n('Cancel' will terminate the application, "
                        "'No' will continue)";
    EXPECT_EQ(gBoxes[0].text,
              std::string("***ASSERT***\n\nFunc:qtwmatGetTexture\nFile:qtwmat.c\nLine:42\nWhy:Out of range") + tail);
    EXPECT_EQ(gBoxes[1].text, std::string("***ASSERT***\n\nFile:qtwmat.c\nLine:42\nWhy:Out of range") + tail);
    EXPECT_EQ(gBoxes[1].type, 0x42013u);
}

TEST_F(QtwBoxes, QuitQuestionIsYesOnlyForYes)
{
    vslConfigLoadText("[ui]\nconfirm_quit = 1\n", "t.ini");
    gAnswer = IDNO;
    EXPECT_EQ(qtwConfirmQuit(), 0);
    gAnswer = IDYES;
    EXPECT_EQ(qtwConfirmQuit(), 1);
    ASSERT_EQ(gBoxes.size(), 2u);
    EXPECT_EQ(gBoxes[0].text, "Do you want to quit the game?");
    EXPECT_EQ(gBoxes[0].caption, "Vastrel");
    EXPECT_EQ(gBoxes[0].type, 0x10124u);
}

TEST(QtwPlayMovie, MoviesThatCannotPlayCountAsPlayed)
{
    TempDir     dir;
    std::string movie = dir.write("logo.avi", "RIFF");
    vslWinMainGlobals = VslWinMainGlobals{};
    EXPECT_EQ(qtwPlayMovie(dir.file("missing.avi").c_str()), 1);
    EXPECT_EQ(qtwPlayMovie(movie.c_str()), 1) << "the player cannot open it";
    EXPECT_EQ(qtwPlayMovie(std::string(400, 'a').c_str()), 1) << "an overlong path names no movie";
    gNoMovies = 1;
    EXPECT_EQ(qtwPlayMovie(movie.c_str()), 1);
    vslWinMainGlobals.quit = 1;
    EXPECT_EQ(qtwPlayMovie(movie.c_str()), 0) << "movies off while quitting";
}
}  // namespace
