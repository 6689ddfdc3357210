#include "platform/vsldialog.h"

#include <gtest/gtest.h>
#include <string>

namespace {
constexpr SDL_MessageBoxButtonFlags kRet = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
constexpr SDL_MessageBoxButtonFlags kEsc = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;

// A box's buttons in order as "id text [ret] [esc]", one per line.
std::string describe(const SDL_MessageBoxData& data)
{
    std::string out;
    for (int i = 0; i < data.numbuttons; i++) {
        const SDL_MessageBoxButtonData& b = data.buttons[i];
        out += std::to_string(b.buttonID) + " " + b.text;
        if (b.flags & kRet)
            out += " ret";
        if (b.flags & kEsc)
            out += " esc";
        out += "\n";
    }
    return out;
}
}  // namespace

// Styles as Win32 numbers. The buttons of each style, left to right: the default one answers Return,
// the style's escape button Escape; the icon follows the icon bits.
TEST(VslDialog, BoxDataFollowsTheStyleBits)
{
    struct Case {
        UINT                style;
        const char*         buttons;
        SDL_MessageBoxFlags icon;
    };
    const Case cases[] = {
        {0x0, "1 OK ret esc\n", SDL_MESSAGEBOX_INFORMATION},
        {7, "1 OK ret esc\n", SDL_MESSAGEBOX_INFORMATION},
        {0x1F, "1 OK ret esc\n", SDL_MESSAGEBOX_ERROR},
        {0x31, "1 OK ret\n2 Cancel esc\n", SDL_MESSAGEBOX_WARNING},
        {0x102, "3 Abort\n4 Retry ret\n5 Ignore\n", SDL_MESSAGEBOX_INFORMATION},
        {0x243, "6 Yes\n7 No\n2 Cancel ret esc\n",
         SDL_MESSAGEBOX_INFORMATION},
        // the quit question: question icon, "No" the default
        {0x10124, "6 Yes\n7 No ret\n", SDL_MESSAGEBOX_INFORMATION},
        {0x3F4, "6 Yes ret\n7 No\n", SDL_MESSAGEBOX_INFORMATION},  // no fourth button
        {0x204, "6 Yes ret\n7 No\n", SDL_MESSAGEBOX_INFORMATION},        // nor a third
        {0x55, "4 Retry ret\n2 Cancel esc\n", SDL_MESSAGEBOX_INFORMATION},
        {0x206, "2 Cancel esc\n10 Try Again\n11 Continue ret\n", SDL_MESSAGEBOX_INFORMATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        SDL_MessageBoxButtonData buttons[3];
        SDL_MessageBoxData       data = {};
        vslDialogBoxData(nullptr, c.style, "Cap", "Text", buttons, &data);
        EXPECT_EQ(describe(data), c.buttons);
        EXPECT_EQ(data.flags, c.icon | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT);
        EXPECT_STREQ(data.title, "Cap");
        EXPECT_STREQ(data.message, "Text");
    }
    SDL_MessageBoxButtonData buttons[3];
    SDL_MessageBoxData       data = {};
    vslDialogBoxData(nullptr, 0, nullptr, nullptr, buttons, &data);
    EXPECT_STREQ(data.title, "Error");
    EXPECT_STREQ(data.message, "");
}
