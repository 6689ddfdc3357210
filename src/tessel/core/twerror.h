/*
 * Numbers the errors and declares the single pending error of the program. The first error
 * recorded stays, and later ones are dropped until TwErrorGet copies it out and clears it, so the
 * cause is not hidden by the failures that follow from it.
 */
#pragma once
#include <cstdint>

struct TwError {
    int32_t pluginId;
    int32_t errorCode;
};
static_assert(sizeof(TwError) == 8);

// Core codes have bit 31 set and are stored with plugin id 0.
enum : int32_t {
    // Also has bit 31 set. Zero does not mean success: it is kTwErrStreamAccess.
    kTwErrNone          = int32_t(0x80000000u),
    kTwErrMissingArg    = int32_t(0x80000001u),
    kTwErrNoMemory      = int32_t(0x80000002u),
    kTwErrFileOpen      = int32_t(0x80000003u),
    kTwErrFileRead      = int32_t(0x80000004u),
    kTwErrFileWrite     = int32_t(0x80000005u),
    kTwErrBadValue      = int32_t(0x80000006u),
    kTwErrNotOpen       = int32_t(0x80000007u),
    kTwErrPluginLate    = int32_t(0x80000008u),
    kTwErrImageDepth    = int32_t(0x8000000cu),
    kTwErrBmpSpan       = int32_t(0x8000000fu),
    kTwErrRasterType    = int32_t(0x80000011u),
    kTwErrRasterDepth   = int32_t(0x80000012u),
    kTwErrMipLevel      = int32_t(0x80000013u),
    kTwErrLocked        = int32_t(0x80000014u),
    kTwErrNotLocked     = int32_t(0x80000015u),
    kTwErrNoMipGen      = int32_t(0x80000016u),
    kTwErrChunkVersion  = int32_t(0x80000018u),

    kTwErrStreamAccess  = 0,
    kTwErrBadType       = 1,
    kTwErrEndOfStream   = 2,
    kTwErrClumpAdd      = 3,
    kTwErrClumpRemove   = 4,
    kTwErrAtomicClone   = 5,
    kTwErrNoTexture     = 8,
    kTwErrDeviceMip     = 11,
    kTwErrContextFull   = 13,
    kTwErrContextEmpty  = 14,
    kTwErrSubRaster     = 15,
    kTwErrZeroVector    = 16,
    kTwErrNoParent      = 17,
    kTwErrDevice        = 18,
    kTwErrNoCamera      = 20,
    kTwErrArenaFull     = 24,
};

// Plugin ids that report errors.
enum : int32_t {
    // Kept just with the codes from 0 up, so kTwErrDevice keeps id 1 while kTwErrNoMemory is
    // stored with 0.
    kTwIdCore  = 1,
    kTwIdWorld = 2,
};

void     TwErrorSet(const TwError* error);
TwError* TwErrorGet(TwError* out);
// Hands code back unchanged and ignores the other arguments; it records nothing.
int32_t  _twerror(int32_t code, ...);

// TwErrorSet({pluginId, code}) in one call.
void _twErrorRecord(int32_t pluginId, int32_t code);

// The error module's engine plugin (0x40F).
int32_t _twErrorPluginAttach();
