// The built program on damaged copies of the synthetic game folder: every
// run either ends with a failure code and a fatal line that names the file
// it was reading, or rides on as it would on the whole folder.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/vsllog.h"
#include "support/fastclock.h"
#include "support/gamefolder.h"
#include "support/processrun.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {
enum class Harm { Cut, Flip, Empty, Zero, Remove, Directory, SwapWithTables, GrowMaterialSize, ShortDefinition,
                  GarbleReference, WidenTexture };

struct Case {
    const char* file;  // in the game folder, as '/' paths
    Harm        harm;
    const char* says  = nullptr;  // a line the log must hold, whatever the run's end
    const char* named = nullptr;  // the file the fatal line names, when not the harmed one
    const char* trap  = nullptr;  // the run ends in this trap rather than a fatal error
};

// False when the file held nothing the harm could change.
bool harm(const TempDir& game, const Case& c)
{
    const fs::path p     = fs::path(game.path()) / c.file;
    std::string    bytes = readFile(p.string());
    switch (c.harm) {
    case Harm::Cut: game.write(c.file, bytes.substr(0, bytes.size() / 2)); break;
    case Harm::Flip:
        // a byte in every seventh past the first eight: headers survive, the data does not
        for (size_t i = 8; i < bytes.size(); i += std::max<size_t>(1, bytes.size() / 7))
            bytes[i] = char(bytes[i] ^ 0xA5);
        game.write(c.file, bytes);
        break;
    case Harm::Empty: game.write(c.file, ""); break;
    case Harm::Zero: game.write(c.file, std::string(bytes.size(), '\0')); break;
    case Harm::Remove: fs::remove(p); break;
    case Harm::Directory:
        fs::remove(p);
        fs::create_directory(p);
        break;
    case Harm::SwapWithTables: game.write(c.file, readFile(game.file("Assets/Tables.QAL"))); break;
    case Harm::GrowMaterialSize:
        // a scene's materials record (type 1) claiming 0xF50000 bytes more than its file
        for (size_t at = bytes.find("SCFI"); at != std::string::npos; at = bytes.find("SCFI", at + 4))
            if (at + 16 <= bytes.size() && bytes[at + 8] == 1)
                bytes[at + 14] = char(uint8_t(bytes[at + 14]) + 0xF5);
        game.write(c.file, bytes);
        break;
    case Harm::ShortDefinition: {
        // the first material's definition said to be two words, the first of them not
        // its size; the file keeps its length, the rest of the old body left unread
        const size_t madf = bytes.find("MADF");
        if (madf == std::string::npos)
            return false;
        bytes.replace(madf + 4, 8, std::string("\x08\0\0\0\0\0\0\0", 8));
        game.write(c.file, bytes);
        break;
    }
    case Harm::GarbleReference: {
        // a by-reference library's last member name, its file part's first byte
        const size_t at = bytes.rfind('\\');
        if (at == std::string::npos || at + 1 >= bytes.size())
            return false;
        bytes[at + 1] = char(bytes[at + 1] ^ 0xA5);
        game.write(c.file, bytes);
        break;
    }
    case Harm::WidenTexture: {
        // a run-length BMP 4096 wide: it needs no more bytes, and the device
        // keeps sizes up to 2048 only, so the image is resampled
        bool widened = false;
        for (size_t at = bytes.find("BM"); at != std::string::npos; at = bytes.find("BM", at + 2))
            if (at + 34 <= bytes.size() && bytes[at + 14] == 40 && bytes[at + 30] == 1) {
                bytes.replace(at + 18, 4, std::string("\0\x10\0\0", 4));
                widened = true;
            }
        game.write(c.file, bytes);
        return widened;
    }
    }
    return true;
}

// Upper case, '/' for '\': the game names its files in any case and with either.
std::string folded(std::string s)
{
    for (char& ch : s)
        ch = ch == '\\' ? '/' : char(std::toupper((unsigned char)ch));
    return s;
}

// The line that ended a failed run: a fatal error or a failed start.
std::string endingLine(const std::string& out)
{
    std::string last;
    for (size_t at = 0; at < out.size();) {
        size_t      end  = out.find('\n', at);
        std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.find("fatal error: ") != std::string::npos || line.find("engine: start failed") != std::string::npos)
            last = line;
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return last;
}

struct Outcome {
    ProcessRun  run;
    std::string hashes;
    bool        harmed = true;
};

// The first line holding part, or "".
std::string lineWith(const std::string& out, const std::string& part)
{
    const size_t at = out.find(part);
    if (at == std::string::npos)
        return "";
    const size_t begin = out.rfind('\n', at);
    const size_t start = begin == std::string::npos ? 0 : begin + 1;
    return out.substr(start, out.find('\n', at) - start);
}
}  // namespace

