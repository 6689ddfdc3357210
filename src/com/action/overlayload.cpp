// The overlay's fonts and string sets, read from the misc library into the
// static heap: fonts bound to overlay-material slots by key, string sets
// checked before they are registered.
#include <cstring>

#include "Qge/QgeMods/qasset.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/action/overlay.h"
#include "com/action/overlayint.h"
#include "com/qge/LmIF/lmifqres.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "platform/vsltrap.h"

// Reads fonts and texts from the misc library into static heap blocks and makes them available to
// the drawing code. Each font gets a reserved roller slot whose keys are registered before the
// font data is parsed, and its material points at that slot. Texts come as two sets that are
// checked, registered and remembered, so that a change of language can unregister them first. Any
// failure to find, allocate, read or parse ends in a fatal error, so callers need no result to
// check.
QoverFont gOvlFonts[kOvlFonts];
uint16_t  gOvlIconSlot;

namespace {
// Fonts hold pointers into this array, so it must stay in place as long as they are in use.
uint16_t    gFontSlots[kOvlFonts];
// The registered sets, null when there is none. The order is the order of registration, which
// ovlUnloadStrings relies on.
const void* gSets[2];

[[noreturn]] void fatal(const char* message, int32_t line) { vslFatalError(message, __FILE__, line, 0); }

// Joins bytes, low one first, so it works at odd addresses too.
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A set qstringGet can read every id of: its offsets inside the block and
// each text ending there.
bool validSet(const uint8_t* b, uint32_t size)
{
    if (size < 8 || std::memcmp(b, "STRS", 4) != 0)
        return false;
    // After the eight-byte header comes one 16-bit offset per text, so three texts need 14 bytes
    // before the first character. An offset below that would point into the header or the table
    // itself.
    const uint32_t count = u16(b + 6), table = 8 + 2 * count;
    if (table > size)
        return false;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t at = u16(b + 8 + 2 * i);
        // The bounds are tested before memchr runs, so size - at cannot wrap, and the search for
        // the closing zero stays within the block.
        if (at < table || at >= size || !std::memchr(b + at, 0, size - at))
            return false;
    }
    return true;
}

const void* loadSet(uint32_t asset)
{
    QfileLibraryHandle* lib = gQresMiscLib;
    // The find selects the asset that the size and read calls below refer to; keep the three
    // together.
    if (!lib || !qassetFind(lib, asset, 0))
        fatal("string table not found - invalid language?", __LINE__);
    const uint32_t size  = qassetSize(lib);
    uint8_t*       block = size ? static_cast<uint8_t*>(qmemStaticAlloc(size)) : nullptr;
    if (!block)
        fatal("no memory for string table", __LINE__);
    // The check has to come before the registration, as lookups then rely on the offsets.
    if (!qassetRead(lib, block) || !validSet(block, size))
        fatal("string table is not a string set", __LINE__);
    qstringRegister(block);
    return block;
}
}  // namespace

void ovlLoadFont(uint32_t asset, int32_t font, const char* missing, const char* parse, int32_t line)
{
    QfileLibraryHandle* lib = gQresMiscLib;
    if (!lib || !qassetFind(lib, asset, 0))
        fatal(missing, line);
    const uint32_t size = qassetSize(lib);
    // At least one byte is asked for, so an empty asset gets a block and is left to the parser to
    // judge.
    uint8_t*       blob = static_cast<uint8_t*>(qmemStaticAlloc(size ? size : 1));
    if (!blob)
        fatal("no memory for font", line);
    if (!qassetRead(lib, blob) || qoverParseFont(blob, size, &gOvlFonts[font]) != 0)
        fatal(parse, line);
    // Set after parsing has filled the record, and as a pointer, so the slot number is looked up
    // through gFontSlots.
    gOvlFonts[font].material = &gFontSlots[font];
}

void ovlLoadFonts()
{
    struct Font {
        uint32_t    asset;
        uint32_t    keys[2];  // registered at first + 1, first; 0 none
        const char* missing;
        const char* parse;
    };
    static const Font kFonts[kOvlFonts] = {
        {30001, {0x30, 0x31}, "missing font data (small)", "error parsing font (small)"},
        {30002, {0x32, 0}, "missing font data (tiny)", "error parsing font (tiny)"},
        {30004, {0x33, 0}, "missing font data (button)", "error parsing font (button)"},
        {30005, {0x34, 0x35}, "missing font data (icons)", "error parsing font (icons)"},
    };
    for (int32_t f = 0; f < kOvlFonts; f++) {
        const Font&    d     = kFonts[f];
        const uint32_t n     = d.keys[1] ? 2 : 1;
        // Slots for a font with two keys are reserved in one call because they must be neighbours:
        // the first key takes first + 1, the second takes first.
        const uint32_t first = qrollerReserve(n);
        if (n == 2) {
            lmifqresRegister(d.keys[0], 0, first + 1);
            lmifqresRegister(d.keys[1], 0, first);
        } else {
            lmifqresRegister(d.keys[0], 0, first);
        }
        gFontSlots[f] = uint16_t(first);
        ovlLoadFont(d.asset, f, d.missing, d.parse, __LINE__);
    }
    // The slot for 0x39 is kept for other code; the one for 0x3A is reachable through its key
    // alone.
    gOvlIconSlot = uint16_t(qrollerReserve(1));
    lmifqresRegister(0x39, 0, gOvlIconSlot);
    lmifqresRegister(0x3A, 0, qrollerReserve(1));
}

void ovlLoadStrings(uint32_t language)
{
    ovlUnloadStrings();
    // Language 2 gives 32003 here and 32007 below, or 32011 with two players. The ranges lie four
    // apart, so language must be 0 to 3. The player count is read at this moment, so a change in
    // it needs a new load.
    gSets[0] = loadSet(32001 + language);
    gSets[1] = loadSet(32005 + language + (gPlayerCount == 2 ? 4 : 0));
}

void ovlUnloadStrings()
{
    // Forgotten first: a set that cannot be released is not tried again.
    const void* sets[2] = {gSets[0], gSets[1]};
    gSets[0] = gSets[1] = nullptr;
    // A later set in the same slot has replaced the earlier one.
    const bool shared = sets[0] && sets[1] && u16(static_cast<const uint8_t*>(sets[0]) + 4) >> 12 ==
                                                  u16(static_cast<const uint8_t*>(sets[1]) + 4) >> 12;
    if (sets[1])
        qstringUnregister(sets[1]);
    if (sets[0] && !shared)
        qstringUnregister(sets[0]);
}
