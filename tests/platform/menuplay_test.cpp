// The menu player (support/menuplay.h): its keys as the program reads them,
// the screens it reads from a log, its judge of screens no key leaves, and a
// few seeds played through the built program.
#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "pacing/vslpacing.h"
#include "support/menuplay.h"
#include "support/tempdir.h"

namespace {
uint32_t gFrame;

uint8_t codeOf(const std::string& key)
{
    if (key.size() == 1)
        return 0;  // letters and riding keys: not looked at
    const std::pair<const char*, uint8_t> names[] = {{"enter", 0x1C}, {"esc", 0x01},   {"space", 0x39},
                                                     {"up", 0xC8},    {"down", 0xD0},  {"left", 0xCB},
                                                     {"right", 0xCD}};
    for (const auto& [name, code] : names)
        if (key == name)
            return code;
    return 0;
}
}  // namespace

// The program's script reader takes every seed's presses, each an event of
// its own that is held at its frames and let go before the next press of
// any key (two presses of one key that touched would read as one).
TEST(MenuPlayKeys, TheProgramReadsEachPressApart)
{
    std::set<std::string> scripts;
    for (uint64_t seed : {1ull, 2ull, 77ull, 0xFFFFFFFFFFFFull}) {
        SCOPED_TRACE(seed);
        const MenuKeys k = menuPlayKeys(seed, 9000);
        EXPECT_EQ(menuPlayKeys(seed, 9000).script, k.script);
        EXPECT_TRUE(scripts.insert(k.script).second) << "another seed, other keys";
        ASSERT_FALSE(k.presses.empty());
        EXPECT_GT(std::count_if(k.presses.begin(), k.presses.end(), [](const MenuPress& p) { return p.key == "esc"; }),
                  5);
        for (size_t i = 1; i < k.presses.size(); i++)
            ASSERT_GT(k.presses[i].at, k.presses[i - 1].at + k.presses[i - 1].frames) << "press " << i;
        EXPECT_LT(k.presses.back().at, 9000u);

        EnvVar v("VSL_KEYS", k.script.c_str());
        ASSERT_EQ(vslKeysInstall(), 1);
        vslPacingSetFrameSource([] { return gFrame; });
        for (const MenuPress& p : k.presses) {
            uint8_t state[256] = {};
            gFrame             = p.at;
            ASSERT_EQ(vslKeysFillState(state, 256), int(k.presses.size()));
            if (const uint8_t code = codeOf(p.key)) {
                EXPECT_EQ(state[code], 0x80) << p.key << " at frame " << p.at;
            }
            uint8_t after[256] = {};
            gFrame             = p.at + p.frames;
            vslKeysFillState(after, 256);
            if (const uint8_t code = codeOf(p.key)) {
                EXPECT_EQ(after[code], 0) << p.key << " let go after frame " << p.at;
            }
        }
        vslPacingSetFrameSource(nullptr);
    }
}

// The screens come from the front end's, the selection's and the overlay's
// own lines, each at the frame of the last key line before it.
TEST(MenuPlayVisits, ReadsTheScreensFromTheProgramsLines)
{
    const std::string log = "OutputDebugString: GUISFILE: screen A005\n"
                            "VSL_KEYS: frame 40 (700 ms): event 0 (1 keys, first DIK 0x1c, 3 frames)\n"
                            "OutputDebugString: GUISFILE: screen A009\n"
                            "OutputDebugString: SELECT: stage -1\n"
                            "OutputDebugString: SELECT: stage 0\n"
                            "VSL_KEYS: frame 90 (1500 ms): event 1 (1 keys, first DIK 0x1c, 3 frames)\n"
                            "OutputDebugString: SELECT: stage 3\n"
                            "OutputDebugString: SELECT: stage 4\n"
                            "OutputDebugString: - SCENE INFO FOR:ASSETS\\LEVELS\\course00.bsp\n"
                            "OutputDebugString: OVERLAY: screen 12\n"
                            "OutputDebugString: OVERLAY: screen 0\n"
                            "VSL_KEYS: frame 300 (5000 ms): event 2 (1 keys, first DIK 0x01, 3 frames)\n"
                            "OutputDebugString: OVERLAY: screen 1\n"
                            "OutputDebugString: OVERLAY: screen 19\n"
                            "OutputDebugString: OVERLAY: screen 40 ignored\n"
                            "OutputDebugString: GUISFILE: screen A00C\n"
                            "OutputDebugString: GUIMAIN: page changed\n"
                            "OutputDebugString: GUISFILE: screen B123\n";
    uint32_t               last = 0;
    const std::vector<MenuVisit> v = menuPlayVisits(log, &last);
    const std::vector<std::pair<uint32_t, std::string>> want = {
        {0, "title"},   {40, "select"},   {40, "select rider"}, {90, "select level"}, {90, "level"},
        {90, "mode intro"}, {90, "level"}, {300, "pause"},       {300, "high scores"}, {300, "options"},
        {300, "options"}, {300, "front B123"}};
    ASSERT_EQ(v.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(v[i].frame, want[i].first) << i;
        EXPECT_EQ(v[i].screen, want[i].second) << i;
    }
    EXPECT_TRUE(v[0].front && v[3].front && v[9].front && v[10].front);
    EXPECT_FALSE(v[4].front || v[7].front);
    EXPECT_EQ(last, 300u);
}

