#include "support/menuart.h"

#include "support/guimode.h"
#include "support/primart.h"
#include "support/screenwriter.h"

const uint16_t MenuArt::kBackdrop[4] = {primArt15(31, 0, 0), primArt15(0, 31, 0), primArt15(0, 0, 31),
                                        primArt15(31, 31, 0)};

namespace {
std::string screenOf(uint16_t screen, const std::vector<uint16_t>& elements)
{
    ScreenFile f;
    for (uint16_t n : elements) {
        ScreenElement e;
        e.id = uint32_t(screen) << 16 | n, e.font = kGuiTestFont;
        f.elements.push_back(e);
    }
    return screenFile(f);
}
}  // namespace

std::vector<std::pair<uint32_t, std::string>> menuArtEntries()
{
    return {
        {0xA005, screenOf(0xA005, {1, 2, 3, 4, 5, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10})},
        {0xE005, primArtGroup({})},
        {0xE007, primArtGroup({{1, primArtQuadrants(MenuArt::kBackdrop)}})},
    };
}

std::vector<std::string> menuArtTexts()
{
    std::vector<std::string> t(700);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = "S" + std::to_string(i);
    return t;
}
