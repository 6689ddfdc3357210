#include "support/screensart.h"

#include "support/guimode.h"
#include "support/menuart.h"
#include "support/primart.h"
#include "support/screenwriter.h"

namespace {

std::vector<MenuArtPlace> optionsElements()
{
    std::vector<MenuArtPlace> v;
    for (uint16_t n = 0x05; n <= 0x0B; ++n)
        v.push_back({n, 0, int16_t(100 + 20 * n)});
    v.push_back({0x15, 0, 60});
    for (uint16_t n = 0x16; n < 0x3B; ++n)
        v.push_back({n, int16_t(n < 0x24 ? 40 : n < 0x30 ? 200 : 320), int16_t(20 + 16 * ((n - 0x16) % 14))});
    for (uint16_t n : {0x47, 0x48, 0x4A, 0x4B})
        v.push_back({n, 100, int16_t(n == 0x47 || n == 0x48 ? 150 : 250)});
    for (uint16_t n = 0x50; n < 0x54; ++n)
        v.push_back({n, 40, int16_t(40 * (n - 0x4F))});
    return v;
}
}  // namespace

std::vector<std::pair<uint32_t, std::string>> screensArtEntries()
{
    return {
        {0xA00C, menuArtScreen(0xA00C, optionsElements())},
        {0xE00C, primArtGroup({})},
        {0xE015, primArtGroup({{7, primArtQuadrants(MenuArt::kBackdrop)}})},
    };
}
