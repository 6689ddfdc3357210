/*
 * Turns 32-bit addresses of the original program into native pointers. vslOrigPtr splits them at
 * kVslDataStart: a code address is searched for in the sorted vslOrigMap and, when absent, gets a
 * trap stub, while a data address is looked up in the installed data units and ends the process
 * when no unit holds it. Stubs are made on first use and remembered in gTrapStubs, so a repeated
 * address gives the same pointer. The data units must be set with vslOrigMapSetDataUnits before a
 * data address can resolve.
 */
#include "platform/vslorigmap.h"

#include "platform/vslcrt.h"
#include "platform/vslimports.h"
#include "platform/vsllog.h"
#include "platform/vsltrap.h"

// Rows join as the functions behind them are carried: keep the table sorted by
// original address (a test checks it).
const VslOrigRow vslOrigMap[] = {
    {0x0047ED10, (const void*)&vslOrigTrap_0047ed10, kVslOrigTrapStub},
    {0x004A4A80, (const void*)&vslCrtFtol, kVslOrigCrt},
    {0x004A4D50, (const void*)&vslCrtChkstk, kVslOrigCrt},
    {0x004A5390, (const void*)&vslCrtCIsqrt, kVslOrigCrt},
    {0x004A63C5, (const void*)&vslOrigTrap_004a63c5, kVslOrigTrapStub},
    {0x004A6415, (const void*)&vslOrigTrap_004a6415, kVslOrigTrapStub},
    {0x004A643E, (const void*)&vslOrigTrap_004a643e, kVslOrigTrapStub},
    {0x004A6498, (const void*)&vslOrigTrap_004a6498, kVslOrigTrapStub},
    {0x004A64E6, (const void*)&vslOrigTrap_004a64e6, kVslOrigTrapStub},
    {0x004A64FE, (const void*)&vslOrigTrap_004a64fe, kVslOrigTrapStub},
    {0x004A6803, (const void*)&vslOrigTrap_004a6803, kVslOrigTrapStub},
    {0x004AB3B0, (const void*)&vslCrtAllmul, kVslOrigCrt},
    {0x004AD3F0, (const void*)&vslCrtAulldiv, kVslOrigCrt},
    {0x004AD460, (const void*)&vslCrtAullrem, kVslOrigCrt},
    {0x004AE8D0, (const void*)&vslCrtAllshl, kVslOrigCrt},
    {0x004AF9D0, (const void*)&vslImportThunk_004af9d0, kVslOrigThunk},
    {0x004AF9D6, (const void*)&vslImportThunk_004af9d6, kVslOrigThunk},
    {0x004AF9DC, (const void*)&vslImportThunk_004af9dc, kVslOrigThunk},
    {0x004AF9E2, (const void*)&vslImportThunk_004af9e2, kVslOrigThunk},
    {0x004AF9E8, (const void*)&vslImportThunk_004af9e8, kVslOrigThunk},
    {0x004AF9EE, (const void*)&vslImportThunk_004af9ee, kVslOrigThunk},
    {0x004AF9F4, (const void*)&vslImportThunk_004af9f4, kVslOrigThunk},
    {0x004AF9FA, (const void*)&vslImportThunk_004af9fa, kVslOrigThunk},
    {0x004AFA00, (const void*)&vslImportThunk_004afa00, kVslOrigThunk},
    {0x004AFA06, (const void*)&vslImportThunk_004afa06, kVslOrigThunk},
    {0x004AFA0C, (const void*)&vslImportThunk_004afa0c, kVslOrigThunk},
    {0x004AFA12, (const void*)&vslImportThunk_004afa12, kVslOrigThunk},
    {0x004AFA18, (const void*)&vslImportThunk_004afa18, kVslOrigThunk},
    {0x004AFA24, (const void*)&vslImportThunk_004afa24, kVslOrigThunk},
    {0x004AFA2A, (const void*)&vslImportThunk_004afa2a, kVslOrigThunk},
    {0x004AFA30, (const void*)&vslImportThunk_004afa30, kVslOrigThunk},
    {0x004AFA36, (const void*)&vslImportThunk_004afa36, kVslOrigThunk},
    {0x004AFA3C, (const void*)&vslImportThunk_004afa3c, kVslOrigThunk},
    {0x004AFA42, (const void*)&vslImportThunk_004afa42, kVslOrigThunk},
    {0x004AFA48, (const void*)&vslImportThunk_004afa48, kVslOrigThunk},
    {0x004AFC58, (const void*)&vslImportThunk_004afc58, kVslOrigThunk},
    {0x004C6490, (const void*)&vslOrigTrap_004c6490, kVslOrigTrapStub},
    {0x004C7560, (const void*)&vslOrigTrap_004c7560, kVslOrigTrapStub},
    {0x004CD510, (const void*)&vslOrigTrap_004cd510, kVslOrigTrapStub},
    {0x004D6590, (const void*)&vslOrigTrap_004d6590, kVslOrigTrapStub},
    {0x004E0160, (const void*)&vslOrigTrap_004e0160, kVslOrigTrapStub},
    {0x004EF4E0, (const void*)&vslOrigTrap_004ef4e0, kVslOrigTrapStub},
    {0x004F0DA0, (const void*)&vslOrigTrap_004f0da0, kVslOrigTrapStub},
    {0x004F19E0, (const void*)&vslOrigTrap_004f19e0, kVslOrigTrapStub},
    {0x004F1F90, (const void*)&vslOrigTrap_004f1f90, kVslOrigTrapStub},
    {0x004F2070, (const void*)&vslOrigTrap_004f2070, kVslOrigTrapStub},
    {0x004F25D0, (const void*)&vslOrigTrap_004f25d0, kVslOrigTrapStub},
    {0x0051E008, (const void*)&vslCrtSetjmp3, kVslOrigCrt},
    {0x0051E084, (const void*)&vslCrtLongjmp, kVslOrigCrt},
};
const uint32_t vslOrigMapCount = sizeof vslOrigMap / sizeof vslOrigMap[0];

