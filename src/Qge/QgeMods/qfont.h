#pragma once
#include <cstdint>

#include "Qge/Com/QglTw/qtwlist.h"

// Vector fonts from QFNT chunks: glyphs of points and strokes, each stroke a
// list of its points.
struct QfontPoint {
    uint32_t words[7];  // file words in 0, 1, 4 and 5; word 2 is 0
};
struct QfontStroke {
    uint32_t     count;
    QfontPoint** points;
};
struct QfontGlyph {
    uint16_t     pointCount;
    uint16_t     strokeCount;
    QfontPoint*  points;
    QfontStroke* strokes;
};
struct QfontRecord {
    uint32_t    one;  // always 1
    QtwListNode node;
    uint16_t    glyphCount;
    QfontGlyph* glyphs;
};

struct QfontState {
    uint32_t started;
    QtwList  fonts;
};
extern QfontState gFont;

constexpr uint16_t kQfontVersion = 257;

int qfontInitialize();
int qfontShutdown();  // frees every parsed font
