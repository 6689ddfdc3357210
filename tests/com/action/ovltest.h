/*
 * Puts the overlay into a known state and turns its output back into values a test can compare.
 * SetUp clears the pools and game globals, installs a font whose glyphs carry their own character
 * code, and routes sound events to ovlTestHear. Tests then tick the overlay with press() or
 * idle(), which run ovlUpdate only, and call ovlDraw themselves where a drawn frame matters.
 * ovlReadText follows a text's glyph chain to recover its string, place and colour.
 */
#pragma once
// The overlay with a font of its own, the overlay texts registered and the
// HUD pools fresh; text items read back from their glyphs, and the sound
// events heard.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qstring.h"
#include "com/action/action.h"
#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "com/action/overlay.h"
#include "com/action/overlayint.h"
#include "com/action/game.h"
#include "com/qge/LmIF/lmifpacket.h"
#include "support/restables.h"

struct OvlHeard {
    int      type;
    intptr_t a;
    int32_t  b;
};
inline std::vector<OvlHeard> gOvlHeard;
// Answer to the question which track is playing; tests set it before opening the audio screen.
inline int32_t               gOvlTrackReply = -1;

// Records the type and the first two arguments; the last two are dropped. Types other than the
// track question get 0.
inline int ovlTestHear(int type, intptr_t a, int32_t b, int32_t, int32_t)
{
    gOvlHeard.push_back({type, a, b});
    return type == kOvlSoundTrackAt ? gOvlTrackReply : 0;
}

class OvlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pools, counters and layer are cleared before qoverInit, so no item of an earlier
        // test survives.
        std::memset(gQoverPool0, 0, sizeof gQoverPool0);
        std::memset(gQoverPool1, 0, sizeof gQoverPool1);
        std::memset(gQoverPool2, 0, sizeof gQoverPool2);
        std::memset(gQoverPool3, 0, sizeof gQoverPool3);
        gQoverDirtyCount = gQoverFreeCount = 0;
        gQoverLayerGroup.layer             = 0;
        qoverInit();
        qmathInitTables();  // leaving a replay screen resets the riders
        // The glyph's u coordinate is its character code, which is how ovlReadText gets the
        // letters back. The 95 entries run from 32 to 126.
        for (int c = 32; c < 127; c++)
            glyphs[c - 32] = {uint16_t(c), 0, 6, 0};
        // The fonts share one slot and one glyph table, both fixture members, so they are valid
        // only while this fixture lives.
        for (int f = 0; f < kOvlFonts; f++)
            gOvlFonts[f] = {&slot, 0, 10, 32, 95, glyphs};
        sets();
        gGameMode = gGameSubMode = 0;
        gGameRunType             = 0;
        gSelLevelSetting         = 0;
        gCurrentPlayer           = 0;
        gPlayerCount             = 1;
        std::memset(vslSaveProfiles, 0, sizeof vslSaveProfiles);
        vslSaveProfiles[1].padIndex = 1;
        std::memset(gContrlerPads, 0, sizeof gContrlerPads);
        gOvlHeard.clear();
        gOvlSoundSend = ovlTestHear;
    }

    // May be called again with overrides to replace single strings by number. The three sets are
    // members, so the registered data lives as long as the test.
    void sets(const std::vector<std::pair<uint32_t, std::string>>& overrides = {})
    {
        set1 = resOverlaySet(kResOverlayFirst, kResOverlayCount, overrides);
        set2 = resOverlaySet(kResOverlayFirst2, kResOverlayCount2, overrides);
        set3 = resOverlaySet(kResOverlayMp, kResOverlayCountMp, overrides);
        qstringRegister(set1.data());
        qstringRegister(set2.data());
        qstringRegister(set3.data());
    }

    // One tick: the buttons newly pressed on a pad, the update, the draw.
    static void press(uint32_t buttons, int pad = 0)
    {
        // Held and changed are set together to look like a fresh press, and cleared after the tick
        // so that the same button counts as new next time.
        gContrlerPads[pad].state.held = gContrlerPads[pad].state.changed = buttons;
        ovlUpdate();
        gContrlerPads[pad].state.held = gContrlerPads[pad].state.changed = 0;
    }
    static void idle(int ticks)
    {
        for (int i = 0; i < ticks; i++)
            ovlUpdate();
    }

    static std::vector<int> events()
    {
        std::vector<int> out;
        for (const OvlHeard& h : gOvlHeard)
            out.push_back(h.type);
        return out;
    }

    QoverGlyph  glyphs[95];
    uint16_t    slot = 3;
    std::string set1, set2, set3;
};

// A text item read back: its characters, first glyph's place and colour.
struct OvlText {
    std::string text;
    int         x = 0, y = 0;
    uint32_t    rgb     = 0;
    bool        visible = false;
    uint16_t    palette = 0;  // with the font page's own
    uint8_t     blend   = 0;
};

inline OvlText ovlReadText(QoverHandle h)
{
    OvlText t;
    bool    first = true;
    // Stops at the end of the chain, at an item that is no glyph, or after 200 glyphs, so a chain
    // that loops cannot hang the test.
    for (int n = 0; h != kQoverNone && n < 200; n++) {
        const QoverItem* item = qoverItemAt(h, gQoverFrame);
        if (!item || item->type != kQoverGlyph)
            break;
        const auto* p = reinterpret_cast<const LmifPacketFT4*>(item->packet);
        t.text.push_back(char(p->vertex[0].u));
        if (first) {
            t.x       = p->vertex[0].xy.x;
            t.y       = p->vertex[0].xy.y;
            // Packed as 0xRRGGBB: red 0x30, green 0x40 and blue 0xE0 give 0x3040E0.
            t.rgb     = uint32_t(p->head.r) << 16 | uint32_t(p->head.g) << 8 | p->head.b;
            // A packet whose tag has length 0 counts as not visible.
            t.visible = lmifTagLength(p->head.tag) != 0;
            t.palette = p->vertex[0].extra;
            t.blend   = p->head.code & kLmifCodeSemi ? uint8_t(p->blend + 1) : 0;  // the mode of the colour word
            first     = false;
        }
        h = item->nextGlyph;
    }
    return t;
}

// The open screen's text items, in the order they were added.
inline std::vector<OvlText> ovlScreenTexts()
{
    std::vector<OvlText> out;
    for (int i = 0; i < gOvlState.textCount; i++)
        out.push_back(ovlReadText(gOvlState.texts[i]));
    return out;
}

// The result points into the given vector, so the vector must outlive it; a temporary will do only
// for a null check within the same expression.
inline const OvlText* ovlFindText(const std::vector<OvlText>& texts, const std::string& s)
{
    for (const OvlText& t : texts)
        if (t.text == s)
            return &t;
    return nullptr;
}
