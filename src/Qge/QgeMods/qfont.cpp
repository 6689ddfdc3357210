/*
 * Parses vector font chunks into linked records and frees them at shutdown. qfontInitialize
 * registers the handler with the QIFF reader, so it must come after qiffInitialize; each QFNT
 * chunk handed over is then read whole, parsed through a bounds-checked cursor and added to
 * gFont's list. Strokes hold pointers into their glyph's point array, so the two must be freed
 * together.
 */
#include "Qge/QgeMods/qfont.h"

#include <cstddef>
#include <cstring>

#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"

QfontState gFont;

namespace {
// Reads the chunk body in order; running off its end is a bad font.
struct Cursor {
    const uint8_t* p;
    const uint8_t* end;
};

// Put together byte by byte, so the data needs no alignment and reads low byte first on every
// host.
uint16_t take16(Cursor& c)
{
    QGE_ASSERT(c.end - c.p >= 2, "Font data is cut short");
    const uint16_t v = uint16_t(c.p[0] | (c.p[1] << 8));
    c.p += 2;
    return v;
}

uint32_t take32(Cursor& c)
{
    QGE_ASSERT(c.end - c.p >= 4, "Font data is cut short");
    const uint32_t v = c.p[0] | (uint32_t(c.p[1]) << 8) | (uint32_t(c.p[2]) << 16) | (uint32_t(c.p[3]) << 24);
    c.p += 4;
    return v;
}

// A size of 0 still yields a block, of 8 zeroed bytes. The zeros also leave an empty glyph with
// null pointers and no strokes.
void* zeroed(size_t bytes)
{
    void* p = qmemAlloc(uint32_t(bytes ? bytes : 8));
    std::memset(p, 0, bytes ? bytes : 8);
    return p;
}

void freeFont(QfontRecord* f)
{
    for (uint32_t g = 0; g < f->glyphCount; g++) {
        QfontGlyph& glyph = f->glyphs[g];
        // A stroke owns only its list of pointers; the points belong to the glyph and are freed
        // once, below.
        for (uint32_t s = 0; glyph.strokes && s < glyph.strokeCount; s++)
            qmemFree(glyph.strokes[s].points);
        qmemFree(glyph.strokes);
        qmemFree(glyph.points);
    }
    qmemFree(f->glyphs);
    qmemFree(f);
}

QfontRecord* qfontParseBody(Cursor& c, uint16_t glyphCount)
{
    // each glyph takes at least its 2-byte point count: a count the body cannot
    // hold is refused before the glyphs are allocated for it
    QGE_ASSERT(size_t(c.end - c.p) / 2 >= glyphCount, "Font data is cut short");
    QfontRecord* f = static_cast<QfontRecord*>(zeroed(sizeof(QfontRecord)));
    f->one         = 1;
    f->glyphCount  = glyphCount;
    f->glyphs      = static_cast<QfontGlyph*>(zeroed(sizeof(QfontGlyph) * glyphCount));
    for (uint32_t g = 0; g < glyphCount; g++) {
        QfontGlyph& glyph = f->glyphs[g];
        glyph.pointCount  = take16(c);
        // A point count of 0 is the glyph's whole record: no stroke count follows it in the data.
        if (!glyph.pointCount)
            continue;
        glyph.strokeCount = take16(c);
        // Each point takes four 32-bit words, 16 bytes. For 3 points, 47 bytes left give 47 / 16 =
        // 2 and are refused before anything is allocated.
        QGE_ASSERT(size_t(c.end - c.p) / 16 >= glyph.pointCount, "Font data is cut short");
        glyph.points = static_cast<QfontPoint*>(zeroed(sizeof(QfontPoint) * glyph.pointCount));
        for (uint32_t i = 0; i < glyph.pointCount; i++) {
            uint32_t* w = glyph.points[i].words;
            w[0]        = take32(c);
            w[1]        = take32(c);
            w[4]        = take32(c);
            w[5]        = take32(c);
        }
        QGE_ASSERT(size_t(c.end - c.p) / 2 >= glyph.strokeCount, "Font data is cut short");
        glyph.strokes = static_cast<QfontStroke*>(zeroed(sizeof(QfontStroke) * glyph.strokeCount));
        for (uint32_t s = 0; s < glyph.strokeCount; s++) {
            QfontStroke& stroke = glyph.strokes[s];
            stroke.count        = take16(c);
            QGE_ASSERT(size_t(c.end - c.p) / 2 >= stroke.count, "Font data is cut short");
            stroke.points = static_cast<QfontPoint**>(zeroed(sizeof(QfontPoint*) * stroke.count));
            for (uint32_t k = 0; k < stroke.count; k++) {
                const uint16_t index = take16(c);
                QGE_ASSERT(index < glyph.pointCount, "Bad font point index");
                stroke.points[k] = &glyph.points[index];
            }
        }
    }
    return f;
}

QfontRecord* qfontParse(const uint8_t* data, uint32_t bytes)
{
    Cursor c{data, data + bytes};
    QGE_ASSERT(take16(c) == kQfontVersion, "Bad font version");
    const uint16_t glyphs = take16(c);
    QGE_ASSERT(glyphs, "Bad font glyph Number");
    return qfontParseBody(c, glyphs);
}

int32_t qfontChunkHandler(QiffReader* reader, void*, QiffHandler*)
{
    const uint32_t size = qiffChunkSize(reader);
    uint8_t*       body = static_cast<uint8_t*>(qmemAlloc(size ? size : 8));
    const uint32_t got  = qiffReadChunk(reader, body);
    QfontRecord*   font = qfontParse(body, got);
    // The raw body can go at once, because parsing copied every value out of it.
    qmemFree(body);
    qtwListAdd(&gFont.fonts, &font->node);
    return 1;
}
}  // namespace

int qfontInitialize()
{
    QGE_ASSERT(!gFont.started, "Already initialized");
    gFont = QfontState{};
    qiffSetupCallback(qiffId("QFNT"), qfontChunkHandler, 0);
    qtwListInit(&gFont.fonts);
    gFont.started = 1;
    return 1;
}

int qfontShutdown()
{
    while (QtwListNode* n = gFont.fonts.first) {
        qtwListRemove(&gFont.fonts, n);
        // The node sits inside the record, behind its first field, so the record's address is
        // found by stepping back. Unlinking comes first, since freeing the record frees the node
        // too.
        freeFont(reinterpret_cast<QfontRecord*>(reinterpret_cast<uint8_t*>(n) - offsetof(QfontRecord, node)));
    }
    gFont.started = 0;
    return 1;
}
