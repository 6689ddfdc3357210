#pragma once
// Builds the menus' screen files byte by byte: a "SCRN" header, one 212-byte
// "EDEF" record per element and the pool of their texts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ScreenElement {
    uint32_t    id = 0;
    uint8_t     nav[4] = {};
    uint16_t    flags = 0, type = 1, alpha = 0;
    int16_t     x = 0, y = 0, width = 0, height = 0;
    int16_t     scaleX = 256, scaleY = 256;
    int16_t     slideX = 0, slideY = 0;
    uint16_t    order = 0, sprite = 0, frame = 0, animCount = 0;
    uint16_t    animFrames[30] = {}, animDurations[30] = {};
    uint16_t    spriteFocused = 0, animFlags = 0;
    int16_t     spriteDx = 0, spriteDy = 0;
    uint16_t    font = 0, textFlags = 0;
    int16_t     textX = 0, textY = 0;
    std::string text;  // empty: offset 0, no text
    uint8_t     textRgb[3] = {};
    int16_t     textSpacing = 0;
    uint16_t    toggleFont = 0, toggleFlags = 0;
    int16_t     toggleX = 0, toggleY = 0;
    std::string choices;  // empty: none
    uint8_t     toggleRgb[3] = {};
    int16_t     toggleSpacing = 0;
    uint32_t    rawText = 0, rawChoices = 0;  // nonzero: these pool offsets, as they stand
};

struct ScreenFile {
    uint16_t                   backdrop = 0;
    uint16_t                   focusFont = 0, normalFont = 0;
    uint8_t                    focusRgb[3] = {}, normalRgb[3] = {};
    std::vector<ScreenElement> elements;
    std::optional<int32_t>     count;  // none: the number of elements
    const char*                magic    = "SCRN";
    const char*                defMagic = "EDEF";  // of every record
};

std::string screenFile(const ScreenFile& screen);
