/*
 * Drives the settings reader with texts, byte buffers and real files, and checks both the values
 * it hands back and the lines it logs. The settings are state shared by the whole process: a load
 * replaces what was there, so the text tests need no reset, while the tests on disk point
 * VSL_CONFIG at a temporary path and reset the reader so that the next query goes to that file.
 * Where a LogCapture is declared matters: before a load it takes the parser's messages, after it
 * just those of the queries.
 */
#include "platform/vslconfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {
// One text to load and one key to look up afterwards. A null want means the lookup must return
// null, which is also what a key with an empty value gives.
struct ParseCase {
    const char* text;
    const char* key;
    const char* want;  // null: unset
    const char* log;   // a line part the log must hold, or null
};

// Among the rules fixed here: names match in any case, but the log repeats them as written; the
// last of two equal keys wins; both ; and # start a comment, even inside a value, so C:\Games\X#1
// becomes C:\Games\X. A broken header such as "[audio" leaves the section as it was, so the width
// after it is still video.width, while "[]" empties the section and the same line becomes the bare
// key "width", which is unknown.
const ParseCase kParseCases[] = {
    {"[video]\nfullscreen = 0\n", "video.fullscreen", "0", "config: video.fullscreen = 0\n"},
    {"[VIDEO]\nFullScreen=0\n", "video.fullscreen", "0", "config: VIDEO.FullScreen = 0\n"},
    {"[video]\nwidth = 800\nwidth = 1024\n", "video.width", "1024", nullptr},
    {"[video]\nwidth = 1280 ; wide\n", "video.width", "1280", nullptr},
    {"[general]\ngame_dir = C:\\Games\\X#1\n", "general.game_dir", "C:\\Games\\X", nullptr},
    {"video.width = 800\n", "video.width", "800", nullptr},
    {"  [ video ]  trailing\n\t width\t=\t 640 \r\n", "video.width", "640", nullptr},
    {"[video]\nwidth\n", "video.width", nullptr, "config: t.ini:2: expected key = value\n"},
    {"[video]\n[audio\nwidth = 3\n", "video.width", "3", "config: t.ini:2: bad section header\n"},
    {"[video]\ncolour = 3\n", "video.colour", nullptr, "config: t.ini:2: unknown key \"video.colour\" ignored\n"},
    {"[video]\n[]\nwidth = 3\n", "width", nullptr, "unknown key \"width\" ignored"},
    {"[video]\nbackend =\n", "video.backend", nullptr, nullptr},
    {"[video]\r\nbackend = null\r\n", "video.backend", "null", nullptr},
};

// Every key the settings file may hold is taken; a misspelt entry in the
// known list would drop that setting as unknown.
TEST(VslConfig, TakesEveryKnownKey)
{
    // This list is kept by hand: a setting added to the reader is not covered until its dotted
    // name is added here too.
    const char* const keys[] = {
        "general.vanilla", "general.game_dir", "input.dpad_steering", "input.stick_8way",
        "audio.smooth_resample", "audio.music_dir", "audio.mute", "video.width", "video.height",
        "video.depth", "video.fullscreen", "ui.confirm_quit", "video.widescreen", "video.aspect",
        "video.fov_scale", "video.max_hfov", "video.hud", "video.hud_aspect", "video.menus",
        "video.movies", "video.scale_filter", "video.ui_filter", "video.interpolate", "video.max_fps",
        "video.vsync", "video.backend", "video.full_draw_distance",
    };
    std::string text;
    for (const char* key : keys)
        text += std::string(key) + " = 7\n";
    // The capture has to exist before the load, because unknown keys are reported while the text
    // is parsed, not when a key is looked up.
    LogCapture log;
    vslConfigLoadText(text.c_str(), "t.ini");
    EXPECT_FALSE(log.has("unknown key")) << log.text();
    for (const char* key : keys)
        EXPECT_STREQ(vslConfigString(key), "7") << key;
}

