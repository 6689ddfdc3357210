/*
 * Reads a settings file into a small fixed table of "section.key" entries and answers lookups from
 * it. A lookup first runs load(), which settles the path once, reads the file and passes its bytes
 * to vslConfigLoadBytes; that cuts them into lines, and parseLine stores the keys it knows. The
 * table is searched from its end, so a later line overrides an earlier one and an appended setting
 * overrides both. Values stay text until asked for, and a number that is missing or malformed
 * gives the caller's default. Path, table and loaded flag are globals shared by these functions
 * until vslConfigReset clears them.
 */
#include "platform/vslconfig.h"

#include <SDL3/SDL.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "platform/vslcstr.h"
#include "platform/vsllog.h"

namespace {
// One accepted line of the file, its key already joined with its section. The flag lives in the
// entry, so a fresh load of the table allows the range message once more.
struct ConfigEntry {
    char key[64];
    char value[512];
    bool outOfRangeSaid;
};

// Counts stored lines, not different keys: a key given twice takes two slots. Unknown keys take
// none.
constexpr int kMaxEntries = 64;
// Applied after the comment and outer blanks are cut off; what lies past it is dropped.
constexpr int kMaxLine    = 575;

ConfigEntry gEntries[kMaxEntries];
int         gEntryCount;
// Also set by vslConfigLoadBytes, so text handed in directly is not replaced by the file at the
// next lookup.
bool        gLoaded;
uint32_t    gGeneration;  // loads of the table so far
// Stays empty when no base folder is known or when the table was filled by vslConfigLoadBytes
// alone; vslConfigAppend then refuses to write.
char        gPath[1024];

// A key missing from this list is logged and dropped by parseLine, so a new option must be entered
// here before the file can set it. Case does not matter in the comparison.
const char* const kKnownKeys[] = {
    "general.vanilla",     "general.game_dir",       "input.dpad_steering", "input.stick_8way",
    "audio.smooth_resample", "audio.music_dir",      "audio.mute",          "video.width",
    "video.height",        "video.depth",            "video.fullscreen",    "ui.confirm_quit",
    "video.widescreen",    "video.aspect",           "video.fov_scale",     "video.max_hfov",
    "video.hud",           "video.hud_aspect",       "video.menus",         "video.movies",
    "video.scale_filter",  "video.ui_filter",        "video.interpolate",   "video.max_fps",
    "video.vsync",         "video.backend",          "video.full_draw_distance",
};
// Adding or removing a key stops the build until the count is changed with it.
static_assert(sizeof kKnownKeys / sizeof kKnownKeys[0] == 27);

// Each setting starts with ';', so a freshly written template yields no entries and every default
// holds. With that first ';' removed, "vanilla = 0   ; 1: ..." reads as "0", since parseLine cuts
// the second comment too.
const char kTemplate[] =
    "; Open Vastrel settings.\n"
    "; Remove the ';' at the start of a line to change that setting. The values shown are the defaults.\n"
    "\n"
    "[general]\n"
    "; vanilla = 0             ; 1: the original game's look and behaviour for every option not set below\n"
    "; game_dir =              ; the game folder, when this program is not in it (the folder picker sets it)\n"
    "\n"
    "[video]\n"
    "; fullscreen = 1          ; 0: a window of width x height\n"
    "; width = 0               ; 0: the screen's size\n"
    "; height = 0\n"
    "; widescreen = 1          ; 0: 4:3, stretched on a wide screen\n"
    "; hud = 1                 ; 0: the HUD in the 4:3 middle, 1: at the screen's edges, 2: stretched\n"
    "; hud_aspect = 178        ; with hud = 1: how wide the HUD spreads, aspect ratio x 100 (0: the whole screen)\n"
    "; menus = 2               ; 0: black bars beside the menus, 1: stretched, 2: blurred sides\n"
    "; movies = 0              ; 0: black bars beside the movies, 1: stretched\n"
    "; ui_filter = 2           ; 0: pixelated 2D as the original, 1: smooth, 2: sharp and smooth\n"
    "; interpolate = 1         ; 1: smooth motion above the game's 30 frames per second, 0: 30 like the original\n"
    "; max_fps = 0             ; with interpolate = 1: frames per second at most (0: the display's refresh rate)\n"
    "; vsync = 1               ; 0: no vertical sync (may tear)\n"
    "; full_draw_distance = 1  ; 0: the original's shorter draw distance and fog\n"
    "; fov_scale = 100         ; field of view in percent\n"
    "\n"
    "[audio]\n"
    "; mute = 0                ; 1: no sound\n"
    // said unused: no user track can stand in for a piece of the soundtrack
    // while the table of its pieces is unknown
    "; music_dir =             ; not used yet: no track can be matched to a file of your own\n"
    "\n"
    "[input]\n"
    "; dpad_steering = 1       ; 1: the d-pad steers like the stick\n"
    "; stick_8way = 1          ; 1: the stick snaps to 8 directions, as the original's d-pad did\n"
    "\n"
    "[ui]\n"
    "; confirm_quit = 0        ; 1: the main menu's QUIT asks first\n";

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isTrailing(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Copies [begin, end) trimmed of leading blanks and trailing blanks and CRs, cut to cap-1.
void copyTrimmed(char* out, size_t cap, const char* begin, const char* end)
{
    while (begin < end && isBlank(*begin))
        begin++;
    while (end > begin && isTrailing(end[-1]))
        end--;
    size_t n = (size_t)(end - begin);
    // cap is unsigned and must be at least 1; the byte held back is for the terminator.
    if (n > cap - 1)
        n = cap - 1;
    memcpy(out, begin, n);
    out[n] = 0;
}

bool isKnownKey(const char* key)
{
    for (const char* known : kKnownKeys)
        if (vslAsciiStricmp(known, key) == 0)
            return true;
    return false;
}

// Searching backwards lets the last of several equal keys win. The result points into gEntries,
// where a later load may overwrite it.
ConfigEntry* findLast(const char* key)
{
    for (int i = gEntryCount - 1; i >= 0; i--)
        if (vslAsciiStricmp(gEntries[i].key, key) == 0)
            return &gEntries[i];
    return nullptr;
}

// Handles one line without its line end. section is the caller's 64-byte buffer, carried from line
// to line and rewritten by each good header. A bad line is logged and skipped; the lines after it
// are still read.
void parseLine(const char* begin, const char* end, int lineNo, char* section, const char* path)
{
    // Checked before comments are cut, so a NUL inside a comment drops the line as well. Past this
    // point key and value can be treated as C strings.
    if (memchr(begin, 0, (size_t)(end - begin))) {
        vslLog("config: %s:%d: a NUL byte; the line is ignored\n", path, lineNo);
        return;
    }
    // There is no quoting: a value cannot hold '#' or ';'. "music_dir = a;b" reads as "a".
    for (const char* p = begin; p < end; p++)
        if (*p == '#' || *p == ';') {
            end = p;
            break;
        }
    while (begin < end && isBlank(*begin))
        begin++;
    while (end > begin && isTrailing(end[-1]))
        end--;
    if (end - begin > kMaxLine)
        end = begin + kMaxLine;
    if (begin == end)
        return;

    if (*begin == '[') {
        // Text after the bracket is ignored, so "[video] x" opens section "video". A lone "["
        // searches zero bytes and ends as a bad header.
        const char* close = (const char*)memchr(begin + 1, ']', (size_t)(end - begin - 1));
        if (!close) {
            vslLog("config: %s:%d: bad section header\n", path, lineNo);
            return;
        }
        copyTrimmed(section, 64, begin + 1, close);
        return;
    }
    const char* eq = (const char*)memchr(begin, '=', (size_t)(end - begin));
    if (!eq) {
        vslLog("config: %s:%d: expected key = value\n", path, lineNo);
        return;
    }
    if (gEntryCount >= kMaxEntries) {
        vslLog("config: %s:%d: too many entries\n", path, lineNo);
        return;
    }
    char key[64];
    copyTrimmed(key, sizeof key, begin, eq);
    const char* value = eq + 1;
    while (value < end && isBlank(*value))
        value++;
    // Trailing blanks went with the trim above. An empty value is stored all the same:
    // vslConfigString reports it as unset, and a number lookup logs it and uses the default.
    size_t valueLen = (size_t)(end - value);
    if (valueLen > 511)
        valueLen = 511;

    // Zeroed so that the range message starts unsaid. In section "video" the key "width" becomes
    // "video.width".
    ConfigEntry entry = {};
    if (section[0])
        snprintf(entry.key, sizeof entry.key, "%s.%s", section, key);
    else
        snprintf(entry.key, sizeof entry.key, "%s", key);
    memcpy(entry.value, value, valueLen);
    entry.value[valueLen] = 0;
    if (!isKnownKey(entry.key)) {
        vslLog("config: %s:%d: unknown key \"%s\" ignored\n", path, lineNo, entry.key);
        return;
    }
    vslLog("config: %s = %s\n", entry.key, entry.value);
    gEntries[gEntryCount++] = entry;
}

// The template and every line the program appends come to a few kilobytes:
// a file past this is no settings file of ours (a hole, a log written over
// it) and is read no further, so that it costs neither minutes nor memory.
constexpr size_t kMaxFileBytes = size_t(1) << 20;

// On success the caller owns *text and frees it with SDL_free; on failure neither output is set.
bool readWholeFile(const char* path, char** text, size_t* size)
{
    SDL_IOStream* io = SDL_IOFromFile(path, "rb");
    if (!io)
        return false;
    // Two bytes more than the limit: one to notice a longer file, one for the terminator.
    char* data = (char*)SDL_malloc(kMaxFileBytes + 2);
    if (!data) {
        SDL_CloseIO(io);
        return false;
    }
    size_t n = 0;
    // A read may return less than asked for, so it repeats until nothing comes or the extra byte
    // is filled.
    while (n <= kMaxFileBytes) {  // one byte past the limit tells a longer file
        const size_t got = SDL_ReadIO(io, data + n, kMaxFileBytes + 1 - n);
        if (got == 0)
            break;
        n += got;
    }
    // A read of 0 means the end or an error, and the status tells which. It has to be asked before
    // the stream is closed.
    const bool   failed = SDL_GetIOStatus(io) == SDL_IO_STATUS_ERROR;
    const Sint64 total  = SDL_GetIOSize(io);
    SDL_CloseIO(io);
    if (failed) {
        SDL_free(data);
        return false;
    }
    if (n > kMaxFileBytes) {
        // no line read cut in two: up to the last line end within the limit
        size_t keep = kMaxFileBytes;
        // With no line end in the whole range keep reaches 0, and the file counts as empty.
        while (keep > 0 && data[keep - 1] != '\n' && data[keep - 1] != '\r')
            keep--;
        vslLog("config: %s is %lld bytes, more than a settings file holds: only its first %zu bytes are read\n", path,
               (long long)total, keep);
        n = keep;
    }
    data[n] = 0;
    *text   = data;
    *size   = n;
    return true;
}

void writeTemplate(const char* path)
{
    SDL_IOStream* io = SDL_IOFromFile(path, "wb");
    if (!io) {
        vslLog("config: cannot write a settings template to %s: %s\n", path, SDL_GetError());
        return;
    }
    size_t len     = sizeof kTemplate - 1;
    size_t written = SDL_WriteIO(io, kTemplate, len);
    bool   closed  = SDL_CloseIO(io);
    // Closing can still fail while writing out buffered data, so success is logged only when both
    // steps worked.
    if (written == len && closed)
        vslLog("config: wrote the settings template %s\n", path);
}

// Does its work once until vslConfigReset. VSL_CONFIG names the file if it is set and not empty;
// otherwise it is looked for in the program's base folder.
void load()
{
    if (gLoaded)
        return;
    // Set before anything can fail, so a missing or unreadable file is not tried again at each
    // lookup.
    gLoaded = true;
    const char* env = getenv("VSL_CONFIG");
    if (env && env[0]) {
        snprintf(gPath, sizeof gPath, "%s", env);
    } else {
        const char* base = SDL_GetBasePath();
        if (!base)
            return;
        snprintf(gPath, sizeof gPath, "%sOpenVastrel.ini", base);
        struct stat st;
        char        legacy[1100];
        snprintf(legacy, sizeof legacy, "%svslnative.ini", base);
        // The second name is used only if the first file is absent and the second exists. With
        // neither, gPath keeps the first name and the template is written there.
        if (stat(gPath, &st) != 0 && stat(legacy, &st) == 0)
            snprintf(gPath, sizeof gPath, "%s", legacy);
    }
    char*  text = nullptr;
    size_t size = 0;
    if (readWholeFile(gPath, &text, &size)) {
        vslLog("config: %s\n", gPath);
        // The entries hold copies, so the text can be freed right afterwards.
        vslConfigLoadBytes(text, size, gPath);
        SDL_free(text);
        return;
    }
    // Only a missing file gets the template: one we cannot read is the user's.
    struct stat st;
    if (stat(gPath, &st) == 0) {
        vslLog("config: cannot read %s, every option at its default\n", gPath);
        return;
    }
    vslLog("config: no %s, every option at its default\n", gPath);
    writeTemplate(gPath);
}

// As strtol with base 0 reads it (hexadecimal after "0x", octal after a
// leading 0), but no blanks or second sign after the sign. Whether it is a
// number, and its value clamped to 32 bits.
bool parseInt(const char* text, int32_t* out)
{
    const char* p   = text;
    bool        neg = false;
    if (*p == '+' || *p == '-')
        neg = *p++ == '-';
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0' && p[1]) {
        // "010" gives 8, and "08" is refused because the conversion stops at the 8. A single "0"
        // stays decimal.
        base = 8;
    }
    // strtoll would take blanks and a second sign here
    if (!isxdigit((unsigned char)*p) || (base == 10 && !isdigit((unsigned char)*p)))
        return false;
    char* end = nullptr;
    errno     = 0;
    unsigned long long u = strtoull(p, &end, base);
    if (*end != 0)
        return false;
    // Holds the magnitude at 2147483648, which still fits once negated: "-9999999999" gives
    // -2147483648. The positive side is cut by one more below, so "9999999999" gives 2147483647.
    if (errno == ERANGE || u > (unsigned long long)INT32_MAX + 1)
        u = (unsigned long long)INT32_MAX + 1;
    long long v = neg ? -(long long)u : (long long)u;
    if (v > INT32_MAX)
        v = INT32_MAX;
    *out = (int32_t)v;
    return true;
}

// Does not load the table itself; the public functions do so first. A missing key gives def
// silently, a malformed one is logged at each lookup.
int32_t readInt(const char* key, int32_t def)
{
    const ConfigEntry* e = findLast(key);
    if (!e)
        return def;
    int32_t v;
    if (parseInt(e->value, &v))
        return v;
    vslLog("config: %s = \"%s\" is not a number, using %d\n", key, e->value, def);
    return def;
}

// Only the value 1 selects vanillaDef. This changes just the fallback: a key set in the file still
// wins over it.
int32_t optionDefault(int32_t def, int32_t vanillaDef) { return readInt("general.vanilla", 0) == 1 ? vanillaDef : def; }

// With limits 320 to 4096 and a default of 640, a value of 99999 gives 640: it is replaced, not
// clamped to the nearer limit.
int32_t inRange(const char* key, int32_t def, int32_t lo, int32_t hi)
{
    const int32_t v = readInt(key, def);
    if (v >= lo && v <= hi)
        return v;
    // the last entry is the one read; its text, as a number beyond 32 bits reads cut
    ConfigEntry* e = findLast(key);
    // There is no entry when the key is unset and def itself lies outside the limits; def is then
    // returned without a message.
    if (e && !e->outOfRangeSaid) {
        e->outOfRangeSaid = true;
        vslLog("config: %s = %s out of range (%d..%d), using %d\n", key, e->value, lo, hi, def);
    }
    return def;
}
}  // namespace

