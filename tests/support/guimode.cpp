/*
 * Builds a small font and sprite, starts menu mode on an art library holding them, and returns the
 * draw calls each frame makes. start must succeed before frame or draw; both fill the 2-D order
 * table, empty the recorder, then walk the table, so a result holds that one pass only.
 */
#include "support/guimode.h"

#include "com/menu/gui/gui.h"
#include "support/primart.h"

std::string guiTestFont()
{
    PrimArtFont f;
    f.flags = kGuiTestFontH;
    f.width = 8, f.height = 8;
    f.bitmap.assign(64, 1);
    f.palette = {0x7C1F, primArt15(31, 31, 31)};
    for (uint16_t c = '!'; c <= 'Z'; c++)  // dense: one run of codes
        f.glyphs.push_back({0, 0, kGuiTestGlyphW, 7, 0, 0, 1, 0, c});
    return primArtFont(f);
}

std::string guiTestSprite(int frames)
{
    // Frame k is filled with palette index k + 1, so size and colour both tell frames apart: frame
    // 0 is 4 x 2 in red, frame 2 is 12 x 6 in blue. The palette has colours for six frames; index
    // 0 is never drawn.
    PrimArtImage img;
    for (int k = 0; k < frames; k++) {
        const uint16_t w = uint16_t(4 * (k + 1)), h = uint16_t(2 * (k + 1));
        img.frames.push_back({w, h, 0, 0, std::vector<uint8_t>(size_t(w) * h, uint8_t(1 + k))});
    }
    img.palettes.push_back({0x7C1F, primArt15(31, 0, 0), primArt15(0, 31, 0), primArt15(0, 0, 31),
                            primArt15(31, 31, 0), primArt15(0, 31, 31), primArt15(31, 0, 31)});
    return primArtImage(img);
}

GuiTestMode::~GuiTestMode()
{
    // A start that failed before the mode was up leaves nothing to shut down.
    if (gGuiModeReady)
        guiModeShutdown();
}

bool GuiTestMode::start(const GuiArt& art)
{
    GuiArt lib = art;
    bool   own = false;
    for (const auto& e : lib)
        own = own || e.first == 0xE000;
    if (!own)
        lib.push_back({0xE000, primArtGroup({{kGuiTestFont, guiTestFont()}, {kGuiTestSprite, guiTestSprite(4)}})});
    if (!eng.start(lib, false))
        return false;
    // real was copied when this object was constructed, before eng.start, so texture sizes are
    // asked of the slot that stood then.
    gLmifEngine.textureSize = real.textureSize;
    gStripScale0 = 640.0f, gLmifScreenH = 480.0f;
    guiSetAssetFile("Art.qal");
    guiInit();
    if (guiModeInit() != 0)
        return false;
    lmifSetBlend(0, 255);
    return true;
}

std::vector<PrimCall> GuiTestMode::frame()
{
    guiUpdate();
    rec.calls.clear();
    lmifDrawList(&gQoverOt[kLmifOtEntries - 1]);
    return rec.calls;
}

std::vector<PrimCall> GuiTestMode::draw(const std::function<void()>& body)
{
    qprimSet(4, 0);
    qprimClear();
    body();
    rec.calls.clear();
    lmifDrawList(&gQoverOt[kLmifOtEntries - 1]);
    return rec.calls;
}

uint32_t guiFrameMaterial(QPrimAsset* sprite, uint32_t frame)
{
    uint8_t* d = qprimAssetData(sprite);
    if (!d)
        return 0;
    // Frame records of 16 bytes follow a 20-byte header, with the material in a record's last
    // word: frame 2 has it at 20 + 32 + 12 = 64. It is read bytewise, low byte first, and before
    // the asset is released.
    const uint8_t* m = d + 20 + 16 * frame + 12;
    const uint32_t h = m[0] | m[1] << 8 | m[2] << 16 | uint32_t(m[3]) << 24;
    qprimAssetRelease(sprite);
    return h;
}