TEST(VslConfig, ParsesLines)
{
    // There is no reset between the cases. The case with a lone "width" expects video.width unset
    // although the case before it left 640 there, so a load that kept old entries would fail.
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        vslConfigLoadText(c.text, "t.ini");
        const char* got = vslConfigString(c.key);
        if (c.want)
            EXPECT_STREQ(got, c.want);
        else
            EXPECT_EQ(got, nullptr);
        if (c.log) {
            EXPECT_TRUE(log.has(c.log)) << log.text();
        }
    }
}

TEST(VslConfig, CutsLongKeysAndValues)
{
    // Both strings are longer than the reader keeps: 600 characters against 511 for a value, and
    // 100 against 63 for a key with its section.
    std::string value(600, 'v');
    std::string longKey(100, 'k');
    LogCapture log;
    vslConfigLoadText(("[video]\nbackend = " + value + "\n[" + longKey + "]\nx = 1\n").c_str(), "t.ini");
    ASSERT_NE(vslConfigString("video.backend"), nullptr);
    // The value keeps 511 characters.
    EXPECT_EQ(std::string(vslConfigString("video.backend")), std::string(511, 'v'));
    // The full name would be 100 k's and then ".x". Cut to 63 characters, the k's alone fill it
    // and the key's own part is gone, so it is reported as unknown.
    EXPECT_TRUE(log.has("unknown key \"" + std::string(63, 'k') + "\" ignored"));

    // a value of 512 keeps 511 too; the line is cut to 575 before its value is taken
    vslConfigLoadText(("[video]\nbackend = " + std::string(512, 'v') + "\n").c_str(), "t.ini");
    EXPECT_EQ(std::string(vslConfigString("video.backend")), std::string(511, 'v'));
    // Here the line's limit bites before the value's: "backend" (7), 200 spaces and "= " (2) use
    // 209 of the 575 characters, which leaves 366 of the 400 v's.
    vslConfigLoadText(("[video]\nbackend" + std::string(200, ' ') + "= " + std::string(400, 'v') + "\n").c_str(),
                      "t.ini");
    EXPECT_EQ(std::string(vslConfigString("video.backend")), std::string(575 - 209, 'v'));
}

// One value as written in the text, the default passed to vslConfigInt, the number it must return,
// and whether it must complain that the value is no number.
struct IntCase {
    const char* value;
    int32_t     def;
    int32_t     want;
    bool        logs;
};

// The base follows the prefix as in C: 0x is hexadecimal and a leading 0 octal, so "010" is 8 and
// "0777" is 511. The whole value has to be a number, so "12abc" gives the default and not 12. A
// number too large for 32 bits is no error here: it stops at INT32_MAX or INT32_MIN and nothing is
// logged.
const IntCase kIntCases[] = {
    {"0x2", 7, 2, false}, {"010", 7, 8, false}, {"2 ", 7, 2, false},  {"two", 7, 7, true},
    {"-5", 7, -5, false}, {"", 7, 7, true},      {"12abc", 7, 7, true}, {"0X1f", 0, 31, false},
    // a leading 0 is octal, where 8 is no digit
    {"0777", 7, 511, false}, {"0768", 7, 7, true}, {"-0x10", 7, -16, false}, {"+12", 7, 12, false},
    {"0x", 7, 7, true}, {"+-5", 7, 7, true}, {"--5", 7, 7, true}, {"0x-5", 7, 7, true},
    {"0xff", 7, 255, false}, {"99999999999", 7, INT32_MAX, false}, {"-99999999999", 7, INT32_MIN, false},
};

TEST(VslConfig, ReadsIntegers)
{
    for (const IntCase& c : kIntCases) {
        SCOPED_TRACE(c.value);
        vslConfigLoadText((std::string("[video]\nfov_scale = ") + c.value + "\n").c_str(), "t.ini");
        // Declared after the load, so it shows that the complaint comes from the query that
        // converts the text, not from the parser.
        LogCapture log;
        EXPECT_EQ(vslConfigInt("video.fov_scale", c.def), c.want);
        EXPECT_EQ(log.has("is not a number, using"), c.logs) << log.text();
        if (c.logs) {
            // The message is expected with a fixed "using 7", so each case that logs must have 7
            // as its default.
            EXPECT_TRUE(log.has(std::string("config: video.fov_scale = \"") +
                                std::string(c.value, strcspn(c.value, " ")) + "\" is not a number, using 7\n"));
        }
    }
    // The last text loaded set only fov_scale, so video.depth is unset: the default comes back
    // without a word, unlike an empty or a malformed value.
    LogCapture log;
    EXPECT_EQ(vslConfigInt("video.depth", 16), 16);
    EXPECT_EQ(log.text(), "");
}

