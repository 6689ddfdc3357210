/*
 * Parses a script of timed key presses from the VSL_KEYS environment variable and plays it into a
 * keyboard state array. vslKeysInstall comes first: it copies the text, turns it into the event
 * table and notes the time that millisecond events count from. vslKeysFillState then compares each
 * event with the shown-frame count or the elapsed time and presses the keys of those that are
 * active. A script that does not parse is logged and ends the process, so no partly read script is
 * played.
 */
#include <cstdlib>
#include <cstring>

#include "pacing/vslpacing.h"
#include "platform/vsllog.h"
#include "platform/vsltime.h"
#include "platform/vsltrap.h"

namespace {
constexpr int     kScriptMax = 8191;
constexpr int     kEventMax  = 256;
constexpr int32_t kFrames    = 0;
constexpr int32_t kMs        = 1;

struct KeyScriptEvent {
    int32_t start;     // frame, or ms since installation
    int32_t duration;  // in the same unit
    int32_t keyCount;
    int32_t unit;      // 0 frames, 1 ms
    uint8_t keys[4];
};

struct KeyName {
    const char* name;
    uint8_t     code;
};
const KeyName kKeyNames[] = {
    {"enter", 0x1C}, {"esc", 0x01}, {"space", 0x39}, {"up", 0xC8}, {"down", 0xD0}, {"left", 0xCB}, {"right", 0xCD},
};
// DirectInput codes of a to z.
const uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                              0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

char           gScript[kScriptMax + 1];
KeyScriptEvent gEvents[kEventMax];
int            gEventCount;
bool           gScripted;
uint32_t       gInstallTime;
int            gNextToLog;

[[noreturn]] void parseError(const char* rest)
{
    if (gVslFatalCatch)
        gVslFatalCatch();
    vslLog("VSL_KEYS: cannot parse \"%.*s\" (or more than %d events)\n", (int)strlen(rest), rest, kEventMax);
    vslExitProcess(1);
}

// A decimal number of at most 31 bits from p to end; false when there is none or it is too large.
bool decimal(const char* p, const char* end, int32_t* out)
{
    if (p == end)
        return false;
    int64_t v = 0;
    for (; p < end; p++) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
        if (v > INT32_MAX)
            return false;
    }
    *out = (int32_t)v;
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The key code named by [p, end), or 0 when it names none.
uint8_t keyCode(const char* p, const char* end)
{
    size_t n = (size_t)(end - p);
    if (n == 1 && *p >= 'a' && *p <= 'z')
        return kLetters[*p - 'a'];
    // The digit codes run on from 0x02 for 1, so 5 gives 0x06; 0 comes after 9 with 0x0B.
    if (n == 1 && *p >= '1' && *p <= '9')
        return (uint8_t)(0x02 + (*p - '1'));
    if (n == 1 && *p == '0')
        return 0x0B;
    // Checking each digit keeps v from overflowing. "0xC8" gives 200; "0x0" gives 0, which the
    // caller takes as no key.
    if (n > 2 && p[0] == '0' && p[1] == 'x') {
        uint32_t v = 0;
        for (const char* q = p + 2; q < end; q++) {
            int d = hexDigit(*q);
            if (d < 0)
                return 0;
            v = v * 16 + (uint32_t)d;
            if (v > 255)
                return 0;
        }
        return (uint8_t)v;
    }
    for (const KeyName& k : kKeyNames)
        if (strlen(k.name) == n && memcmp(k.name, p, n) == 0)
            return k.code;
    return 0;
}

// One event from [item, end); false on any fault.
bool parseEvent(const char* item, const char* end, const KeyScriptEvent* previous, KeyScriptEvent* e)
{
    // An item is f, t or + with a number, a colon, keys joined by +, and an optional * with a
    // duration. "f120:up+a*10" holds up and a in frames 120 to 129, and "+30:enter" after it
    // starts at frame 150.
    memset(e, 0, sizeof *e);
    const char  kind  = *item;
    const char* colon = (const char*)memchr(item, ':', (size_t)(end - item));
    if ((kind != 'f' && kind != 't' && kind != '+') || !colon)
        return false;
    int32_t n;
    if (!decimal(item + 1, colon, &n))
        return false;
    // A + start counts from the previous event's start, not its end, and keeps its unit; as the
    // first event it has no predecessor and is read as a frame number.
    if (kind == '+' && previous) {
        e->unit = previous->unit;
        if ((int64_t)previous->start + n > INT32_MAX)
            return false;
        e->start = previous->start + n;
    } else {
        e->unit  = kind == 't' ? kMs : kFrames;
        e->start = n;
    }
    e->duration = e->unit == kMs ? 100 : 2;

    const char* star = (const char*)memchr(colon + 1, '*', (size_t)(end - colon - 1));
    const char* keysEnd = star ? star : end;
    for (const char* p = colon + 1;;) {
        const char* q = p;
        while (q < keysEnd && *q != '+')
            q++;
        uint8_t code = keyCode(p, q);
        // A missing name, an unknown key and a fifth key all fail before the code is stored, so
        // keys never overflows.
        if (q == p || !code || e->keyCount == 4)
            return false;
        e->keys[e->keyCount++] = code;
        if (q == keysEnd)
            break;
        p = q + 1;
    }
    if (star) {
        int32_t count;
        if (!decimal(star + 1, end, &count) || count == 0)
            return false;
        e->duration = count;
    }
    return true;
}

void parse()
{
    const char* p = gScript;
    while (*p) {
        const char* end = strchr(p, ',');
        if (!end)
            end = p + strlen(p);
        if (end > p) {
            KeyScriptEvent e;
            if (gEventCount == kEventMax ||
                !parseEvent(p, end, gEventCount ? &gEvents[gEventCount - 1] : nullptr, &e))
                parseError(p);
            gEvents[gEventCount++] = e;
        }
        p = *end ? end + 1 : end;
    }
}
}  // namespace

