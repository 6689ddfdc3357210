#pragma once
// Menu mode brought up on the 2-D test engine: an interface-art library with
// a permanent group, the packets of each frame recorded, and a small font and
// sprite for screens to use.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "com/qge/LmIF/lmifot.h"
#include "com/qge/qprim.h"
#include "support/primengine.h"
#include "support/primrecord.h"

using GuiArt = std::vector<std::pair<uint32_t, std::string>>;

constexpr uint16_t kGuiTestFont   = 0x8001;  // in the permanent group
constexpr uint16_t kGuiTestSprite = 0x4001;  // in the permanent group
constexpr int      kGuiTestGlyphW = 5;       // every glyph: 5 x 7, advancing 6
constexpr int      kGuiTestFontH  = 8;       // the font's height word

// The codes "!" to "Z" (lower case falls back on them) of 5 x 7 with one pixel between, no background box.
std::string guiTestFont();
// Frame k of `frames`: 4(k + 1) x 2(k + 1), no hot spot.
std::string guiTestSprite(int frames);

class GuiTestMode {
public:
    ~GuiTestMode();  // menu mode shut down when it is up
    // The engine, the library (the permanent group 0xE000 of the test font and
    // sprite unless `art` has one) and menu mode; false when a step failed.
    bool start(const GuiArt& art = {});
    std::vector<PrimCall> frame();  // one guiUpdate, its 2-D frame drawn
    std::vector<PrimCall> draw(const std::function<void()>& body);  // between a clear and the draw

    PrimTestEngine  eng;
    LmifEngineSlots real = gLmifEngine;
    PrimRecorder    rec;
};

// Screen pixels of a recorded vertex (the 2-D layer puts 512 across 640, rows 104 down).
inline float guiScreenX(const QtwPrimVertex& v) { return v.x / 1.25f; }
inline float guiScreenY(const QtwPrimVertex& v) { return v.y - 104.0f; }
// The material of a loaded sprite's frame, to tell the frames drawn apart.
uint32_t guiFrameMaterial(QPrimAsset* sprite, uint32_t frame);