// The window size, whose reader names no range: a size no window can take
// gives the default, said once per loading with the text as written.
TEST(VslConfig, RangedValuesOutsideTheirRangeGiveTheDefault)
{
    struct Case {
        const char* value;
        int32_t     want;
        const char* log;  // null: nothing said
    };
    // Both ends of the range are allowed: 4096 passes and 4097 does not. The number with twenty
    // digits must appear in the message as it was written, not as the limit it would be cut to.
    const Case cases[] = {
        {"0", 0, nullptr},
        {"4096", 4096, nullptr},
        {"4097", 7, "config: video.width = 4097 out of range (0..4096), using 7\n"},
        {"-5", 7, "config: video.width = -5 out of range (0..4096), using 7\n"},
        {"99999999999999999999", 7, "config: video.width = 99999999999999999999 out of range (0..4096), using 7\n"},
        {"wide", 7, "config: video.width = \"wide\" is not a number, using 7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        vslConfigLoadText((std::string("[video]\nwidth = ") + c.value + "\n").c_str(), "t.ini");
        LogCapture log;
        // The arguments after the key are the normal default, the default under general.vanilla =
        // 1, and the lowest and highest value allowed. The call is made twice so that a message
        // repeated on each query would show up below.
        EXPECT_EQ(vslConfigOptionIn("video.width", 7, 640, 0, 4096), c.want);
        EXPECT_EQ(vslConfigOptionIn("video.width", 7, 640, 0, 4096), c.want);
        if (c.log) {
            EXPECT_TRUE(log.has(c.log)) << log.text();
            // The first and the last match are at the same place only if the text occurs once. For
            // "wide", which gets the other message, both searches find nothing and are equal too.
            EXPECT_EQ(log.text().find("out of range"), log.text().rfind("out of range")) << log.text();
        } else {
            EXPECT_EQ(log.text(), "");
        }
        // a new loading says it again
        vslConfigLoadText((std::string("[video]\nwidth = ") + c.value + "\n").c_str(), "t.ini");
        LogCapture again;
        vslConfigOptionIn("video.width", 7, 640, 0, 4096);
        // Only the cases whose expected line speaks of the range must say so again; for "wide" and
        // the values within the range the right side is false.
        EXPECT_EQ(again.has("out of range"), c.log && std::strstr(c.log, "out of range")) << again.text();
    }
    // With vanilla on, a value outside the range falls back to the vanilla default: 640 here and
    // not 0.
    vslConfigLoadText("[general]\nvanilla = 1\n[video]\nwidth = -1\n", "t.ini");
    EXPECT_EQ(vslConfigOptionIn("video.width", 0, 640, 0, 4096), 640);
}

TEST(VslConfig, VanillaSwapsOptionDefaults)
{
    // vslConfigOption takes two defaults and returns the second one when vanilla is 1 and the key
    // is unset. vslConfigInt takes a single default, so vanilla cannot change its result.
    vslConfigLoadText("[general]\nvanilla = 1\n", "t.ini");
    EXPECT_EQ(vslConfigOption("video.interpolate", 1, 0), 0);
    EXPECT_EQ(vslConfigOption("video.widescreen", 1, 0), 0);
    EXPECT_EQ(vslConfigOption("ui.confirm_quit", 0, 1), 1);
    EXPECT_EQ(vslConfigOption("video.width", 0, 640), 640);
    EXPECT_EQ(vslConfigInt("video.fov_scale", 100), 100);

    // A key set in the text wins over both defaults, also in vanilla mode.
    vslConfigLoadText("[general]\nvanilla = 1\n[video]\ninterpolate = 1\n", "t.ini");
    EXPECT_EQ(vslConfigOption("video.interpolate", 1, 0), 1);

    // Only the value 1 turns vanilla on. With 2 the first default is used, just as with 0.
    vslConfigLoadText("[general]\nvanilla = 2\n", "t.ini");
    EXPECT_EQ(vslConfigOption("video.interpolate", 1, 0), 1);

    vslConfigLoadText("[general]\nvanilla = yes\n", "t.ini");
    // The capture starts after the load, so the complaint about "yes" must come when an option
    // first needs the vanilla setting.
    LogCapture log;
    EXPECT_EQ(vslConfigOption("video.interpolate", 1, 0), 1);
    EXPECT_TRUE(log.has("config: general.vanilla = \"yes\" is not a number, using 0\n"));
}

TEST(VslConfig, SixtyFourEntriesAtMost)
{
    std::string text = "[video]\n";
    text += "colour = 1\n";   // unknown keys use up no entry
    text += "nothing here\n"; // nor do rejected lines
    for (int i = 0; i < 64; i++)
        text += "width = " + std::to_string(i) + "\n";
    text += "height = 5\n";
    text += "[]\n";
    text += "unknown = 1\n";  // past the end a line is dropped before its key is looked at
    text += "width = 1\n";
    LogCapture log;
    vslConfigLoadText(text.c_str(), "t.ini");
    // said for each line dropped
    EXPECT_TRUE(log.has("config: t.ini:68: too many entries\nconfig: t.ini:70: too many entries\n"
                        "config: t.ini:71: too many entries\n"))
        << log.text().substr(log.text().size() > 400 ? log.text().size() - 400 : 0);
    EXPECT_FALSE(log.has("unknown key \"unknown\""));
    EXPECT_STREQ(vslConfigString("video.width"), "63");
    EXPECT_EQ(vslConfigString("video.height"), nullptr);
}

// Files saved on other systems: a byte-order mark, CR or CRLF line ends, and
// a NUL byte, which is named and costs only its own line.
TEST(VslConfig, ReadsTheLineEndsAndMarksOfOtherEditors)
{
    using namespace std::string_literals;
    // The text is a std::string and not a char pointer, because some cases hold a NUL byte in the
    // middle and need their length kept.
    struct Case {
        std::string text;
        const char* width;   // video.width afterwards, null: unset
        const char* height;
        const char* log;     // a line the log must hold, or null
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF[video]\nwidth = 800\nheight = 600\n", "800", "600", nullptr},
        {"\xEF\xBB\xBF[video]\r\nwidth = 800\r\nheight = 600\r\n", "800", "600", nullptr},
        {"[video]\rwidth = 800\rheight = 600", "800", "600", nullptr},
        {"[video]\r\rwidth = 800\n\rheight = 600\r\n", "800", "600", nullptr},
        // line numbers count a CRLF once and a lone CR as one line end
        {"[video]\r\nwidth = 800\rcolour = 1\n", "800", nullptr, "config: t.ini:3: unknown key \"video.colour\""},
        {"[video]\nwidth = 8\0" "00\nheight = 600\n"s, nullptr, "600", "config: t.ini:2: a NUL byte; the line is ignored\n"},
        {"[video]\nheight = 600\n\0"s, nullptr, "600", "config: t.ini:3: a NUL byte"},
        // a mark elsewhere is not taken away
        {"[video]\n\xEF\xBB\xBFwidth = 800\n", nullptr, nullptr, "unknown key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        // The length is passed along, since a C string would end at the NUL byte and hide the
        // lines behind it.
        vslConfigLoadBytes(c.text.data(), c.text.size(), "t.ini");
        const char* w = vslConfigString("video.width");
        const char* h = vslConfigString("video.height");
        EXPECT_EQ(w ? std::string(w) : "(unset)", c.width ? c.width : "(unset)");
        EXPECT_EQ(h ? std::string(h) : "(unset)", c.height ? c.height : "(unset)");
        if (c.log) {
            EXPECT_TRUE(log.has(c.log)) << log.text();
        }
    }
}

// The file on disk: template, reading, append.
class VslConfigFile : public ::testing::Test {
protected:
    // The reset makes the first query of each test look for the file again, so a test sets
    // VSL_CONFIG before it asks for anything.
    void SetUp() override { vslConfigReset(); }
    void TearDown() override { vslConfigReset(); }
    // A fixture object is made for each test, so no test finds files left by another one.
    TempDir dir;
};

TEST_F(VslConfigFile, MissingFileGetsTheTemplateThenReadsClean)
{
    std::string path = dir.file("sub.ini");
    EnvVar env("VSL_CONFIG", path.c_str());
    {
        // The first query does the work: it finds no file, logs that, and writes the template. The
        // block ends this capture before the second one below starts.
        LogCapture log;
        EXPECT_EQ(vslConfigString("video.width"), nullptr);
        EXPECT_TRUE(log.has("config: no " + path + ", every option at its default\n"));
        EXPECT_TRUE(log.has("config: wrote the settings template " + path + "\n"));
    }
    // The template is compared byte for byte, so a change to its wording, an option or a default
    // must be made here as well. Each option line starts with ';', so the new file sets nothing.
    EXPECT_EQ(readFile(path),
              "; Open Vastrel settings.\n"
              "; Remove the ';' at the start of a line to change that setting. The values shown are the defaults.\n"
              "\n"
              "[general]\n"
              "; vanilla = 0             ; 1: the original game's look and behaviour for every option not set below\n"
              "; game_dir =              ; the game folder, when this program is not in it (the folder picker sets it)\n"
              "\n"
              "[video]\n"
              "; fullscreen = 1          ; 0: a window of width x height\n"
              "; width = 0               ; 0: the screen's size\n"
              "; height = 0\n"
              "; widescreen = 1          ; 0: 4:3, stretched on a wide screen\n"
              "; hud = 1                 ; 0: the HUD in the 4:3 middle, 1: at the screen's edges, 2: stretched\n"
              "; hud_aspect = 178        ; with hud = 1: how wide the HUD spreads, aspect ratio x 100 (0: the whole "
              "screen)\n"
              "; menus = 2               ; 0: black bars beside the menus, 1: stretched, 2: blurred sides\n"
              "; movies = 0              ; 0: black bars beside the movies, 1: stretched\n"
              "; ui_filter = 2           ; 0: pixelated 2D as the original, 1: smooth, 2: sharp and smooth\n"
              "; interpolate = 1         ; 1: smooth motion above the game's 30 frames per second, 0: 30 like the "
              "original\n"
              "; max_fps = 0             ; with interpolate = 1: frames per second at most (0: the display's refresh "
              "rate)\n"
              "; vsync = 1               ; 0: no vertical sync (may tear)\n"
              "; full_draw_distance = 1  ; 0: the original's shorter draw distance and fog\n"
              "; fov_scale = 100         ; field of view in percent\n"
              "\n"
              "[audio]\n"
              "; mute = 0                ; 1: no sound\n"
              "; music_dir =             ; not used yet: no track can be matched to a file of your own\n"
              "\n"
              "[input]\n"
              "; dpad_steering = 1       ; 1: the d-pad steers like the stick\n"
              "; stick_8way = 1          ; 1: the stick snaps to 8 directions, as the original's d-pad did\n"
              "\n"
              "[ui]\n"
              "; confirm_quit = 0        ; 1: the main menu's QUIT asks first\n");

    // After the reset the template is there to be found, so the log must hold the path line alone:
    // no message about a missing file, and no second template.
    vslConfigReset();
    LogCapture log;
    EXPECT_STREQ(vslConfigPath(), path.c_str());
    EXPECT_EQ(log.text(), "config: " + path + "\n");
}

TEST_F(VslConfigFile, UnreadableFileIsNotOverwritten)
{
    if (geteuid() == 0) {
        // root reads anything: a folder in the file's place stands for an unreadable file
        dir.mkdir("locked.ini");
    } else {
        dir.write("locked.ini", "[video]\nwidth = 5\n");
        chmod(dir.file("locked.ini").c_str(), 0);
    }
    std::string path = dir.file("locked.ini");
    EnvVar      env("VSL_CONFIG", path.c_str());
    LogCapture  log;
    // The default is returned as for a missing file, but the template must not be written: that
    // would replace settings the player still has in the file.
    EXPECT_EQ(vslConfigInt("video.width", 9), 9);
    EXPECT_TRUE(log.has("config: cannot read " + path));
    EXPECT_FALSE(log.has("wrote the settings template"));
}

TEST_F(VslConfigFile, TemplateWriteFailureIsLogged)
{
    // The folders above the file do not exist and the reader does not make them, so writing the
    // template fails.
    std::string path = dir.file("no/such/folder/x.ini");
    EnvVar      env("VSL_CONFIG", path.c_str());
    LogCapture  log;
    // Called only to start the search for the file; the value it returns does not matter here.
    vslConfigInt("video.width", 0);
    EXPECT_TRUE(log.has("config: cannot write a settings template to " + path + ": "));
}

TEST_F(VslConfigFile, APathIsKeptTo1023Characters)
{
    // The name is padded until the whole path is about 1100 characters long, beyond the 1023 that
    // are kept. Only the stored path is compared, so no such file has to exist.
    std::string path = dir.file(std::string(1100 - dir.file("").size(), 'p'));
    EnvVar      env("VSL_CONFIG", path.c_str());
    ASSERT_NE(vslConfigPath(), nullptr);
    EXPECT_EQ(std::string(vslConfigPath()), path.substr(0, 1023));
}

TEST_F(VslConfigFile, AppendIsSeenAtOnceAndOnDisk)
{
    std::string path = dir.write("a.ini", "[video]\nwidth = 5\n");
    EnvVar      env("VSL_CONFIG", path.c_str());
    LogCapture  log;
    // Append returns 1 on success. It adds a blank line and a section header of its own at the end
    // of the file, and leaves the lines already there as they were.
    EXPECT_EQ(vslConfigAppend("general", "game_dir", "/games/vastrel"), 1);
    EXPECT_STREQ(vslConfigString("general.game_dir"), "/games/vastrel");
    EXPECT_TRUE(log.has("config: general.game_dir = /games/vastrel written to " + path + "\n"));
    EXPECT_EQ(readFile(path), "[video]\nwidth = 5\n\n[general]\ngame_dir = /games/vastrel\n");

    // Before this reset the value could come from memory alone; after it, both the new key and the
    // old width must come from the file.
    vslConfigReset();
    EXPECT_STREQ(vslConfigString("general.game_dir"), "/games/vastrel");
    EXPECT_EQ(vslConfigInt("video.width", 0), 5);

    // a full table still gets the line on disk, but no entry
    std::string full = "[video]\n";
    for (int i = 0; i < 64; i++)
        full += "width = " + std::to_string(i) + "\n";
    std::string fullPath = dir.write("full.ini", full);
    EnvVar      fullEnv("VSL_CONFIG", fullPath.c_str());
    vslConfigReset();
    EXPECT_EQ(vslConfigAppend("general", "game_dir", "/games/other"), 1);
    // Reading the file again would not help: the 64 width lines come first, so the appended line
    // would be the 65th entry and be dropped.
    EXPECT_EQ(vslConfigString("general.game_dir"), nullptr);
    EXPECT_EQ(readFile(fullPath), full + "\n[general]\ngame_dir = /games/other\n");
}

TEST_F(VslConfigFile, AppendWithoutAFileFails)
{
    std::string path = dir.file("missing-dir/a.ini");
    EnvVar      env("VSL_CONFIG", path.c_str());
    LogCapture  log;
    // When the file cannot be written the call returns 0 and the value is not kept in memory
    // either, so a setting that was not saved does not seem to be in force.
    EXPECT_EQ(vslConfigAppend("general", "game_dir", "/x"), 0);
    EXPECT_TRUE(log.has("config: cannot write " + path + ": "));
    EXPECT_EQ(vslConfigString("general.game_dir"), nullptr);
}

TEST_F(VslConfigFile, LegacyNameBesideTheProgram)
{
    // Without VSL_CONFIG, or with it empty, the file sits beside the program;
    // only check the name it picks.
    for (const char* value : {(const char*)nullptr, ""}) {
        EnvVar env("VSL_CONFIG", value);
        // Needed in each round, so that the path is picked anew for this value of VSL_CONFIG.
        vslConfigReset();
        const char* path = vslConfigPath();
        ASSERT_NE(path, nullptr);
        std::string p = path;
        // Either name passes, since the test does not control which files lie beside the program.
        EXPECT_TRUE(p.ends_with("/OpenVastrel.ini") || p.ends_with("/vslnative.ini")) << p;
    }
}

// A file far larger than any the program writes (here a 3 GiB hole after
// its lines) is read only up to its last line end within the first MiB.
TEST_F(VslConfigFile, AFileLargerThanAnySettingsIsCut)
{
    // 1 MiB, the most that is read. It must agree with the reader's own limit, as the cases place
    // their last line right at this byte.
    const size_t kLimit = size_t(1) << 20;
    struct Case {
        const char* tail;     // the last line written, ending at tailEnd
        size_t      tailEnd;  // then the file is made `size` long (a hole of NUL bytes)
        size_t      size;
        const char* height;
    };
    const Case cases[] = {
        {"", 4096, size_t(3) << 30, nullptr},
        {"height = 600\n", kLimit, kLimit + 1, "600"},   // its last whole line is inside
        {"height = 6000", kLimit + 1, kLimit + 1, nullptr},  // cut at the limit, it is not read as 600
        {"height = 600\r", kLimit, kLimit, "600"},       // up to the limit the file is read whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        vslConfigReset();
        const std::string path  = dir.file("big.ini");
        const std::string head  = "[video]\nwidth = 800\n;";
        // Spaces in a comment line push the tail to its place. The head has 21 characters, so for
        // tailEnd 4096 and an empty tail the pad is 4096 - 21 - 1 = 4074. The sum is unsigned, so
        // tailEnd must not be less than the head, the line end and the tail together.
        const size_t      pad   = c.tailEnd - head.size() - 1 - strlen(c.tail);
        const std::string bytes = head + std::string(pad, ' ') + "\n" + c.tail;
        {
            FILE* f = fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            fwrite(bytes.data(), 1, bytes.size(), f);
            // Closing flushes the buffered bytes, so it has to come before truncate sets the final
            // size.
            fclose(f);
        }
        // Growing a file this way adds NUL bytes without writing them, so 3 GiB need hardly any
        // disk space. Where size equals tailEnd nothing changes.
        ASSERT_EQ(truncate(path.c_str(), off_t(c.size)), 0);
        EnvVar     env("VSL_CONFIG", path.c_str());
        LogCapture log;
        EXPECT_EQ(vslConfigInt("video.width", 0), 800);
        const char* h = vslConfigString("video.height");
        EXPECT_EQ(h ? std::string(h) : "(unset)", c.height ? c.height : "(unset)");
        // A file of exactly 1 MiB must not get this message; one byte more must.
        EXPECT_EQ(log.has("config: " + path + " is " + std::to_string(c.size) +
                          " bytes, more than a settings file holds: only its first "),
                  c.size > kLimit)
            << log.text();
    }
}

TEST_F(VslConfigFile, AFileWithANulByteReadsOnPastIt)
{
    std::string path = dir.file("nul.ini");
    {
        using namespace std::string_literals;
        const std::string text = "[video]\r\nwidth = 8\0" "00\r\nheight = 600\r\n"s;
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    EnvVar     env("VSL_CONFIG", path.c_str());
    LogCapture log;
    EXPECT_EQ(vslConfigInt("video.height", 0), 600);
    EXPECT_EQ(vslConfigString("video.width"), nullptr);
    EXPECT_TRUE(log.has("config: " + path + ":2: a NUL byte; the line is ignored\n")) << log.text();
}

}  // namespace
