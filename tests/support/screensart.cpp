/*
 * Builds test data for the options and extras screens as pairs of an id and its bytes. Lists of
 * element places come first, the screen files are made from them, and small generated pictures
 * packed into art groups complete the set that screensArtEntries gathers. The font and the strings
 * have functions of their own, as they are not among these entries. Nothing is cached: a call
 * builds its data anew from constant tables.
 */
#include "support/screensart.h"

#include "support/bitmapfont.h"
#include "support/guimode.h"
#include "support/menuart.h"
#include "support/primart.h"
#include "support/screendecor.h"
#include "support/screenwriter.h"

namespace {

std::vector<MenuArtPlace> optionsElements()
{
    std::vector<MenuArtPlace> v;
    for (uint16_t n = 0x05; n <= 0x0B; ++n)
        v.push_back({n, 0, int16_t(100 + 20 * n)});
    v.push_back({0x15, 0, 60});
    // Three columns, rows 16 apart. The row comes from n - 0x16 alone, so the third column starts
    // low and wraps: 0x30 is 26 % 14 = row 12, y 212, while 0x32 is row 0, y 20.
    for (uint16_t n = 0x16; n < 0x3B; ++n)
        v.push_back({n, int16_t(n < 0x24 ? 40 : n < 0x30 ? 200 : 320), int16_t(20 + 16 * ((n - 0x16) % 14))});
    for (uint16_t n : {0x47, 0x48, 0x4A, 0x4B})
        v.push_back({n, 100, int16_t(n == 0x47 || n == 0x48 ? 150 : 250)});
    for (uint16_t n = 0x50; n < 0x54; ++n)
        v.push_back({n, 40, int16_t(40 * (n - 0x4F))});
    return v;
}

// Indexed by text style and turned into the font's colours in this order. The size 11 is repeated
// in screensArtStyleColour's range check.
const uint32_t kStyleColours[11] = {0xFFFFFF, 0xFFFF00, 0x00FF00, 0x00FFFF, 0xFFFFFF, 0xFFFFFF,
                                    0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFF0000};

// Keeps the top five bits of each 8-bit channel: 0xFFFF00 gives 31, 31, 0.
uint16_t to15(uint32_t rgb) { return primArt15((rgb >> 19) & 31, (rgb >> 11) & 31, (rgb >> 3) & 31); }

std::string extrasScreen()
{
    ScreenFile f;
    for (const ScreensArtPlace& p : screensArtExtrasPlaces()) {
        ScreenElement e;
        // Screen number in the high half, element number in the low: 0x03 becomes 0xA00D0003. The
        // cast comes first because the shift would overflow a 32-bit int.
        e.id = uint32_t(0xA00D) << 16 | p.n, e.font = kScreensArtStyledFont;
        e.x = p.x, e.y = p.y;
        f.elements.push_back(e);
    }
    return screenFile(f);
}

std::string solidPicture(uint16_t colour);

// Levels 0-11's pictures 0x4130-0x413B: blue squares.
std::vector<std::pair<uint32_t, std::string>> levelPictures()
{
    std::vector<std::pair<uint32_t, std::string>> v;
    for (uint16_t id = 0x4130; id < 0x413C; ++id)
        v.push_back({id, solidPicture(primArt15(0, 0, 31))});
    return v;
}

std::string solidPicture(uint16_t colour)
{
    PrimArtImage img;
    // 64 pixels for 8 x 8, each of index 1, so the picture shows the second palette entry.
    img.frames.push_back({8, 8, 0, 0, std::vector<uint8_t>(64, 1)});
    img.palettes.push_back({0, colour});
    return primArtImage(img);
}
}  // namespace

// The position decides the string number: entry 0 becomes 4246, entry 7 becomes 4253.
const char* const kScreensArtHiLabels[8] = {"Tricks", "Combos", "Grind", "Stall", "Air", "Jump", "Manual", "Drop"};

