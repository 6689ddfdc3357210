#pragma once
// The resource layer's libraries for tests: table files, one-asset libraries
// and the four libraries written with the least content that opens.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/qalwriter.h"

class TempDir;

// A table file: FORM { header: count, record size (cut or padded to
// headerBytes); records }.
std::string resTableFile(const char* headerId, const char* recordsId, uint32_t count, uint32_t recordSize,
                         const std::string& records, uint32_t headerBytes = 8);
// A library of one group holding one plain asset.
QalLibrary resOneAsset(uint32_t group, const std::string& bytes);
// MiscData (5 riders), Tables (1 level), Replay and Material, records zeroed.
void resWriteLibraries(TempDir& game);

// The overlay's assets in the misc library: a font blob (glyph count, height,
// then {code, u, v, width} records) and string sets. resOverlayFont has codes
// 32-126, each at u = code, width 6, height 10.
struct ResGlyph {
    uint8_t code;
    int16_t u, v, width;
};
std::string resFontBlob(const std::vector<ResGlyph>& glyphs, uint8_t height);
std::string resOverlayFont();
std::string resStringSet(uint16_t first, const std::vector<std::string>& texts);
// The overlay texts: id n reads "t<n>" unless `overrides` gives it.
constexpr uint16_t kResOverlayFirst  = 4096;   // ids 4096-4607, asset 32001 + language
constexpr uint16_t kResOverlayFirst2 = 8192;   // ids 8192-8895, asset 32005 + language
constexpr uint16_t kResOverlayMp     = 12288;  // ids 12288-12415, asset 32009 + language (two players)
constexpr uint32_t kResOverlayCount  = 512, kResOverlayCount2 = 704, kResOverlayCountMp = 128;
std::string resOverlayText(uint32_t id, const std::vector<std::pair<uint32_t, std::string>>& overrides = {});
// One of the three sets as the misc library holds it.
std::string resOverlaySet(uint16_t first, uint32_t count,
                          const std::vector<std::pair<uint32_t, std::string>>& overrides = {});
// The four fonts (30001, 30002, 30004, 30005) and the string sets of
// language 0 for one and two players, appended to a library.
void resAddOverlayAssets(QalLibrary& lib, const std::vector<std::pair<uint32_t, std::string>>& overrides = {});

// The synthetic game's overlay, which a player reads: the four fonts are the
// bitmap font's letters (support/bitmapfont.h) at their cells of the font
// page, 5 wide (6 apart) and 8 high, and the string sets say what each text
// is (pause rows, results labels, goals, hints, messages...); `overrides`
// go first, ids without a text read "Text <n>".
std::string resOverlayLetterFont();
std::string resOverlayFontPage();  // the page's picture: white letters on the colour key
std::string resOverlayGameText(uint32_t id);
void resAddGameOverlayAssets(QalLibrary& lib, const std::vector<std::pair<uint32_t, std::string>>& overrides = {});
