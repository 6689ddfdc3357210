/*
 * Mirrors the game's input devices onto a real DirectInput interface and tallies where the two
 * sides disagree. vslCheckStart creates that interface and picks its first joystick, vslCheckOpen
 * pairs a device with a real one in a gChecked slot, and the per-call functions then repeat a call
 * whose own result is already known. Result codes go through compareCodes, while keys, buttons and
 * stick signs go through countDifference. Detail lines are capped, but the counters keep running
 * for vslCheckSummary and vslCheckDifferences. vslCheckReset wipes those counters, so both must be
 * called before it.
 */
#include "platform/vslinputcheck.h"

#include <SDL3/SDL.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pacing/vslpacing.h"
#include "platform/vslimports.h"
#include "platform/vsllog.h"
#include "platform/vslpadmap.h"
#include "platform/vslwindow.h"

// One mirrored device with its tallies. The slot outlives the real device: after a release real is
// null but inUse stays set, so the counts still reach the summary and the slot is not reused
// before vslCheckReset.
struct InputMirror {
    uint64_t             reads;
    // Reads where both sides delivered a state; only these feed the value comparisons.
    uint64_t             bothReads;
    uint64_t             hresultDiffs;
    uint64_t             mismatches;
    // Counts the first read of every differing run, also when the run goes on and adds mismatches.
    uint64_t             oneRead;
    uint64_t             info;
    uint64_t             bigStickDiffs;
    IDirectInputDevice7* real;
    uint32_t             inUse;
    uint32_t             isKeyboard;
    uint32_t             number;
    uint32_t             loggedOnce;
    int32_t              largestStickDiff;
    int32_t              repeat;
    int32_t              lastRealSign[2];
    int32_t              lastOurSign[2];
    // Codes of the latest state read, kept apart from lastOurs and lastReal so that a differing
    // Poll between two reads does not make a steady state error look new.
    HRESULT              lastStateOurs, lastStateReal;
    // Distances from the raw centre: the largest that still read as 0 and the smallest that read
    // as non-zero. -1 means no such read yet.
    int32_t              thresholds[2][2][2][2];  // stick, source (0 real, 1 ours), side (0 below), {0 up to, non-zero from}
    uint64_t             stillReads;
    uint64_t             stillDiffs;
    const char*          lastMethod;
    HRESULT              lastOurs, lastReal;
    int32_t              lastRaw[2];
    int32_t              lastRealValue[2];
    int32_t              stillTable[2][256];
    uint8_t              stillSeen[2][256];
    uint8_t              last[256];      // keyboard: the real keys; pad: 32 real buttons, then 32 of ours
    uint8_t              differed[256];  // per key or button: ours and the real one differed at the last read
    uint8_t              signDiffered[2];
};

