/*
 * Lays out a screen file in one string: the header, the fixed-size records, then the text pool.
 * The header and records are sized up front and zero-filled, and the put helpers overwrite bytes
 * at fixed offsets, so what no field covers stays zero. Texts gather in a separate pool while the
 * records are written, and it is appended last.
 */
#include "support/screenwriter.h"

namespace {
constexpr size_t kHeader = 0x2C;  // 0x2B of fields, the records from a round offset
// The last field ends at 0xD2, so two zero bytes close each record.
constexpr size_t kDef    = 212;

// Low byte first, and bits above 16 are dropped. The string must already reach past at + 1, as
// nothing here grows it.
void put16(std::string& s, size_t at, uint32_t v)
{
    s[at]     = char(v & 0xFF);
    s[at + 1] = char(v >> 8 & 0xFF);
}
void put32(std::string& s, size_t at, uint32_t v)
{
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}
void putRgb(std::string& s, size_t at, const uint8_t rgb[3])
{
    for (int i = 0; i < 3; i++)
        s[at + i] = char(rgb[i]);
}

// A text's offset in the pool, which starts with an empty text so that no text is at 0.
uint32_t poolAdd(std::string& pool, const std::string& text)
{
    if (text.empty())
        return 0;
    // Taken before the append, so it points at the text's first byte: after the leading empty
    // text, "Air" lands at 1 and the next text at 5. Equal texts are stored twice.
    const uint32_t at = uint32_t(pool.size());
    pool += text;
    pool += '\0';
    return at;
}
}  // namespace

std::string screenFile(const ScreenFile& screen)
{
    const size_t n = screen.elements.size();
    std::string  s(kHeader + kDef * n, '\0');
    std::string  pool(1, '\0');
    // Copies exactly four bytes, so the magic must have that many and the offsets after it do not
    // shift.
    s.replace(0, 4, screen.magic, 4);
    put16(s, 0x0C, screen.backdrop);
    // An explicit count changes this field alone; the space and the pool offset still follow the
    // real number of elements, so a header can disagree with its records.
    put32(s, 0x10, uint32_t(screen.count.value_or(int32_t(n))));
    put32(s, 0x14, uint32_t(kHeader));
    // With two elements the pool starts at 44 + 2 * 212 = 468.
    put32(s, 0x1C, uint32_t(kHeader + kDef * n));
    put16(s, 0x20, screen.focusFont);
    putRgb(s, 0x22, screen.focusRgb);
    put16(s, 0x26, screen.normalFont);
    putRgb(s, 0x28, screen.normalRgb);
    for (size_t i = 0; i < n; i++) {
        const ScreenElement& e = screen.elements[i];
        const size_t         d = kHeader + kDef * i;
        s.replace(d, 4, screen.defMagic, 4);
        put32(s, d + 0x04, e.id);
        for (int k = 0; k < 4; k++)
            s[d + 0x08 + k] = char(e.nav[k]);
        put16(s, d + 0x0C, e.flags);
        put16(s, d + 0x0E, e.type);
        put16(s, d + 0x10, e.alpha);
        put16(s, d + 0x12, uint16_t(e.x));
        put16(s, d + 0x14, uint16_t(e.y));
        put16(s, d + 0x16, uint16_t(e.width));
        put16(s, d + 0x18, uint16_t(e.height));
        put16(s, d + 0x1A, uint16_t(e.scaleX));
        put16(s, d + 0x1C, uint16_t(e.scaleY));
        put16(s, d + 0x1E, uint16_t(e.slideX));
        put16(s, d + 0x20, uint16_t(e.slideY));
        put16(s, d + 0x22, e.order);
        put16(s, d + 0x24, e.sprite);
        put16(s, d + 0x26, e.frame);
        put16(s, d + 0x28, e.animCount);
        // All 30 slots are written whatever animCount says. The frames fill 0x2A to 0x65 and the
        // durations 0x66 to 0xA1, right up to the next field.
        for (int k = 0; k < 30; k++) {
            put16(s, d + 0x2A + 2 * k, e.animFrames[k]);
            put16(s, d + 0x66 + 2 * k, e.animDurations[k]);
        }
        put16(s, d + 0xA2, e.spriteFocused);
        put16(s, d + 0xA4, e.animFlags);
        put16(s, d + 0xA6, uint16_t(e.spriteDx));
        put16(s, d + 0xA8, uint16_t(e.spriteDy));
        put16(s, d + 0xAA, e.font);
        put16(s, d + 0xAC, e.textFlags);
        put16(s, d + 0xAE, uint16_t(e.textX));
        put16(s, d + 0xB0, uint16_t(e.textY));
        // Offsets count from the pool's start, not the file's. A nonzero rawText goes in
        // unchecked, and the element's text is then left out of the pool.
        put32(s, d + 0xB4, e.rawText ? e.rawText : poolAdd(pool, e.text));
        putRgb(s, d + 0xB8, e.textRgb);
        put16(s, d + 0xBC, uint16_t(e.textSpacing));
        put16(s, d + 0xC0, e.toggleFont);
        put16(s, d + 0xC2, e.toggleFlags);
        put16(s, d + 0xC4, uint16_t(e.toggleX));
        put16(s, d + 0xC6, uint16_t(e.toggleY));
        put32(s, d + 0xC8, e.rawChoices ? e.rawChoices : poolAdd(pool, e.choices));
        putRgb(s, d + 0xCC, e.toggleRgb);
        put16(s, d + 0xD0, uint16_t(e.toggleSpacing));
    }
    return s + pool;
}