TEST(BadData, EveryDamagedFileEndsNamedOrRidesOn)
{
    TempDir           bin, pristine;
    const std::string exe = programCopy(bin.path());
    ASSERT_FALSE(exe.empty()) << "the program is not built";
    gameFolderWrite(pristine.path());
    const std::string ini = bin.write("settings.ini", "[video]\nfullscreen = 0\nwidth = 800\nheight = 600\n");
    // the first level's free ride: the selection's stages, then up and left held
    const std::string keys = "VSL_KEYS=f6:down,f20:down,f34:enter,f98:enter,f108:enter,f118:enter,f136:enter,"
                             "f214:enter,f230:up*40,f250:left*20";

    // One of each kind of file the folder has, with the harms that reach its readers.
    const Case cases[] = {
        {nullptr, Harm::Cut},  // the whole folder: the ride every other case is held against
        {"Scene.Txt", Harm::Cut},
        {"Scene.Txt", Harm::Empty},
        {"Assets/levels.txt", Harm::Flip},
        // the included file read, the database lacks the level's scene: the empty file is named
        {"Assets/levels.txt", Harm::Empty},
        {"Assets/common.txt", Harm::Remove},
        // the include's last block runs on into the database: the error comes there
        {"Assets/common.txt", Harm::Cut},
        {"Assets/common.txt", Harm::Directory, "\nfile: Assets/common.txt is a folder, not a file\n"},
        {"Assets/Levels/course00.scn", Harm::Cut},
        {"Assets/Levels/course00.scn", Harm::GrowMaterialSize},
        {"Assets/Levels/course00.bsp", Harm::Cut},
        {"Assets/Levels/course00.mat", Harm::Flip},
        {"Assets/Levels/course00.mat", Harm::ShortDefinition, "fatal error: MADF Mismatch"},
        {"Assets/Levels/course00.mat", Harm::WidenTexture, nullptr, nullptr,
         "TRAP: unported original function 004f25d0 "},
        {"Assets/Levels/course00.pdf", Harm::Flip},
        // no definitions at all: the first placed prop finds none for it
        {"Assets/Levels/course00.pdf", Harm::Zero, "fatal error: qprop : No prop def corresponds to the prop"},
        {"Assets/Levels/course00.prp", Harm::Flip},
        {"Assets/Levels/course00.pts", Harm::Flip},
        {"Assets/Levels/course00.tag", Harm::Directory},
        {"Assets/Models/Riders/Rider001.qmd", Harm::Empty},
        {"Assets/Models/Bikes/Bike00_0.qmd", Harm::Flip},
        {"Assets/Tables.QAL", Harm::Remove},
        {"Assets/Tables.QAL", Harm::GarbleReference, "(asset group 0, entry 0, a reference to Assets\\Tables\\?-0.bin)"},
        {"Assets/MiscData.QAL", Harm::Flip},
        {"Assets/Material.QAL", Harm::Cut},
        {"Assets/Replay.QAL", Harm::Flip},
        {"Assets/intwrap.qal", Harm::Cut},
        {"Assets/MOTION.QAL", Harm::Cut, "\nQARTVIEW: Failed to open motion bank 0\n"},
        {"Assets/MOTION.QAL", Harm::SwapWithTables},
        {"Assets/shadowMap.Bmp", Harm::Cut},
        {"bin/audio/SFXCHR00.QSD", Harm::Cut},
        {"bin/audio/MUSIC.QSD", Harm::Remove},
        {"bin/audio/SFXMEN00.QSD", Harm::Empty},
        {"save/SAVE.DAT", Harm::SwapWithTables},
    };
    constexpr size_t     kCases = std::size(cases);
    std::vector<Outcome> outcomes(kCases);
    std::atomic<size_t>  next{0};
    auto                 worker = [&] {
        for (size_t i; (i = next++) < kCases;) {
            TempDir game;
            fs::copy(pristine.path(), game.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            if (cases[i].file)
                outcomes[i].harmed = harm(game, cases[i]);
            const std::string hashes = game.file("hash.txt");
            outcomes[i].run    = runProgram(exe, game.path(),
                                            withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=300", keys,
                                                           "VSL_SIM_HASH=" + hashes, "VSL_GPU=null",
                                                           "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}));
            outcomes[i].hashes = readFile(hashes);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back(worker);
    for (std::thread& t : threads)
        t.join();

    const Outcome& whole = outcomes[0];
    ASSERT_EQ(whole.run.code, 0) << whole.run.output;
    ASSERT_NE(whole.run.output.rfind("fastclock: ", 0), std::string::npos) << "the fast clock was taken";
    const size_t rideLines = size_t(std::count(whole.hashes.begin(), whole.hashes.end(), '\n'));
    ASSERT_GT(rideLines, 100u) << "the whole folder's ride reached the level";
    size_t failed = 0;
    for (size_t i = 1; i < kCases; i++) {
        const Case&       c   = cases[i];
        const ProcessRun& r   = outcomes[i].run;
        const std::string tag = std::string(c.file) + " harm " + std::to_string(int(c.harm));
        EXPECT_TRUE(outcomes[i].harmed) << tag << ": nothing to harm";
        EXPECT_NE(r.code, 255) << tag << ": the normal quit's code\n" << r.output;
        if (c.says) {
            EXPECT_NE(r.output.find(c.says), std::string::npos) << tag << "\n" << r.output;
        }
        if (r.code == 0) {
            // rode on: the same ride, nothing fatal
            EXPECT_EQ(endingLine(r.output), "") << tag;
            EXPECT_EQ(size_t(std::count(outcomes[i].hashes.begin(), outcomes[i].hashes.end(), '\n')), rideLines)
                << tag << "\n" << r.output;
            continue;
        }
        failed++;
        EXPECT_EQ(r.code, 3) << tag << "\n" << r.output;
        const std::string named = "WHILE READING " + folded(c.named ? c.named : c.file);
        if (c.trap) {
            const std::string line = lineWith(r.output, c.trap);
            EXPECT_NE(line, "") << tag << ": ended in the trap\n" << r.output;
            EXPECT_NE(folded(line).find(named), std::string::npos) << tag << ": the trap line names the file\n"
                                                                   << r.output;
            continue;
        }
        const std::string line = endingLine(r.output);
        EXPECT_NE(folded(line).find(named), std::string::npos) << tag << ": the fatal line names the file\n"
                                                               << r.output;
        EXPECT_EQ(r.output.find("TRAP: "), std::string::npos) << tag << ": reads as a crash\n" << r.output;
    }
    EXPECT_GT(failed, kCases / 2) << "most harms reach a reader that stops";
}
