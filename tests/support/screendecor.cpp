#include "support/screendecor.h"

#include <cstring>
#include <initializer_list>

#include "support/guimode.h"
#include "support/primart.h"

const uint32_t kScreenDecorFrames[4] = {0xFF8000, 0x00FFFF, 0xFFFF00, 0xFFFFFF};

namespace {
constexpr uint16_t kMainMenu = 0xA005;

uint16_t to15(uint32_t rgb) { return primArt15((rgb >> 19) & 31, (rgb >> 11) & 31, (rgb >> 3) & 31); }

void rgbOf(uint8_t out[3], uint32_t rgb)
{
    out[0] = uint8_t(rgb >> 16), out[1] = uint8_t(rgb >> 8), out[2] = uint8_t(rgb);
}

ScreenElement at(uint16_t screen, uint16_t n, uint16_t type, int16_t x, int16_t y)
{
    ScreenElement e;
    e.id = uint32_t(screen) << 16 | n, e.type = type, e.x = x, e.y = y;
    return e;
}

void animate(ScreenElement& e, uint16_t flags, std::initializer_list<uint16_t> frames, uint16_t duration)
{
    e.animFlags = flags;
    e.animCount = 0;
    for (uint16_t f : frames) {
        e.animFrames[e.animCount]      = f;
        e.animDurations[e.animCount++] = duration;
    }
}

std::vector<ScreenElement> mainMenuBanner()
{
    const ScreenDecorPlaces p = screenDecorPlaces();
    std::vector<ScreenElement> v;
    ScreenElement frame = at(kMainMenu, 0x30, 8, p.frame[0], p.frame[1]);
    frame.spriteDx = p.frame[2], frame.spriteDy = p.frame[3];
    rgbOf(frame.textRgb, p.frameRgb);
    v.push_back(frame);
    ScreenElement rule = at(kMainMenu, 0x31, 7, p.rule[0], p.rule[1]);
    rule.spriteDx = p.rule[2], rule.spriteDy = p.rule[3];
    rgbOf(rule.textRgb, p.ruleRgb);
    v.push_back(rule);
    // the banner's frames drawn by markup (its own sprite stays undrawn): a
    // lower-case directive, a text read over, an empty directive, a text for
    // a target none is set for, minus signs that cancel; a letter that is no
    // directive ends it
    ScreenElement markup = at(kMainMenu, 0x32, 1, p.markup[0][0], p.markup[0][1]);
    markup.sprite = kScreenDecorSprite, markup.animFlags = 0x01, markup.font = kGuiTestFont;
    markup.text   = "!S0,0,0!s24 0 1!T4,4$It~s on$!!!B$Bonus$!S 48, --0, 2!S72,-2-,3!Zoo";
    v.push_back(markup);
    // a badge twice its size, its frames running back and forth
    ScreenElement badge = at(kMainMenu, 0x33, 5, p.badge[0], p.badge[1]);
    badge.flags = 0x20, badge.scaleX = 512, badge.scaleY = 512, badge.sprite = kScreenDecorSprite;
    animate(badge, 0x0D00, {0, 1, 2, 3}, 3);
    v.push_back(badge);
    // the sound toggle, focused from the start: its label, its choice beside
    // it and, while focused, its focused sprite
    ScreenElement toggle = at(kMainMenu, 0x34, 3, p.toggleLabel[0], p.toggleLabel[1]);
    toggle.flags = 0x10, toggle.font = kGuiTestFont, toggle.text = "Sound";
    toggle.spriteFocused = kScreenDecorSprite, toggle.frame = 3;
    toggle.spriteDx = int16_t(p.toggleFocused[0] - p.toggleLabel[0]);
    toggle.toggleFont = kGuiTestFont, toggle.toggleX = int16_t(p.toggleChoice[0] - p.toggleLabel[0]);
    toggle.toggleY = int16_t(p.toggleChoice[1] - p.toggleLabel[1]), toggle.toggleFlags = 0x04;
    toggle.choices = "On|Off";
    v.push_back(toggle);
    // a placeholder, its sprite and text switched off
    ScreenElement none = at(kMainMenu, 0x35, 6, 0, 0);
    none.sprite = kScreenDecorSprite, none.animFlags = 0x02, none.text = "unseen", none.textFlags = 0x02;
    v.push_back(none);
    // two small badges running backwards, round and round and once (the
    // second placed by its scaled, wide width)
    ScreenElement round = at(kMainMenu, 0x38, 5, p.badge[0], int16_t(p.badge[1] + 24));
    round.sprite = kScreenDecorSprite;
    animate(round, 0x0700, {0, 1, 2, 3}, 1);
    v.push_back(round);
    ScreenElement once = at(kMainMenu, 0x39, 5, int16_t(p.badge[0] + 24), int16_t(p.badge[1] + 24));
    once.flags = 0x60, once.scaleX = once.scaleY = 384, once.sprite = kScreenDecorSprite;
    animate(once, 0x0300, {1, 2}, 1);
    v.push_back(once);
    // the music toggle: its choice coloured, centred in its scaled box
    ScreenElement music = at(kMainMenu, 0x3A, 3, p.toggleLabel[0], int16_t(p.toggleLabel[1] + 20));
    music.flags = 0x20, music.scaleX = music.scaleY = 320, music.width = 80, music.height = 16;
    music.font = kGuiTestFont, music.text = "Music";
    music.toggleFont = kGuiTestFont, music.toggleFlags = 0x70, music.choices = "Loud|Soft";
    rgbOf(music.toggleRgb, 0xFFFF80);
    v.push_back(music);
    // a two-line note right-aligned in fixed pitch, and a translucent,
    // tinted, centred label whose frames run once and stay on the last
    ScreenElement note = at(kMainMenu, 0x36, 1, p.note[0], p.note[1]);
    note.width = int16_t(p.note[2] - p.note[0]), note.height = int16_t(p.note[3] - p.note[1]), note.font = kGuiTestFont, note.textFlags = 0x2090, note.textSpacing = 7;
    note.text = "Bonus\nrides";
    rgbOf(note.textRgb, 0xFFFF00);
    v.push_back(note);
    ScreenElement ride = at(kMainMenu, 0x37, 1, 440, 36);
    ride.flags = 0x01C0, ride.sprite = kScreenDecorSprite, ride.alpha = 128, ride.font = kGuiTestFont;
    animate(ride, 0x010C, {3, 2, 1}, 2);
    ride.textFlags = 0x006C, ride.text = "Go";
    v.push_back(ride);
    return v;
}
}  // namespace

