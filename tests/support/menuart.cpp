/*
 * Builds the menus' data in memory: screen files, solid-colour pictures, a font and the language
 * strings. A picture's colour is computed from its id, so a test can work out which picture a
 * pixel belongs to by calling the same colourOf that painted it. The entry list combines screens
 * and picture groups under their library ids, while the texts are filled in layers, later ones
 * replacing earlier ones. Ids here have to agree with those the menus ask for.
 */
#include "support/menuart.h"

#include "support/bitmapfont.h"
#include "support/gametables.h"
#include "support/guimode.h"
#include "support/primart.h"
#include "support/screendecor.h"
#include "support/screenwriter.h"

#include "com/menu/menutables.inc"

const uint16_t MenuArt::kBackdrop[4] = {primArt15(31, 0, 0), primArt15(0, 31, 0), primArt15(0, 0, 31),
                                        primArt15(27, 25, 31)};
const uint16_t MenuArt::kFrame        = primArt15(2, 4, 14);

// Ids fewer than 96 apart get different colours, as red repeats every 32 ids and green every 24.
// Green stays within 4 to 27 and so never equals the full blue, which rules out grey. For 0x4110
// the result is red 16, green 4; for 0x4111 it is red 23, green 17.
uint16_t MenuArt::colourOf(uint16_t picture)
{
    // distinct, never grey: red and green from the id, blue full
    return primArt15(picture * 7u % 32u, picture * 13u % 24u + 4u, 31);
}

std::string menuArtSolid(uint16_t colour)
{
    PrimArtImage img;
    // All 64 pixels hold index 1, so the colour has to be the palette's second entry; entry 0 is
    // there only to fill its place.
    img.frames.push_back({8, 8, 0, 0, std::vector<uint8_t>(64, 1)});
    img.palettes.push_back({0, colour});
    return primArtImage(img);
}

namespace {
std::string solid(uint16_t picture) { return menuArtSolid(MenuArt::colourOf(picture)); }

// Makes a group from one or two runs of consecutive picture ids, each picture in its own colour.
// With 0x4100, 5 and 0x4096, 32 it holds 0x4100 to 0x4104 and then 0x4096 to 0x40B5. A second
// count of 0 leaves that run out.
std::string groupOf(uint16_t first, int count, uint16_t first2 = 0, int count2 = 0)
{
    std::vector<std::pair<uint32_t, std::string>> g;
    for (int i = 0; i < count; ++i)
        g.push_back({uint16_t(first + i), solid(uint16_t(first + i))});
    for (int i = 0; i < count2; ++i)
        g.push_back({uint16_t(first2 + i), solid(uint16_t(first2 + i))});
    return primArtGroup(g);
}


// What the front end's texts say, by string number; riders, bikes, styles,
// level names and captions are made in menuArtTexts.
struct MenuArtText {
    uint16_t    id;
    const char* text;
};
const MenuArtText kMenuArtTexts[] = {
    {25, "Bonus option 1"}, {26, "Bonus option 2"}, {29, "Bonus option 3"}, {30, "Bonus option 4"},
    {31, "Bonus option 5"}, {32, "Bonus option 6"}, {33, "Bonus option 7"}, {34, "Bonus option 8"},
    {35, "Press Start"}, {36, "Career"}, {37, "Timed ride"}, {38, "Free ride"}, {40, "Save and load"},
    {41, "Extras"}, {42, "Options"}, {44, "Quit"},
    {47, "Level info"}, {48, "Goal set 1"}, {49, "Goal set 2"}, {50, "Goal set 3"},
    {51, "High scores"}, {52, "Movies"}, {53, "Credits"},
    {58, "Locked"}, {59, "Player %d"},
    {306, "Controls"}, {307, "Game options"}, {309, "Colour bars"}, {313, "Sound"}, {314, "On"}, {315, "Off"},
    {585, "Language"}, {587, "English"}, {588, "Deutsch"}, {589, "Francais"},
    {590, "Save to slot 1"}, {591, "Save to slot 2"}, {592, "Load from slot 1"}, {593, "Load from slot 2"},
    {600, "Choose a slot"}, {601, "Looking for a save"}, {604, "Please wait"}, {605, "Memory card"},
    {606, "Game loaded"}, {608, "A new game starts"}, {609, "Could not load the game"}, {610, "No save found"},
    {611, "No memory card"}, {612, "The card is full"}, {613, "Saving"}, {614, "Game saved"},
    {615, "Could not save the game"}, {617, "slot %d"}, {618, "The card is not formatted"},
    {619, "Format it now?"}, {620, "The save will be overwritten"}, {622, "Checking the card"},
    {623, "Formatting"}, {626, "The save is damaged"},
};

}  // namespace

// The twelve style groups from 0xE017 to 0xE022 repeat the same five picture ids, so a style looks
// the same whichever rider's group it was loaded from.
std::vector<std::pair<uint32_t, std::string>> menuArtEntries()
{
    std::vector<std::pair<uint32_t, std::string>> entries = {
        {0xA005, menuArtScreen(0xA005, {{1}, {2}, {3}, {4}, {5}, {0x0A}, {0x0B}, {0x0C}, {0x0D}, {0x0E}, {0x0F}, {0x10}})},
        {0xE005, primArtGroup({{kScreenDecorSprite, screenDecorSprite()}})},
        {0xE007, primArtGroup({{1, primArtQuadrants(MenuArt::kBackdrop)}})},
        {0xA009, menuArtSelectScreen()},
        {0xE009, primArtGroup({})},
        {0xE00E, primArtGroup({{3, primArtQuadrants(MenuArt::kBackdrop)}})},
        {0xE001, primArtGroup({{0x40C4, menuArtSolid(MenuArt::kFrame)}})},
        {0xE004, groupOf(0x40B6, 12)},
        {0xE002, groupOf(0x4100, 5, 0x4096, 32)},  // the bikes and the turntable's frames
        {0xE003, groupOf(0x4120, 12)},
    };
    // every rider's style group, each with the five style pictures
    for (uint32_t group = 0xE017; group <= 0xE022; group++)
        entries.push_back({group, groupOf(0x4110, 5)});
    return entries;
}