int vslKeysInstall()
{
    // Reset first, so a new install without the variable also drops an earlier script.
    gScripted   = false;
    gEventCount = 0;
    gNextToLog  = 0;
    const char* value = getenv("VSL_KEYS");
    if (!value)
        return 0;
    size_t length = strlen(value);
    if (length > kScriptMax) {
        // What would not fit is reported from the item it cuts.
        const char* cut = value + kScriptMax;
        while (cut > value && cut[-1] != ',')
            cut--;
        parseError(cut);
    }
    memcpy(gScript, value, length + 1);
    parse();
    // Set even when the script holds no events; an empty VSL_KEYS still counts as scripted.
    gScripted    = true;
    gInstallTime = vslTimeGetTime();
    vslLog("VSL_KEYS: %d scripted key events; the real keyboard and joysticks are not read\n", gEventCount);
    return 1;
}

int vslKeysScripted() { return gScripted ? 1 : 0; }

// Only sets bytes to 0x80 and clears none, so the caller prepares the buffer. The result is the
// number of events in the script, not of those active.
int vslKeysFillState(uint8_t* state, int size)
{
    const uint32_t frame   = vslPacingShownFrames();
    // Unsigned subtraction gives the right elapsed time even when the millisecond clock wraps.
    const uint32_t elapsed = vslTimeGetTime() - gInstallTime;
    for (int i = 0; i < gEventCount; i++) {
        const KeyScriptEvent& e   = gEvents[i];
        const int64_t         now = e.unit == kMs ? (int64_t)elapsed : (int64_t)frame;
        // The end is exclusive: start 10 with duration 2 covers frames 10 and 11. The sum is
        // 64-bit, so a late start cannot overflow it.
        if (now < e.start || now >= (int64_t)e.start + e.duration)
            continue;
        for (int k = 0; k < e.keyCount; k++)
            if (e.keys[k] < size)
                state[e.keys[k]] = 0x80;
        // Each event is logged at most once; when a later one is logged first, the earlier ones
        // are passed over.
        if (i >= gNextToLog) {
            vslLog("VSL_KEYS: frame %d (%d ms): event %d (%d keys, first DIK 0x%02x, %d %s)\n", (int)frame,
                   (int)elapsed, i, e.keyCount, e.keys[0], e.duration, e.unit == kMs ? "ms" : "frames");
            gNextToLog = i + 1;
        }
    }
    return gEventCount;
}