namespace {
// The data map: one unit per carried data definition, sorted by start and not
// overlapping. None is carried yet; the first rows make a constant table that
// these two point at.
const VslDataUnit* gUnits;
// Starts at 0 with gUnits null; the search in vslDataFind then never enters its loop, so the null
// pointer is not read.
uint32_t           gUnitCount;

struct TrapStub {
    uint32_t original;
    void*    stub;
};
// The stub area is allocated once at this size and never grows, so the 65th distinct unmapped code
// address ends the process.
constexpr int kTrapStubMax = 64;
TrapStub      gTrapStubs[kTrapStubMax];
int           gTrapStubCount;
// Null until the first stub is needed. Slot i of the area belongs to gTrapStubs[i].
uint8_t*      gTrapArea;

void stubTarget(uint32_t original, uintptr_t caller) { vslOrigTrap(original, caller); }

void* trapStub(uint32_t a)
{
    // Handing out the earlier stub keeps pointers to one address equal and saves a slot.
    for (int i = 0; i < gTrapStubCount; i++)
        if (gTrapStubs[i].original == a)
            return gTrapStubs[i].stub;
    // A failed allocation leaves gTrapArea null, which the check below turns into the fatal exit.
    if (!gTrapArea && gTrapStubCount < kTrapStubMax)
        gTrapArea = (uint8_t*)vslStubArea((size_t)kTrapStubMax * kVslStubBytes);
    uint8_t* at = gTrapArea ? gTrapArea + gTrapStubCount * kVslStubBytes : nullptr;
    // The count test comes first on purpose: with 64 stubs in use, "at" points just past the area
    // and vslStubWrite must not run on it.
    if (gTrapStubCount >= kTrapStubMax || !at || !vslStubWrite(at, a, stubTarget)) {
        vslTrapEnter();
        char data[kVslDataLeadMax];
        vslLog("%sloader: out of trap stubs at %08x\n", vslTrapDataLead(data, sizeof data), a);
        vslExitProcess(3);
    }
    // Recorded after the write succeeded, so the table holds finished stubs.
    gTrapStubs[gTrapStubCount++] = { a, at };
    return at;
}
}  // namespace

// Binary search over the half-open range [lo, hi), which relies on the table's sort order. Matches
// exact addresses: 0x004AFA1E falls between the rows 0x004AFA18 and 0x004AFA24 and gives null.
void* vslOrigFind(uint32_t a)
{
    uint32_t lo = 0, hi = vslOrigMapCount;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (vslOrigMap[mid].original == a)
            return (void*)vslOrigMap[mid].native;
        if (vslOrigMap[mid].original < a)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// Searches ranges rather than exact addresses, and keeps the offset inside the unit: with a unit
// from 0x550000 to 0x550010, address 0x550004 gives native + 4, while 0x550010 is already outside,
// as the end is exclusive.
void* vslDataFind(uint32_t a)
{
    uint32_t lo = 0, hi = gUnitCount;
    while (lo < hi) {
        uint32_t           mid = (lo + hi) / 2;
        const VslDataUnit& u   = gUnits[mid];
        if (a < u.start)
            hi = mid;
        else if (a >= u.end)
            lo = mid + 1;
        else
            return (uint8_t*)u.native + (a - u.start);
    }
    vslTrapEnter();
    char data[kVslDataLeadMax];
    vslLog("%soriginal data address %08x is in none of the definitions of src/data (dropped padding?)\n",
           vslTrapDataLead(data, sizeof data), a);
    // No return value follows, so this relies on vslExitProcess not coming back.
    vslExitProcess(3);
}

void* vslOrigPtr(uint32_t a)
{
    // Tested before the code lookup, since address 0 would otherwise get a trap stub and a null
    // pointer would no longer compare as null.
    if (a == 0)
        return nullptr;
    if (a >= kVslDataStart)
        return vslDataFind(a);
    void* native = vslOrigFind(a);
    return native ? native : trapStub(a);
}

// Keeps the pointer, not a copy: the rows must outlive the lookups, be sorted by start and not
// overlap.
void vslOrigMapSetDataUnits(const VslDataUnit* rows, uint32_t count)
{
    gUnits     = rows;
    // Null rows force the count to 0, whatever the caller passed.
    gUnitCount = rows ? count : 0;
}