// A screen kept long while enter and escape were pressed again and again is
// a fault; a short stay, one with few escapes, or one broken by another
// page or a reload of the same screen is not.
TEST(MenuPlayJudge, AScreenNoKeyLeavesFails)
{
    MenuKeys keys;
    keys.frames = 10000;
    for (uint32_t f = 100; f < 9000; f += 100)
        keys.presses.push_back({f, 3, f % 300 == 0 ? "esc" : "enter"});  // 30 escapes, 59 enters
    struct Case {
        const char*            name;
        std::vector<MenuVisit> visits;
        uint32_t               end;
        size_t                 faults;
    };
    const Case cases[] = {
        {"kept to the end", {{50, "title", true}, {150, "options", true}}, 9000, 1},
        {"kept, then left", {{50, "options", true}, {8000, "title", true}}, 9000, 1},
        {"short stays", {{50, "options", true}, {2000, "title", true}, {4500, "options", true}, {7000, "title", true}},
         9000, 0},
        {"pages between", {{50, "options", true}, {2900, "options", true}, {5800, "options", true}}, 8000, 0},
        {"the run ends soon", {{50, "pause", false}}, 2000, 0},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> f = menuPlayJudge(c.visits, keys, c.end);
        EXPECT_EQ(f.size(), c.faults) << c.name << (f.empty() ? "" : ": " + f[0]);
    }
    MenuKeys fewEscapes = keys;
    for (MenuPress& p : fewEscapes.presses)
        p.key = "enter";
    EXPECT_TRUE(menuPlayJudge({{50, "options", true}}, fewEscapes, 9000).empty()) << "escape never pressed";
}

// A few seeds played through the built program from the start screens on:
// each ends as asked and reaches its screens, a level among them; seeds 1
// (on a save) and 8 (on none) go back to the menus from a level and into
// another.
struct MenuSeed {
    uint64_t                 seed;
    uint32_t                 returns;
    std::vector<std::string> screens;
};
void PrintTo(const MenuSeed& s, std::ostream* out) { *out << "seed " << s.seed; }
class MenuPlay : public ::testing::TestWithParam<MenuSeed> {};

TEST_P(MenuPlay, LeavesEveryScreenItOpens)
{
    const MenuSeed& s = GetParam();
    TempDir         scratch;
    MenuPlayer      player(scratch.path(), sourceDir());
    ASSERT_EQ(player.error(), "");
    const MenuPlayResult r = player.play(s.seed, 9000);
    std::string          faults, reached;
    for (const std::string& f : r.faults)
        faults += f + "\n";
    for (const std::string& n : r.reached)
        reached += n + ", ";
    EXPECT_EQ(faults, "") << "seed " << s.seed;
    EXPECT_EQ(r.fresh, s.seed % 2 == 0);
    EXPECT_GE(r.levels, 1u + s.returns) << reached;
    EXPECT_GE(r.returns, s.returns);
    for (const std::string& n : s.screens)
        EXPECT_NE(std::find(r.reached.begin(), r.reached.end(), n), r.reached.end()) << n << " in " << reached;
}

INSTANTIATE_TEST_SUITE_P(Seeds, MenuPlay,
                         ::testing::Values(MenuSeed{1, 1, {"title", "select level", "level", "confirm", "end menu"}},
                                           MenuSeed{8, 1, {"title", "select level", "level", "confirm", "goals"}},
                                           MenuSeed{229, 0, {"level", "pause options", "pause audio", "tricks",
                                                             "high scores"}}),
                         [](const auto& info) { return "seed" + std::to_string(info.param.seed); });