std::string screensArtStyledFont()
{
    std::vector<uint16_t> colours;
    for (uint32_t c : kStyleColours)
        colours.push_back(to15(c));
    return primArtFont(bitmapFontArt(colours));
}

// A style outside 0 to 10 gives white instead of reading past the table.
uint32_t screensArtStyleColour(int style) { return style >= 0 && style < 11 ? kStyleColours[style] : 0xFFFFFF; }

std::vector<ScreensArtPlace> screensArtExtrasPlaces()
{
    std::vector<ScreensArtPlace> v = {{0x03, 20, 64}, {0x04, 330, 10}, {0x05, 20, 20}, {0x06, 20, 36}, {0x07, 0, 100}};
    for (uint16_t n = 0x08; n <= 0x0F; ++n)
        v.push_back({n, 20, int16_t(60 + 20 * (n - 0x08))});
    for (uint16_t n = 0x10; n <= 0x13; ++n)
        v.push_back({n, 10, int16_t(200 + 20 * (n - 0x10))});
    // c is the row and the number's base the column: row 3 holds 0x23, 0x2B, 0x33 and 0x3B at y
    // 174.
    for (uint16_t c = 0; c < 8; ++c) {
        const int16_t y = int16_t(120 + 18 * c);
        v.push_back({uint16_t(0x20 + c), 20, y});
        v.push_back({uint16_t(0x28 + c), 100, y});
        v.push_back({uint16_t(0x30 + c), 200, y});
        v.push_back({uint16_t(0x38 + c), 280, y});
    }
    // Same x as the second to fourth columns, 28 above their first row.
    v.push_back({0x40, 100, 92});
    v.push_back({0x41, 200, 92});
    v.push_back({0x42, 280, 92});
    return v;
}

std::vector<std::pair<uint32_t, std::string>> screensArtStringOverrides()
{
    std::vector<std::pair<uint32_t, std::string>> v;
    for (uint32_t i = 0; i < 8; ++i)
        v.push_back({4246 + i, kScreensArtHiLabels[i]});
    // the goal list's title and set lines; every goal of every level and set
    // in three parts, which the goal message shows as three lines and the
    // information pages join
    v.push_back({8252, "Goals"});
    for (uint32_t c = 0; c < 3; ++c)
        v.push_back({8253 + c, "Goal set " + std::to_string(c + 1)});
    v.push_back({8256, "Every goal done"});
    static const char* const kGoalParts[4][3] = {{"Ride into", "the marked", "goal area"},
                                                 {"Land a trick", "off the", "big kicker"},
                                                 {"Grind the", "long rail", "end to end"},
                                                 {"Score 5000", "points in", "one combo"}};
    // The strides follow the loop bounds: 3 parts a goal, 12 strings a set, 36 a level. Level 1,
    // set 2, goal 3 starts at 8329 + 36 + 24 + 9 = 8398, and the last id is 8760. Changing a bound
    // without its stride makes ids collide or leaves gaps.
    for (uint32_t level = 0; level < 12; ++level)
        for (uint32_t set = 0; set < 3; ++set)
            for (uint32_t goal = 0; goal < 4; ++goal)
                for (uint32_t k = 0; k < 3; ++k)
                    v.push_back({8329 + 36 * level + 12 * set + 3 * goal + k, kGoalParts[goal][k]});
    return v;
}

std::vector<std::pair<uint32_t, std::string>> screensArtEntries()
{
    // 0xA00D is also built into the element ids in extrasScreen, so both have to change together.
    return {
        {0xA00C, menuArtScreen(0xA00C, optionsElements())},
        {0xE00C, primArtGroup(screenDecorOptionsArt())},
        {0xE015, primArtGroup({{7, primArtQuadrants(MenuArt::kBackdrop)}})},
        // the extras: the screen, its backdrop (8 of 0xA011) and the twelve level pictures
        {0xA00D, extrasScreen()},
        {0xE00D, primArtGroup({})},
        {0xE011, primArtGroup({{8, solidPicture(0)}})},
        {0xE00A, primArtGroup(levelPictures())},
    };
}
