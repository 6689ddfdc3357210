/*
 * Fills the vslImports table and then puts the patches and hooks in place. vslLoaderInit walks
 * vslImportSlots one DLL group at a time and has serveGroup choose a function for each row. The
 * first row that cannot be served ends the start with -1, leaving the slots already written as
 * they are.
 */
#include "platform/vslloader.h"

#include <cstdio>
#include <cstring>

#include "driver/drvwide.h"
#include "pacing/vslpacing.h"
#include "platform/vslimports.h"
#include "platform/vsllog.h"
#include "platform/vslorigmap.h"
#include "platform/vslpatch.h"
#include "sound/vslsound.h"

namespace {
// Serves one DLL group of rows [first, end); -1 when a row gives nothing.
int serveGroup(int first, int end, int counts[3], char* realList, size_t realCap)
{
    const char* dll       = vslImportSlots[first].dll;
    void*       handle    = nullptr;
    int         fromReal  = 0;
    counts[0] = counts[1] = counts[2] = 0;
    if (vslImportKeepsDll(dll)) {
        // the check harness asked for the real library beside the stand-in
        handle = vslImportsOpenDll(dll);
        if (!handle) {
            vslLog("import: cannot load %s\n", dll);
            return -1;
        }
    }
    for (int i = first; i < end; i++) {
        const VslImportRow& row  = vslImportSlots[i];
        VslProc             proc = vslStandInFind(row.dll, row.function);
        int                 kind = 0;
        if (!proc && vslImportIsDead(row.dll, row.function)) {
            proc = vslDeadStubMake(row.dll, row.function);
            kind = 1;
        } else if (!proc) {
            kind = 2;
            // The library is opened at the first row that needs it, then the handle serves the
            // rest of the group.
            if (!handle) {
                handle = vslImportsOpenDll(dll);
                if (!handle) {
                    vslLog("import: cannot load %s\n", dll);
                    return -1;
                }
            }
            proc = (VslProc)vslRealProc(row.dll, row.function);
            fromReal++;
        }
        if (!proc) {
            vslLog("import: %s!%s not found\n", row.dll, row.function);
            return -1;
        }
        // Offsets are in bytes and slots are 8 bytes wide: offset 0x10 is slot 2.
        vslImports[row.offset / sizeof(VslProc)] = proc;
        counts[kind]++;
    }
    vslLog("imports: %-13s %3d stand-ins, %3d dead (trap stubs), %3d real\n", dll, counts[0], counts[1],
           counts[2]);
    // A library opened but not used for any slot stays off the list.
    if (handle && fromReal) {
        size_t used = strlen(realList);
        snprintf(realList + used, realCap - used, " %s", dll);
    }
    return 0;
}
}  // namespace

int vslLoaderInit()
{
    char realList[256] = "";
    int  totals[3]     = { 0, 0, 0 };
    for (int first = 0; first < vslImportSlotCount;) {
        // Rows A, A, B give the groups [0, 2) and [2, 3). Only neighbours are joined, so a DLL's
        // rows must stay together to be reported once.
        int end = first + 1;
        while (end < vslImportSlotCount && strcmp(vslImportSlots[end].dll, vslImportSlots[first].dll) == 0)
            end++;
        int counts[3];
        if (serveGroup(first, end, counts, realList, sizeof realList) != 0)
            return -1;
        for (int k = 0; k < 3; k++)
            totals[k] += counts[k];
        first = end;
    }
    vslLog("imports: %u slots filled: %d stand-ins, %d dead, %d real; real DLLs still used:%s\n",
           (unsigned)vslImportSlotCount, totals[0], totals[1], totals[2], realList[0] ? realList : " none");
    vslLog("functions: %u original addresses served\n", vslOrigMapCount);
    if (vslPatchApplySets() != 0)
        return -1;
    drvWideInstall();
    vslSimHashInstall();
    vslMusicInstall();
    // Every stub and patch flushed the instruction cache over its bytes as it was written.
    return 0;
}