namespace {
// kUnread is zero, so a fresh process and a reset both lead to the environment being read at the
// next query.
enum Switch { kUnread, kOff, kOn };

constexpr int kMaxLines = 3000;

const char* const kAxis[8] = {"lX", "lY", "lZ", "lRx", "lRy", "lRz", "slider0", "slider1"};

Switch         gSwitch;
IDirectInput7* gReal;
bool           gRealHasJoystick;
GUID           gRealJoystick;
uint32_t       gDeviceCount;
int            gLines;
uint64_t       gTotalHresult;
InputMirror    gChecked[8];

void* (*gRealProc)(const char*, const char*) = vslRealProc;

const char* kindName(const InputMirror* m) { return m->isKeyboard ? "keyboard" : "pad"; }

__attribute__((format(printf, 1, 2))) void line(const char* format, ...)
{
    if (gLines > kMaxLines)
        return;
    if (gLines == kMaxLines) {
        gLines++;
        vslLog("inputcheck: more than %d lines, quiet until the summary\n", kMaxLines);
        return;
    }
    gLines++;
    char    text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    vslLog("inputcheck: [%7.3f s] %s\n", (double)SDL_GetTicksNS() / 1e9, text);
}

bool live(const InputMirror* m) { return m && m->real; }

void compareCodes(InputMirror* m, const char* method, HRESULT ours, HRESULT real, bool isState)
{
    // Worked out before the stored codes are overwritten just below; afterwards the comparison
    // would match every time.
    bool sameAsLastRead = isState && ours == m->lastStateOurs && real == m->lastStateReal;
    if (isState) {
        m->lastStateOurs = ours;
        m->lastStateReal = real;
    }
    if (ours == real)
        return;
    // Counted before the log filters, so repeats that are not printed still show in the totals.
    m->hresultDiffs++;
    gTotalHresult++;
    if (sameAsLastRead)
        return;
    // Same method and same pair of codes as the last logged difference: the second occurrence is
    // printed with a note, later ones stay silent until the method or a code changes.
    if (m->lastMethod && strcmp(m->lastMethod, method) == 0 && m->lastOurs == ours && m->lastReal == real) {
        if (++m->repeat == 1)
            line("device %u (%s) %s: ours 0x%08x, DirectInput 0x%08x%s", m->number, kindName(m), method, (unsigned)ours,
                 (unsigned)real, " (repeats not logged)");
        return;
    }
    m->lastMethod = method;
    m->lastOurs   = ours;
    m->lastReal   = real;
    m->repeat     = 0;
    line("device %u (%s) %s: ours 0x%08x, DirectInput 0x%08x%s", m->number, kindName(m), method, (unsigned)ours,
         (unsigned)real, "");
}

// A difference in two reads in a row is a mismatch; in one read only, a one-read difference.
void countDifference(InputMirror* m, uint8_t* differedFlag, bool differ, const char* item, int32_t ours,
                     int32_t real)
{
    // If reads 5, 6 and 7 differ, read 5 adds one to oneRead, and reads 6 and 7 each add a
    // mismatch. An agreeing read clears the flag and starts over, which forgives the two sides
    // sampling a change at slightly different moments.
    if (differ) {
        if (*differedFlag) {
            m->mismatches++;
            line("MISMATCH device %u (%s) %s: ours %d, DirectInput %d", m->number, kindName(m), item, ours, real);
        } else {
            m->oneRead++;
        }
    }
    *differedFlag = differ;
}

int32_t sign(int32_t v) { return (v > 0) - (v < 0); }

void formatGuid(char* out, size_t size, const GUID& g)
{
    snprintf(out, size, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3, g.Data4[0],
             g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

BOOL firstJoystick(const DIDEVICEINSTANCEA* instance, void*)
{
    gRealJoystick    = instance->guidInstance;
    gRealHasJoystick = true;
    vslLog("inputcheck: DirectInput's first joystick: \"%.260s\", product GUID %08x-%04x-%04x\n",
           instance->tszProductName, instance->guidProduct.Data1, instance->guidProduct.Data2,
           instance->guidProduct.Data3);
    // Ending the enumeration here keeps a second joystick from overwriting gRealJoystick.
    return 0;  // stop
}

// Compares one stick axis (s is 0 for X, 1 for Y) in three ways: the sign strictly, the value for
// statistics, and the value again while the stick rests. Needs both states from the same read and
// the sample ours was made from.
void compareStick(InputMirror* m, int s, const DIJOYSTATE* ours, const DIJOYSTATE* real, const PadSample* sample)
{
    int16_t value  = sample->kind != kPadGeneric ? sample->axes[s] : sample->joyAxes[s];
    int32_t rawMax = 0;
    int32_t raw    = vslPadRawStick(sample->kind, value, &rawMax);
    // A raw maximum of 255 gives centre 128, and 65535 gives 32768.
    int32_t centre = (rawMax + 1) / 2;
    int32_t dist   = abs(raw - centre);
    int32_t ourV   = s ? ours->lY : ours->lX;
    int32_t realV  = s ? real->lY : real->lX;
    int32_t os = sign(ourV), rs = sign(realV);
    if (rs != m->lastRealSign[s] || os != m->lastOurSign[s])
        line("stick %s: DirectInput %d, ours %d (our raw HID value %d, centre %d)", kAxis[s], realV, ourV, raw, centre);
    countDifference(m, &m->signDiffered[s], os != rs, kAxis[s], ourV, realV);
    m->lastRealSign[s] = rs;
    m->lastOurSign[s]  = os;

    // A raw value exactly at the centre counts to the upper side.
    int side = raw < centre ? 0 : 1;
    const int32_t values[2] = {realV, ourV};
    for (int src = 0; src < 2; src++) {
        int32_t* t = m->thresholds[s][src][side];
        if (values[src] == 0) {
            // Together the two bounds close in on the dead zone's edge. If distance 10 reads 0 and
            // distance 30 reads non-zero, the pair is 10 and 30, and a later non-zero at 25 makes
            // it 10 and 25.
            if (dist > t[0])
                t[0] = dist;
        } else if (t[1] < 0 || dist < t[1]) {
            t[1] = dist;
        }
    }
    // Subtracted in 64 bits, as two values of opposite sign can lie further apart than 32 bits
    // hold. A difference of 1 is tolerated as rounding.
    int64_t diff = llabs((int64_t)ourV - realV);
    if (diff > 1) {
        m->bigStickDiffs++;
        if (diff > m->largestStickDiff)
            m->largestStickDiff = diff > INT32_MAX ? INT32_MAX : (int32_t)diff;
    }

    // The stick counts as still when both the raw value and DirectInput's value repeat. The first
    // shared read is left out because lastRaw and lastRealValue hold only zeros then.
    if (m->bothReads >= 2 && raw == m->lastRaw[s] && realV == m->lastRealValue[s]) {
        m->stillReads++;
        // Only sticks with centre 128 use the 256-entry tables, where raw is the index; wider raw
        // ranges would run past them.
        bool eightBit = centre == 128;
        bool first    = true;
        if (eightBit) {
            first                  = !m->stillSeen[s][raw];
            m->stillSeen[s][raw]   = 1;
            m->stillTable[s][raw]  = realV;
        }
        // Every still difference is counted. With 8-bit sticks it is logged only at the first
        // still read of that raw value, otherwise at each one.
        if (ourV != realV) {
            m->stillDiffs++;
            if (!eightBit || first)
                line("still stick %s at raw %d: DirectInput %d, ours %d", kAxis[s], raw, realV, ourV);
        }
    }
    m->lastRaw[s]       = raw;
    m->lastRealValue[s] = realV;
}

void releaseMirror(InputMirror* m)
{
    if (!live(m))
        return;
    // The device is given up before its reference is dropped, and the null pointer then makes
    // live() turn away all later calls, a second release included.
    m->real->lpVtbl->Unacquire(m->real);
    m->real->lpVtbl->Release(m->real);
    m->real = nullptr;
}
}  // namespace

int vslCheckEnabled()
{
    if (gSwitch == kUnread) {
        const char* v = getenv("VSL_INPUT_CHECK");
        // Any value starting with '0' means off, as do unset and empty. Scripted keys also switch
        // the check off, since the real devices would not see them.
        gSwitch       = v && v[0] && v[0] != '0' && !vslKeysScripted() ? kOn : kOff;
    }
    return gSwitch == kOn;
}

void vslCheckStart(HINSTANCE instance, DWORD version, const GUID* iid)
{
    if (gReal)
        return;
    DirectInputCreateExFn create = (DirectInputCreateExFn)gRealProc("DINPUT.dll", "DirectInputCreateEx");
    void*                 object = nullptr;
    if (!create || create(instance, version, iid, &object, nullptr) != DI_OK || !object) {
        vslLog("inputcheck: the real DirectInputCreateEx is not available; no check\n");
        // Overrides the environment, so vslCheckEnabled answers no from here until a reset.
        gSwitch = kOff;
        return;
    }
    gReal = (IDirectInput7*)object;
    // firstJoystick runs inside this call, so gRealHasJoystick is settled when it returns.
    gReal->lpVtbl->EnumDevices(gReal, DIDEVTYPE_JOYSTICK, firstJoystick, nullptr, DIEDFL_ATTACHEDONLY);
    if (!gRealHasJoystick)
        vslLog("inputcheck: DirectInput lists no joystick\n");
    vslLog("inputcheck: on; strict = DIK 0x80, buttons 0x80, sign of lX / lY; a difference in two reads in a row is "
           "a mismatch\n");
}

InputMirror* vslCheckOpen(int isKeyboard, const GUID* iid)
{
    if (!gReal)
        return nullptr;
    if (!isKeyboard && !gRealHasJoystick) {
        line("our pad device has no real counterpart (DirectInput lists no joystick)");
        return nullptr;
    }
    void*   object = nullptr;
    HRESULT hr     = gReal->lpVtbl->CreateDeviceEx(gReal, isKeyboard ? &GUID_SysKeyboard : &gRealJoystick, iid,
                                                   &object, nullptr);
    if (hr != DI_OK || !object) {
        line("real CreateDeviceEx(%s) failed: 0x%08x", isKeyboard ? "keyboard" : "joystick", (unsigned)hr);
        return nullptr;
    }
    IDirectInputDevice7* real = (IDirectInputDevice7*)object;
    for (InputMirror& m : gChecked) {
        // Released slots are still in use here, so at most eight devices can be mirrored between
        // two resets.
        if (m.inUse)
            continue;
        memset(&m, 0, sizeof m);
        m.inUse      = 1;
        m.real       = real;
        m.isKeyboard = isKeyboard != 0;
        m.number     = gDeviceCount++;
        // Sets every threshold to -1, its "none yet" mark; the zeros from the memset above would
        // pass for measured distances.
        memset(m.thresholds, 0xFF, sizeof m.thresholds);
        line("device %u (%s) mirrored", m.number, kindName(&m));
        return &m;
    }
    // No slot was free: the new device has no owner and must be released here.
    real->lpVtbl->Release(real);
    return nullptr;
}

void vslCheckRelease(InputMirror* m) { releaseMirror(m); }

void vslCheckReset()
{
    // The real devices go before the interface that made them, and both before the memset, which
    // would lose the pointers. gRealProc is kept.
    for (InputMirror& m : gChecked)
        releaseMirror(&m);
    if (gReal)
        gReal->lpVtbl->Release(gReal);
    gReal            = nullptr;
    gRealHasJoystick = false;
    memset(&gRealJoystick, 0, sizeof gRealJoystick);
    memset(gChecked, 0, sizeof gChecked);
    gDeviceCount  = 0;
    gLines        = 0;
    gTotalHresult = 0;
    gSwitch       = kUnread;
}

void vslCheckSetDataFormat(InputMirror* m, const DIDATAFORMAT* format, HRESULT ours)
{
    if (live(m))
        compareCodes(m, "SetDataFormat", ours, m->real->lpVtbl->SetDataFormat(m->real, format), false);
}

void vslCheckSetCooperativeLevel(InputMirror* m, HWND window, DWORD flags, HRESULT ours)
{
    // The real DirectInput needs the native window, not the handle our side works with.
    if (live(m))
        compareCodes(m, "SetCooperativeLevel", ours,
                     m->real->lpVtbl->SetCooperativeLevel(m->real, (HWND)vslWindowNative(window), flags), false);
}

void vslCheckSetProperty(InputMirror* m, const GUID* property, const DIPROPHEADER* header, HRESULT ours)
{
    if (live(m))
        compareCodes(m, "SetProperty", ours, m->real->lpVtbl->SetProperty(m->real, property, header), false);
}

void vslCheckAcquire(InputMirror* m, HRESULT ours)
{
    if (live(m))
        compareCodes(m, "Acquire", ours, m->real->lpVtbl->Acquire(m->real), false);
}

void vslCheckUnacquire(InputMirror* m, HRESULT ours)
{
    if (live(m))
        compareCodes(m, "Unacquire", ours, m->real->lpVtbl->Unacquire(m->real), false);
}

void vslCheckPoll(InputMirror* m, HRESULT ours)
{
    if (live(m))
        compareCodes(m, "Poll", ours, m->real->lpVtbl->Poll(m->real), false);
}

void vslCheckDeviceInfo(InputMirror* m, const DIDEVICEINSTANCEA* ours, HRESULT result)
{
    if (!live(m))
        return;
    DIDEVICEINSTANCEA real;
    memset(&real, 0, sizeof real);
    // DirectInput requires the caller to set the structure's size before the call.
    real.dwSize = sizeof real;
    HRESULT hr  = m->real->lpVtbl->GetDeviceInfo(m->real, &real);
    compareCodes(m, "GetDeviceInfo", result, hr, false);
    if (!ours || hr != DI_OK)
        return;
    char a[40], b[40];
    formatGuid(a, sizeof a, ours->guidProduct);
    formatGuid(b, sizeof b, real.guidProduct);
    line("device %u info: product \"%.260s\" / DirectInput \"%.260s\"; product GUID %s / %s (%s); type 0x%x / 0x%x",
         m->number, ours->tszProductName, real.tszProductName, a, b, strcmp(a, b) == 0 ? "same" : "DIFFERENT",
         ours->dwDevType, real.dwDevType);
}

void vslCheckKeyboardState(InputMirror* m, HRESULT ours, const uint8_t* state)
{
    if (!live(m))
        return;
    uint8_t real[256];
    memset(real, 0, sizeof real);
    HRESULT hr = m->real->lpVtbl->GetDeviceState(m->real, sizeof real, real);
    m->reads++;
    compareCodes(m, "GetDeviceState", ours, hr, true);
    if (!state || hr != DI_OK)
        return;
    m->bothReads++;
    for (int k = 0; k < 256; k++) {
        int  rb = real[k] >> 7, ob = state[k] >> 7;
        // Prints each change of the real key, with our state beside it. The top bit alone means
        // down, so 0x80 gives 1 and 0x7F gives 0.
        if (rb != m->last[k] >> 7)
            line("key DIK 0x%02x %s (ours: %s)", k, rb ? "down" : "up", ob ? "down" : "up");
        char item[16];
        snprintf(item, sizeof item, "DIK 0x%02x", k);
        countDifference(m, &m->differed[k], rb != ob, item, ob, rb);
        m->last[k] = real[k];
    }
}

void vslCheckJoyState(InputMirror* m, HRESULT ours, const DIJOYSTATE* state, const PadSample* sample)
{
    if (!live(m))
        return;
    DIJOYSTATE real;
    memset(&real, 0, sizeof real);
    HRESULT hr = m->real->lpVtbl->GetDeviceState(m->real, sizeof real, &real);
    m->reads++;
    compareCodes(m, "GetDeviceState", ours, hr, true);
    if (!state || !sample || hr != DI_OK)
        return;
    m->bothReads++;
    for (int i = 0; i < 32; i++) {
        uint8_t rb = real.rgbButtons[i] >> 7, ob = state->rgbButtons[i] >> 7;
        // Unlike the keyboard, last holds 0 or 1 here, and a change on either side is printed.
        if (rb != m->last[i] || ob != m->last[32 + i])
            line("pad button %d: DirectInput %s, ours %s", i, rb ? "down" : "up", ob ? "down" : "up");
        char item[16];
        snprintf(item, sizeof item, "button %d", i);
        countDifference(m, &m->differed[i], rb != ob, item, ob, rb);
        m->last[i]      = rb;
        m->last[32 + i] = ob;
    }
    compareStick(m, 0, state, &real, sample);
    compareStick(m, 1, state, &real, sample);
    // The six axes and two sliders lie in a row as eight LONGs, in the order of kAxis. The loop
    // starts at 2 because compareStick has handled lX and lY.
    const LONG* ourAxes  = &state->lX;
    const LONG* realAxes = &real.lX;
    for (int i = 2; i < 8; i++) {
        // A gap of 655 passes and 656 counts, as information only: it never becomes a mismatch.
        if (llabs((int64_t)ourAxes[i] - realAxes[i]) <= 655)
            continue;
        m->info++;
        if (!(m->loggedOnce & 1u << i)) {
            m->loggedOnce |= 1u << i;
            line("info: %s ours %d, DirectInput %d (logged once)", kAxis[i], ourAxes[i], realAxes[i]);
        }
    }
    for (int i = 0; i < 4; i++) {
        if (state->rgdwPOV[i] == real.rgdwPOV[i])
            continue;
        m->info++;
        // Bits 2 to 7 of loggedOnce belong to the axes, 8 to 11 to the POVs.
        if (!(m->loggedOnce & 1u << (8 + i))) {
            m->loggedOnce |= 1u << (8 + i);
            line("info: POV %d ours %u, DirectInput %u (logged once)", i, state->rgdwPOV[i], real.rgdwPOV[i]);
        }
    }
}

void vslCheckSummary()
{
    if (!gReal)
        return;
    uint64_t mismatches = 0;
    for (const InputMirror& m : gChecked) {
        if (!m.inUse)
            continue;
        mismatches += m.mismatches;
        vslLog("inputcheck: device %u (%s): %llu reads, %llu read by both; %llu mismatches (two reads in a row), %llu "
               "one-read differences, %llu HRESULT differences, %llu informational differences\n",
               m.number, kindName(&m), (unsigned long long)m.reads, (unsigned long long)m.bothReads,
               (unsigned long long)m.mismatches, (unsigned long long)m.oneRead, (unsigned long long)m.hresultDiffs,
               (unsigned long long)m.info);
        if (m.isKeyboard)
            continue;
        vslLog("inputcheck:   lX / lY: %llu reads differ by more than 1, largest difference %d\n",
               (unsigned long long)m.bigStickDiffs, m.largestStickDiff);
        for (int s = 0; s < 2; s++)
            for (int side = 0; side < 2; side++)
                vslLog("inputcheck:   %s%s threshold (|raw - centre|): DirectInput 0 up to %d, non-zero from %d; ours 0 "
                       "up to %d, non-zero from %d\n",
                       s ? "Y" : "X", side ? "+" : "-", m.thresholds[s][0][side][0], m.thresholds[s][0][side][1],
                       m.thresholds[s][1][side][0], m.thresholds[s][1][side][1]);
        vslLog("inputcheck:   still stick: %llu reads, %llu with a different lX / lY\n",
               (unsigned long long)m.stillReads, (unsigned long long)m.stillDiffs);
        for (int s = 0; s < 2; s++) {
            // A pair takes at most 16 characters (a space, three digits, a colon and eleven for
            // the value), so sixteen fit with room to spare.
            char text[16 * 24 + 1];
            int  pairs = 0, used = 0;
            for (int raw = 0; raw < 256; raw++) {
                if (!m.stillSeen[s][raw])
                    continue;
                used += snprintf(text + used, sizeof text - (size_t)used, " %d:%d", raw, m.stillTable[s][raw]);
                if (++pairs == 16) {
                    vslLog("inputcheck:   %s still raw:DirectInput%s\n", kAxis[s], text);
                    pairs = used = 0;
                }
            }
            if (pairs)
                vslLog("inputcheck:   %s still raw:DirectInput%s\n", kAxis[s], text);
        }
    }
    // Only mismatches decide the verdict; result code differences are printed beside it.
    vslLog("inputcheck: RESULT %s: %llu mismatches, %llu HRESULT differences\n", mismatches ? "MISMATCHES" : "clean",
           (unsigned long long)mismatches, (unsigned long long)gTotalHresult);
}

uint64_t vslCheckDifferences()
{
    // Adds both strict tallies, so unlike the verdict above it is also non-zero for result codes
    // alone. One-read and informational differences are left out.
    uint64_t n = gTotalHresult;
    for (const InputMirror& m : gChecked)
        n += m.mismatches;
    return n;
}

void vslCheckSetRealProc(void* (*proc)(const char* dll, const char* function))
{
    gRealProc = proc ? proc : vslRealProc;
}
