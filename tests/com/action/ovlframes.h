/*
 * Lets a test look at what a result screen draws in one frame. OvlFrames::SetUp points the
 * overlay's text, box, name and game hooks at recorders that fill the global vectors below; a test
 * then calls frame() and searches the catch with find() or row(). OvlFiles adds a working engine
 * file system in a temporary folder and a writer that can be cut short.
 */
#pragma once
// The overlay fixture with the result screens' per-frame texts and boxes
// caught, the rider names made up ("r<n>") and the game rules they start
// only recorded.
#include <unistd.h>

#include <string>
#include <vector>

#include "Qge/QgeMods/qmem.h"
#include "com/action/game.h"
#include "com/action/gamegoal.h"
#include "com/action/rider.h"
#include "ovltest.h"
#include "support/debugprint.h"
#include "support/tempdir.h"
#include "platform/vslcrt.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twos.h"

struct OvlDrawn {
    std::string      text;
    int              x, y;
    uint32_t         colour;  // with the blend mode
    uint16_t         palette;
    const QoverFont* font;
};
struct OvlBox {
    int      x, y, w, h;
    uint32_t colour;
};
// These outlive a test: frame() empties the texts and boxes, SetUp the other three. Before the
// first frame() of a test, find() may still see old draws.
inline std::vector<OvlDrawn> gOvlDrawn;
inline std::vector<OvlBox>   gOvlBoxes;
inline std::vector<int>      gOvlPhases, gOvlModes, gOvlViews;

class OvlFrames : public OvlTest {
protected:
    void SetUp() override
    {
        OvlTest::SetUp();
        gOvlFrameText = [](const QoverFont* font, const char* text, int32_t x, int32_t y, uint32_t colour,
                           uint16_t palette) { gOvlDrawn.push_back({text, x, y, colour, palette, font}); };
        gOvlFrameRect = [](int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
            gOvlBoxes.push_back({x, y, w, h, colour});
        };
        // The name sits in one static string, so a returned pointer is good only until the next
        // call; the recorded texts are copies.
        gOvlRiderName = [](uint32_t rider) {
            static std::string name;
            name = "r" + std::to_string(rider);
            return name.c_str();
        };
        gOvlGamePhase = [](uint8_t phase) {
            gOvlPhases.push_back(phase);
            return phase;
        };
        gOvlStartMode = [](uint8_t mode) {
            gOvlModes.push_back(mode);
            return mode;
        };
        gOvlViewMode = [](uint8_t mode) {
            gOvlViews.push_back(mode);
            return mode;
        };
        gOvlViews.clear();
        gOvlPhases.clear();
        gOvlModes.clear();
        std::memset(gGameRecords, 0, sizeof gGameRecords);
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
        gGameOptions = 0;
        gGameRunCount = 0;
        // Comes last, after the hooks and cleared records, so derived tests start with the overlay
        // initialised.
        ovlInit();
    }

    // One frame's draws.
    static const std::vector<OvlDrawn>& frame()
    {
        // The returned vector is refilled by the next call, which also invalidates pointers got
        // from find() or row().
        gOvlDrawn.clear();
        gOvlBoxes.clear();
        ovlDraw();
        return gOvlDrawn;
    }
    // A negative y matches any height; of several matches the first drawn is returned.
    static const OvlDrawn* find(const std::string& text, int y = -1)
    {
        for (const OvlDrawn& d : gOvlDrawn)
            if (d.text == text && (y < 0 || d.y == y))
                return &d;
        return nullptr;
    }
    static std::vector<const OvlDrawn*> row(int y)
    {
        std::vector<const OvlDrawn*> out;
        for (const OvlDrawn& d : gOvlDrawn)
            if (d.y == y)
                out.push_back(&d);
        return out;
    }
    static int centre(const OvlDrawn& d) { return d.x + qoverTextWidth(d.text.c_str(), d.font) / 2; }
};

// The same in a game folder of its own, for the screens that write files.
class OvlFiles : public OvlFrames {
protected:
    void SetUp() override
    {
        TwEngineInit(nullptr, 0);
        gWriteLimit                      = -1;
        TwOSGetFileInterface()->twfwrite = limitedWrite;
        startEngineFiles();
        qmemStaticInit(1u << 20);
        // A failure here leaves SetUp at once, and the test body is then not run.
        ASSERT_EQ(chdir(game.path().c_str()), 0);
        game.mkdir("save");
        comdataInit();
        // Runs after comdataInit so that the fixture's cleared profiles and game state are what
        // the test starts with.
        OvlFrames::SetUp();
    }
    // Writes go through here; a limit >= 0 cuts every write to it.
    static inline long gWriteLimit = -1;
    static size_t      limitedWrite(const void* buffer, size_t size, size_t count, FILE* f)
    {
        if (gWriteLimit < 0 || size * count <= size_t(gWriteLimit))
            return crtFwrite(buffer, size, count, f);
        // With a limit of 10, five items of 4 bytes write 10 bytes and report 2 whole items. The
        // limit holds per call, not per file. A size of 0 has already gone through the branch
        // above, so the division is sound.
        return crtFwrite(buffer, 1, size_t(gWriteLimit), f) / size;
    }

    TempDir           game;
    CwdGuard          cwd;
    DebugPrintCapture print;
};