std::string screenDecorSprite()
{
    PrimArtImage img;
    std::vector<uint16_t> palette = {0};
    for (uint8_t k = 0; k < 4; ++k) {
        img.frames.push_back({16, 8, 0, 0, std::vector<uint8_t>(16 * 8, uint8_t(1 + k))});
        palette.push_back(to15(kScreenDecorFrames[k]));
    }
    img.palettes.push_back(palette);
    return primArtImage(img);
}

ScreenDecorPlaces screenDecorPlaces()
{
    ScreenDecorPlaces p;
    const int16_t frame[4] = {40, 2, 500, 58}, rule[4] = {40, 64, 500, 64};
    std::memcpy(p.frame, frame, sizeof frame);
    std::memcpy(p.rule, rule, sizeof rule);
    p.frameRgb = 0xFFFFFF, p.ruleRgb = 0x00FFFF;
    for (int k = 0; k < 4; ++k)
        p.markup[k][0] = int16_t(48 + 24 * k), p.markup[k][1] = int16_t(k == 3 ? 12 : 10);
    p.badge[0] = 150, p.badge[1] = 12;
    p.toggleLabel[0] = 200, p.toggleLabel[1] = 12;
    p.toggleChoice[0] = 236, p.toggleChoice[1] = 12;
    p.toggleFocused[0] = 252, p.toggleFocused[1] = 12;
    const int16_t note[4] = {280, 8, 380, 48};
    std::memcpy(p.note, note, sizeof note);
    p.ride[0] = 440 - 25 / 2, p.ride[1] = 36 - 8 / 2;  // centred on its place by its wide width
    return p;
}

namespace {
// The rows that are buttons, in their order.
std::vector<uint16_t> buttonsOf(uint16_t screen)
{
    switch (screen) {
    case 0xA00C: return {0x06, 0x08, 0x0A};              // the options' rows
    case 0xA012: return {0x08, 0x09, 0x0A, 0x0B, 0x0C};  // the slot screen's
    case 0xA014: return {0x04, 0x05, 0x06};              // the languages
    default: return {};
    }
}
}  // namespace

void screenDecorApply(uint16_t screen, ScreenFile& f)
{
    const std::vector<uint16_t> rows = buttonsOf(screen);
    for (ScreenElement& e : f.elements) {
        const uint16_t n = uint16_t(e.id & 0xFFFF);
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r] == n) {
                e.type   = 2;
                e.flags  = r == 0 ? 0x10 : 0;
                e.nav[0] = uint8_t(rows[(r + rows.size() - 1) % rows.size()]);
                e.nav[1] = uint8_t(rows[(r + 1) % rows.size()]);
            }
        // the options' row bars, which the menu tints
        if (screen == 0xA00C && (n == 0x05 || n == 0x07 || n == 0x09 || n == 0x0B))
            e.sprite = kScreenDecorBar;
    }
    if (screen == 0xA00C)
        f.backdrop = kScreenDecorBackdrop;
    if (screen == kMainMenu)
        for (const ScreenElement& e : mainMenuBanner())
            f.elements.push_back(e);
}

const uint16_t kScreenDecorBands[4] = {primArt15(0, 16, 16), primArt15(16, 0, 16), primArt15(16, 16, 0),
                                       primArt15(8, 8, 8)};

std::vector<std::pair<uint32_t, std::string>> screenDecorOptionsArt()
{
    PrimArtImage bar;
    bar.frames.push_back({96, 12, 0, 0, std::vector<uint8_t>(96 * 12, 1)});
    bar.palettes.push_back({0, to15(kScreenDecorBarRgb)});
    return {{kScreenDecorBar, primArtImage(bar)}, {kScreenDecorBackdrop, primArtQuadrants(kScreenDecorBands)}};
}