void vslConfigLoadText(const char* text, const char* path) { vslConfigLoadBytes(text, strlen(text), path); }

// Replaces the whole table. path serves only the log messages and does not become gPath.
void vslConfigLoadBytes(const char* text, size_t size, const char* path)
{
    gEntryCount = 0;
    gLoaded     = true;
    gGeneration++;
    const char* p   = text;
    const char* end = text + size;
    // editors on other systems save a byte-order mark and CR or CRLF line ends
    if (size >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    // Before the first header the key is taken as written, so a line "video.width = 640" there
    // works without a section.
    char section[64] = "";
    for (int lineNo = 1;; lineNo++) {
        const char* eol = p;
        while (eol < end && *eol != '\n' && *eol != '\r')
            eol++;
        parseLine(p, eol, lineNo, section, path);
        // Tested after parsing, so a last line without a line end is read too.
        if (eol == end)
            break;
        // CR LF counts as one line end, keeping the logged line numbers right; a CR or LF alone
        // also ends a line. The bounds test keeps a CR as the last byte from looking past the
        // buffer.
        p = eol + ((eol[0] == '\r' && eol + 1 < end && eol[1] == '\n') ? 2 : 1);
    }
}

// The text belongs to the table, so a caller keeping it across a reload must copy it.
const char* vslConfigString(const char* key)
{
    load();
    const ConfigEntry* e = findLast(key);
    return (e && e->value[0]) ? e->value : nullptr;
}

int32_t vslConfigInt(const char* key, int32_t def)
{
    load();
    return readInt(key, def);
}

// With general.vanilla = 1 and the key unset, def 1 and vanillaDef 0 give 0; if the file sets the
// key to 1, the result is 1.
int32_t vslConfigOption(const char* key, int32_t def, int32_t vanillaDef)
{
    load();
    return readInt(key, optionDefault(def, vanillaDef));
}

int32_t vslConfigOptionIn(const char* key, int32_t def, int32_t vanillaDef, int32_t lo, int32_t hi)
{
    load();
    return inRange(key, optionDefault(def, vanillaDef), lo, hi);
}

uint32_t vslConfigGeneration()
{
    load();
    return gGeneration;
}

const char* vslConfigPath()
{
    load();
    return gPath[0] ? gPath : nullptr;
}

// Returns 1 once the setting is in the file, 0 if it could not be written. Nothing is replaced: a
// new section block goes at the end and wins because the last entry counts. The key should be one
// of kKnownKeys, or the next load drops it.
int vslConfigAppend(const char* section, const char* key, const char* value)
{
    load();
    if (!gPath[0]) {
        vslLog("config: cannot write %s: %s\n", "(no file)", SDL_GetError());
        return 0;
    }
    SDL_IOStream* io = SDL_IOFromFile(gPath, "ab");
    if (!io) {
        vslLog("config: cannot write %s: %s\n", gPath, SDL_GetError());
        return 0;
    }
    // The leading line break ends a last line that has none, so the header starts on a line of its
    // own.
    bool wrote  = SDL_IOprintf(io, "\n[%s]\n%s = %s\n", section, key, value) > 0;
    bool closed = SDL_CloseIO(io);
    if (!(wrote && closed))
        return 0;
    // Mirrors the written line in the table, so lookups see it without a reload. gGeneration stays
    // as it is.
    if (gEntryCount < kMaxEntries) {
        ConfigEntry& e = gEntries[gEntryCount++];
        e.outOfRangeSaid = false;
        snprintf(e.key, sizeof e.key, "%s.%s", section, key);
        snprintf(e.value, sizeof e.value, "%s", value);
    }
    vslLog("config: %s.%s = %s written to %s\n", section, key, value, gPath);
    return 1;
}

void vslConfigReset()
{
    // Raised rather than zeroed, so a module comparing generations notices the reset.
    gGeneration++;
    gEntryCount = 0;
    gLoaded     = false;
    gPath[0]    = 0;
}
