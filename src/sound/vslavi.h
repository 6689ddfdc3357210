/*
 * Declares a C-style interface for reading AVI files: a file handle gives stream handles, and a
 * stream gives its info, its format, its raw samples or a frame decoder. The three handle types
 * stay incomplete here, so callers can only pass pointers to them. Files and streams are given up
 * through the release functions, and a frame decoder through its own close function. The sizes and
 * key offsets of both records are fixed by static assertions.
 */
#pragma once
// The AVIFile stand-ins, read-only: a RIFF AVI reader with its idx1 index,
// audio sample reads with read statistics, and Cinepak frames as 24-bit DIBs.
#include <cstdint>

#include "compat/vslwin32.h"

struct AviFile;
struct AviStream;
struct AviGetFrame;

struct AVISTREAMINFOA {
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwCaps;
    WORD  wPriority;
    WORD  wLanguage;
    // By the AVI convention a stream runs at dwRate / dwScale samples a second: rate 15 with scale
    // 1 puts sample 30 at 2000 ms.
    DWORD dwScale;
    DWORD dwRate;
    DWORD dwStart;
    DWORD dwLength;
    DWORD dwInitialFrames;
    DWORD dwSuggestedBufferSize;
    DWORD dwQuality;
    DWORD dwSampleSize;
    RECT  rcFrame;
    DWORD dwEditCount;
    DWORD dwFormatChangeCount;
    char  szName[64];
};
// Four DWORDs and two WORDs put dwScale at 20, and the 64-byte name from 76 ends the record at
// 140. A field added or resized stops the build here.
static_assert(sizeof(AVISTREAMINFOA) == 140);
static_assert(offsetof(AVISTREAMINFOA, dwScale) == 20 && offsetof(AVISTREAMINFOA, dwSampleSize) == 48);
static_assert(offsetof(AVISTREAMINFOA, rcFrame) == 52 && offsetof(AVISTREAMINFOA, szName) == 76);

// The save-options record; the movie player keeps its stream records in this shape.
struct AVICOMPRESSOPTIONS {
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwKeyFrameEvery;
    DWORD dwQuality;
    DWORD dwBytesPerSecond;
    DWORD dwFlags;
    void* lpFormat;
    DWORD cbFormat;
    void* lpParms;
    DWORD cbParms;
    DWORD dwInterleaveEvery;
};
// Six DWORDs end at 24 and the 8-byte pointer at 32; four bytes of padding after cbFormat then
// align lpParms to 40. The numbers hold only with 64-bit pointers.
static_assert(offsetof(AVICOMPRESSOPTIONS, dwFlags) == 20 && offsetof(AVICOMPRESSOPTIONS, lpFormat) == 24);
static_assert(offsetof(AVICOMPRESSOPTIONS, cbFormat) == 32 && sizeof(AVICOMPRESSOPTIONS) == 56);

// The characters run from the lowest byte up, as they lie in a little-endian file: 0x76 v, 0x69 i,
// 0x64 d, 0x73 s.
constexpr DWORD kAviFourccVids = 0x73646976;  // "vids"
constexpr DWORD kAviFourccAuds = 0x73647561;  // "auds"

constexpr HRESULT AVIERR_OK             = 0;
// Each failure code has its top bit set, the HRESULT mark of failure, so it is written unsigned
// and then cast.
constexpr HRESULT AVIERR_BADFORMAT      = HRESULT(0x80044066u);
constexpr HRESULT AVIERR_MEMORY         = HRESULT(0x80044067u);
constexpr HRESULT AVIERR_BADPARAM       = HRESULT(0x8004406Au);
constexpr HRESULT AVIERR_BADHANDLE      = HRESULT(0x8004406Cu);
constexpr HRESULT AVIERR_FILEREAD       = HRESULT(0x8004406Du);
constexpr HRESULT AVIERR_FILEOPEN       = HRESULT(0x8004406Fu);
constexpr HRESULT AVIERR_READONLY       = HRESULT(0x80044072u);
constexpr HRESULT AVIERR_NODATA         = HRESULT(0x80044073u);
constexpr HRESULT AVIERR_BUFFERTOOSMALL = HRESULT(0x80044074u);
constexpr HRESULT AVIERR_ERROR          = HRESULT(0x800440C7u);

void    VSL_WINAPI vslStandAVIFileInit();
void    VSL_WINAPI vslStandAVIFileExit();
HRESULT VSL_WINAPI vslStandAVIFileOpenA(AviFile** out, const char* path, UINT mode, void* classId);
ULONG   VSL_WINAPI vslStandAVIFileRelease(AviFile* file);
HRESULT VSL_WINAPI vslStandAVIFileGetStream(AviFile* file, AviStream** out, DWORD type, LONG n);
ULONG   VSL_WINAPI vslStandAVIStreamAddRef(AviStream* stream);
ULONG   VSL_WINAPI vslStandAVIStreamRelease(AviStream* stream);
HRESULT VSL_WINAPI vslStandAVIStreamInfoA(AviStream* stream, AVISTREAMINFOA* dst, LONG size);
HRESULT VSL_WINAPI vslStandAVIStreamReadFormat(AviStream* stream, LONG position, void* dst, LONG* size);
LONG    VSL_WINAPI vslStandAVIStreamStart(AviStream* stream);
LONG    VSL_WINAPI vslStandAVIStreamLength(AviStream* stream);
LONG    VSL_WINAPI vslStandAVIStreamTimeToSample(AviStream* stream, LONG ms);
LONG    VSL_WINAPI vslStandAVIStreamSampleToTime(AviStream* stream, LONG sample);
HRESULT VSL_WINAPI vslStandAVIStreamRead(AviStream* stream, LONG start, LONG count, void* buffer, LONG bufferSize,
                                         LONG* bytes, LONG* samples);
AviGetFrame* VSL_WINAPI vslStandAVIStreamGetFrameOpen(AviStream* stream, const BITMAPINFOHEADER* wanted);
void*        VSL_WINAPI vslStandAVIStreamGetFrame(AviGetFrame* frames, LONG sample);
HRESULT      VSL_WINAPI vslStandAVIStreamGetFrameClose(AviGetFrame* frames);
HRESULT      VSL_WINAPI vslStandAVISaveOptionsFree(int count, AVICOMPRESSOPTIONS** options);

// The frame number (stream start + last decoded frame) of the listed frame
// decoder whose DIB this is, and its stream's name; -1 and "?" when none.
int32_t vslAviFrameOf(const BITMAPINFOHEADER* dib, const char** name);

// Test seam: frame chunks decoded so far.
uint32_t vslAviChunksDecoded();