std::vector<std::string> menuArtTexts()
{
    // Every slot first gets its number as text, so a string the menus show without an entry of its
    // own can be identified on screen. The fixed table and the computed texts then overwrite their
    // slots.
    std::vector<std::string> t(700);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = "Text " + std::to_string(i);
    t[0] = "";
    for (const MenuArtText& e : kMenuArtTexts)
        t[e.id] = e.text;
    static const char* const kStyles[5] = {"Street", "Vert", "Flatland", "Dirt", "Park"};
    static const char* const kBikes[5]  = {"Roadster", "Dirt Jumper", "Flatlander", "Park Frame", "Trail Racer"};
    static const char* const kHomes[12] = {"Harbour Town", "Northfield", "Riverside", "Old Quarter",
                                           "Hillcrest",    "Eastport",   "Millbrook", "Southgate",
                                           "Lakeview",     "Westend",    "Stonebridge", "Bayside"};
    // The id ranges are laid out for twelve riders: names from 222, bike names from 234 and
    // captions from 400, five to a rider, the last ending at 459 just before the bike captions.
    // kHomes also has twelve entries, so a larger kGameRiders would read past it.
    for (int r = 0; r < kGameRiders; ++r) {
        const std::string name  = kGameRiderNames[r];
        // A name without a space is taken whole, since find then gives npos and substr runs to the
        // end.
        const std::string first = name.substr(0, name.find(' '));
        // Rider 2 has the name at 224, bikes at 244 to 248 and caption lines at 410 to 414.
        t[size_t(222 + r)]      = name;
        for (int b = 0; b < 5; ++b)
            t[size_t(234 + 5 * r + b)] = first + "'s " + kBikes[b];
        // the caption's lines: "#b" a label, "#y" its value in the second style
        const size_t c = size_t(400 + 5 * r);
        t[c]           = "#bRider: #y" + name;
        t[c + 1]       = std::string("#bStyle: #y") + kStyles[r % 5];
        t[c + 2]       = std::string("#bHome: #y") + kHomes[r];
        t[c + 3]       = "#bAge: #y" + std::to_string(17 + r);
        t[c + 4]       = std::string("#bStance: #y") + (r % 2 ? "Goofy" : "Regular");
    }
    for (int s = 0; s < 5; ++s)
        t[size_t(300 + s)] = kStyles[s];
    for (int b = 0; b < 5; ++b) {
        // Each bike takes two strings, frame then weight: bike 4 has 468 and 469, the latter
        // reading 14 kg.
        t[size_t(460 + 2 * b)] = std::string("#bFrame: #y") + kBikes[b];
        t[size_t(461 + 2 * b)] = "#bWeight: #y" + std::to_string(10 + b) + " kg";
    }
    static const char* const kLevels[12] = {"Dockyard", "Rooftops", "Quarry",  "Harbour",   "Old Mill",  "Rail Yard",
                                            "Arena",    "Skatepark", "Canyon", "Stadium", "Night Jam", "Final Bowl"};
    for (int l = 0; l < kGameLevels; ++l) {
        // Level string ids come from the menus' own tables, so these texts follow the tables if
        // they change. The first six levels are numbered as career levels and the rest start again
        // as contests: index 7 gives "Contest 2: Skatepark".
        t[size_t(kMenuTable_levelNames[0][l])] = kLevels[l];
        t[size_t(kMenuTable_levelCaptions[l][0])] =
            (l < 6 ? "Career level " + std::to_string(l + 1) : "Contest " + std::to_string(l - 5)) + ": " + kLevels[l];
    }
    return t;
}

std::string menuArtScreen(uint16_t screen, const std::vector<MenuArtPlace>& elements)
{
    ScreenFile f;
    for (const MenuArtPlace& p : elements) {
        ScreenElement e;
        // The screen fills the upper 16 bits and the element number the lower: element 0x12 of
        // screen 0xA009 becomes 0xA0090012.
        e.id = uint32_t(screen) << 16 | p.n, e.font = kGuiTestFont;
        e.x = p.x, e.y = p.y, e.sprite = p.sprite;
        f.elements.push_back(e);
    }
    // Applied once the elements are all in, so the decoration works on the complete list.
    screenDecorApply(screen, f);
    return screenFile(f);
}

// Elements given by number alone sit at (0, 0) without a sprite, the defaults of MenuArtPlace;
// only the three names are moved.
std::string menuArtSelectScreen(uint16_t barsSprite)
{
    // the carousel's names over its pictures, the caption box's font
    return menuArtScreen(0xA009, {{0x01}, {0x04}, {0x05}, {0x0D}, {0x0E}, {0x0F}, {0x10}, {0x12, 150, 40},
                                  {0x13, 150, 40}, {0x14, 150, 40}, {0x15}, {0x16}, {0x17}, {0x1E, 0, 0, barsSprite},
                                  {0x1F}, {0x20}, {0x21}, {0x22}});
}

std::string menuArtFont()
{
    std::vector<uint16_t> colours(16, 0);
    colours[0] = primArt15(31, 31, 31);
    return primArtFont(bitmapFontArt(colours));
}
