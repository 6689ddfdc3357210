#include "support/menuart.h"

#include "support/guimode.h"
#include "support/primart.h"
#include "support/screenwriter.h"

const uint16_t MenuArt::kBackdrop[4] = {primArt15(31, 0, 0), primArt15(0, 31, 0), primArt15(0, 0, 31),
                                        primArt15(31, 31, 0)};

uint16_t MenuArt::colourOf(uint16_t picture)
{
    // distinct, never grey: red and green from the id, blue full
    return primArt15(picture * 7u % 32u, picture * 13u % 24u + 4u, 31);
}

namespace {
std::string solid(uint16_t picture)
{
    PrimArtImage img;
    img.frames.push_back({8, 8, 0, 0, std::vector<uint8_t>(64, 1)});
    img.palettes.push_back({0, MenuArt::colourOf(picture)});
    return primArtImage(img);
}

std::string groupOf(uint16_t first, int count, uint16_t first2 = 0, int count2 = 0)
{
    std::vector<std::pair<uint32_t, std::string>> g;
    for (int i = 0; i < count; ++i)
        g.push_back({uint16_t(first + i), solid(uint16_t(first + i))});
    for (int i = 0; i < count2; ++i)
        g.push_back({uint16_t(first2 + i), solid(uint16_t(first2 + i))});
    return primArtGroup(g);
}

}  // namespace

std::vector<std::pair<uint32_t, std::string>> menuArtEntries()
{
    std::vector<std::pair<uint32_t, std::string>> entries = {
        {0xA005, menuArtScreen(0xA005, {{1}, {2}, {3}, {4}, {5}, {0x0A}, {0x0B}, {0x0C}, {0x0D}, {0x0E}, {0x0F}, {0x10}})},
        {0xE005, primArtGroup({})},
        {0xE007, primArtGroup({{1, primArtQuadrants(MenuArt::kBackdrop)}})},
        // the carousel's names over its pictures, the caption box's font
        {0xA009, menuArtScreen(0xA009, {{0x01}, {0x04}, {0x05}, {0x0D}, {0x0E}, {0x0F}, {0x10}, {0x12, 150, 40},
                                   {0x13, 150, 40}, {0x14, 150, 40}, {0x15}, {0x16}, {0x17}, {0x1E}, {0x1F}, {0x20},
                                   {0x21}, {0x22}})},
        {0xE009, primArtGroup({})},
        {0xE00E, primArtGroup({{3, primArtQuadrants(MenuArt::kBackdrop)}})},
        {0xE001, primArtGroup({{0x40C4, solid(0x40C4)}})},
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
    std::vector<std::string> t(700);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = "S" + std::to_string(i);
    return t;
}

std::string menuArtScreen(uint16_t screen, const std::vector<MenuArtPlace>& elements)
{
    ScreenFile f;
    for (const MenuArtPlace& p : elements) {
        ScreenElement e;
        e.id = uint32_t(screen) << 16 | p.n, e.font = kGuiTestFont;
        e.x = p.x, e.y = p.y;
        f.elements.push_back(e);
    }
    return screenFile(f);
}
