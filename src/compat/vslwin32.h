/*
 * Supplies the Windows types, records and constants that the rest of the program compiles against,
 * using fixed-width integers so that sizes do not follow the platform's own long. The asserts
 * after the records hold them to the expected sizes and offsets. Several of those numbers need
 * 8-byte pointers, so a 32-bit build stops here. DirectSound and DirectInput declarations build on
 * these types, and the Direct3D, bitmap and wave records at the end serve other layers.
 */
#pragma once
// The Win32 calling shapes the carried code was written against, defined here
// for this build: LONG and DWORD stay 32 bits, message parameters are pointer-sized.
#include <cstddef>
#include <cstdint>

// Fixed at 32 bits because unsigned long is 64 bits on many 64-bit systems, which would stretch
// each record below.
typedef uint32_t  DWORD;
typedef int32_t   LONG;
typedef uint32_t  UINT;
typedef int32_t   BOOL;
typedef uint16_t  WORD;
typedef uint8_t   BYTE;
typedef uintptr_t WPARAM;
typedef intptr_t  LPARAM;
typedef intptr_t  INT_PTR;
typedef intptr_t  LRESULT;
typedef int64_t   LONGLONG;
typedef void*     HANDLE;
typedef void*     HWND;
typedef void*     HINSTANCE;
typedef void*     HMODULE;
typedef void*     HDC;
// Signed on purpose: failure codes have the top bit set and so test as less than zero.
typedef int32_t   HRESULT;
typedef uint32_t  ULONG;

// The members fill 16 bytes without padding, so two GUIDs can be compared with memcmp.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t  Data4[8];
};

#define VSL_WINAPI  // one calling convention on this ABI

constexpr BOOL kWinTrue  = 1;
constexpr BOOL kWinFalse = 0;

struct POINT { LONG x, y; };
struct RECT { LONG left, top, right, bottom; };

// The 4-byte message is followed by 4 bytes of padding, which puts wParam at 16. The last member
// fills bytes 44 to 47, for 48 in all.
struct MSG {
    HWND   hwnd;
    UINT   message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD  time;
    POINT  pt;
    DWORD  lPrivate;
};

// The low half comes first, which matches QuadPart on a little-endian machine: 0x100000002 reads
// as HighPart 1 and LowPart 2.
union LARGE_INTEGER {
    struct { DWORD LowPart; LONG HighPart; } u;
    LONGLONG QuadPart;
};

// Allocated by the carried code at its 32-bit size; the first word holds our mutex.
struct CRITICAL_SECTION {
    // An 8-byte pointer and 16 spare bytes make 24. A larger record would run past the memory its
    // users allocate for it.
    void*   mutex;
    uint8_t rest[16];
};

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

// Pointer-sized despite its name, so a timer's user value can carry an address.
typedef uintptr_t DWORD_PTR;

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// Multimedia timers.
struct TIMECAPS { UINT wPeriodMin, wPeriodMax; };
// The user argument brings back the value given when the timer was set, which is how a callback
// finds its own data.
typedef void (*LPTIMECALLBACK)(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);

static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(UINT) == 4 && sizeof(BOOL) == 4);
static_assert(sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*));
static_assert(sizeof(POINT) == 8);
static_assert(sizeof(RECT) == 16);
static_assert(sizeof(MSG) == 48);
static_assert(offsetof(MSG, message) == 8 && offsetof(MSG, wParam) == 16 && offsetof(MSG, lParam) == 24);
static_assert(offsetof(MSG, time) == 32 && offsetof(MSG, pt) == 36);
static_assert(sizeof(LARGE_INTEGER) == 8);
static_assert(sizeof(CRITICAL_SECTION) == 24);
static_assert(sizeof(MINMAXINFO) == 40 && offsetof(MINMAXINFO, ptMinTrackSize) == 24);
static_assert(offsetof(MINMAXINFO, ptMaxTrackSize) == 32);
static_assert(sizeof(TIMECAPS) == 8);
static_assert(sizeof(HRESULT) == 4);
static_assert(sizeof(GUID) == 16 && offsetof(GUID, Data4) == 8);

// COM results shared by the DirectX stand-ins.
constexpr HRESULT S_OK           = 0;
// The literals do not fit a signed 32-bit integer, so each is written unsigned and cast.
constexpr HRESULT E_NOTIMPL      = (HRESULT)0x80004001u;
constexpr HRESULT E_NOINTERFACE  = (HRESULT)0x80004002u;
constexpr HRESULT E_ACCESSDENIED = (HRESULT)0x80070005u;
constexpr HRESULT E_INVALIDARG   = (HRESULT)0x80070057u;

// Window messages as the carried code uses them.
constexpr UINT WM_CREATE        = 0x0001;
constexpr UINT WM_DESTROY       = 0x0002;
constexpr UINT WM_MOVE          = 0x0003;
constexpr UINT WM_SIZE          = 0x0005;
constexpr UINT WM_ACTIVATE      = 0x0006;
constexpr UINT WM_SETFOCUS      = 0x0007;
constexpr UINT WM_KILLFOCUS     = 0x0008;
constexpr UINT WM_CLOSE         = 0x0010;
constexpr UINT WM_QUIT          = 0x0012;
constexpr UINT WM_ACTIVATEAPP   = 0x001C;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_NCDESTROY     = 0x0082;
constexpr UINT WM_KEYDOWN       = 0x0100;
constexpr UINT WM_KEYUP         = 0x0101;
constexpr UINT WM_CHAR          = 0x0102;
constexpr UINT WM_SYSKEYDOWN    = 0x0104;
constexpr UINT WM_SYSKEYUP      = 0x0105;
constexpr UINT WM_USER          = 0x0400;
constexpr UINT MM_WOM_DONE      = 0x03BD;  // a waveOut buffer came back

constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE   = 1;
constexpr int GWL_HINSTANCE  = -6;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE   = 0x0001;

// Message box styles and answers.
constexpr UINT MB_OK                = 0x00000000;
// The button set is a number in the low four bits and the icon a number in the next four, so
// MB_YESNO with MB_ICONWARNING is 0x34. Mask before comparing: the warning value contains the bits
// of both the error and the question icon.
constexpr UINT MB_OKCANCEL          = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE  = 0x00000002;
constexpr UINT MB_YESNOCANCEL       = 0x00000003;
constexpr UINT MB_YESNO             = 0x00000004;
constexpr UINT MB_RETRYCANCEL       = 0x00000005;
constexpr UINT MB_CANCELTRYCONTINUE = 0x00000006;
constexpr UINT MB_ICONERROR         = 0x00000010;
constexpr UINT MB_ICONQUESTION      = 0x00000020;
constexpr UINT MB_ICONWARNING       = 0x00000030;
constexpr UINT MB_ICONINFORMATION   = 0x00000040;
constexpr int  IDOK       = 1;
constexpr int  IDCANCEL   = 2;
constexpr int  IDABORT    = 3;
constexpr int  IDRETRY    = 4;
constexpr int  IDIGNORE   = 5;
constexpr int  IDYES      = 6;
constexpr int  IDNO       = 7;
constexpr int  IDTRYAGAIN = 10;
constexpr int  IDCONTINUE = 11;

constexpr UINT TIME_ONESHOT   = 0;
constexpr UINT TIME_PERIODIC  = 1;
constexpr UINT TIMERR_NOERROR = 0;
constexpr UINT TIMERR_NOCANDO = 97;
constexpr UINT TIMERR_STRUCT  = 129;

constexpr DWORD INFINITE = 0xFFFFFFFFu;

// File calls.
inline HANDLE const INVALID_HANDLE_VALUE = (HANDLE)(intptr_t)-1;
constexpr DWORD GENERIC_READ             = 0x80000000u;
constexpr DWORD GENERIC_WRITE            = 0x40000000u;
// These are alternatives and not bits, so exactly one is passed.
constexpr DWORD CREATE_NEW               = 1;
constexpr DWORD CREATE_ALWAYS            = 2;
constexpr DWORD OPEN_EXISTING            = 3;
constexpr DWORD OPEN_ALWAYS              = 4;
constexpr DWORD FILE_BEGIN               = 0;
constexpr DWORD FILE_CURRENT             = 1;
constexpr DWORD FILE_END                 = 2;
// Also the low half of a possible 64-bit position, so for huge files the value alone does not
// prove that a seek failed.
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD FILE_SHARE_READ          = 0x00000001u;
constexpr DWORD FILE_ATTRIBUTE_NORMAL    = 0x00000080u;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS  = 0x10000000u;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;

// Direct3D 7 device capabilities, as the state layer reads them.
struct D3DPRIMCAPS {
    DWORD dwSize;
    DWORD dwMiscCaps;
    DWORD dwRasterCaps;
    DWORD dwZCmpCaps;
    DWORD dwSrcBlendCaps;
    DWORD dwDestBlendCaps;
    DWORD dwAlphaCmpCaps;
    DWORD dwShadeCaps;
    DWORD dwTextureCaps;
    DWORD dwTextureFilterCaps;
    DWORD dwTextureBlendCaps;
    DWORD dwTextureAddressCaps;
    DWORD dwStippleWidth;
    DWORD dwStippleHeight;
};
// Fourteen DWORDs. D3DDEVICEDESC7 holds two of these records after one DWORD, which is why its
// second one starts at 60.
static_assert(sizeof(D3DPRIMCAPS) == 56);

struct D3DDEVICEDESC7 {
    DWORD       dwDevCaps;
    D3DPRIMCAPS dpcLineCaps;
    D3DPRIMCAPS dpcTriCaps;
    DWORD       dwDeviceRenderBitDepth;
    DWORD       dwDeviceZBufferBitDepth;
    DWORD       dwMinTextureWidth, dwMinTextureHeight;
    DWORD       dwMaxTextureWidth, dwMaxTextureHeight;
    DWORD       dwMaxTextureRepeat;
    DWORD       dwMaxTextureAspectRatio;
    DWORD       dwMaxAnisotropy;
    float       dvGuardBandLeft, dvGuardBandTop, dvGuardBandRight, dvGuardBandBottom;
    float       dvExtentsAdjust;
    DWORD       dwStencilCaps;
    DWORD       dwFVFCaps;
    DWORD       dwTextureOpCaps;
    WORD        wMaxTextureBlendStages;
    WORD        wMaxSimultaneousTextures;
    DWORD       dwMaxActiveLights;
    float       dvMaxVertexW;
    // Kept as raw bytes, since nothing here needs its fields apart.
    uint8_t     deviceGUID[16];
    WORD        wMaxUserClipPlanes;
    WORD        wMaxVertexBlendMatrices;
    DWORD       dwVertexProcessingCaps;
    DWORD       dwReserved1, dwReserved2, dwReserved3, dwReserved4;
};
static_assert(offsetof(D3DDEVICEDESC7, dpcTriCaps) == 60);

// Device-independent bitmaps (movie frames).
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG  biWidth;
    LONG  biHeight;  // positive: bottom-up
    WORD  biPlanes;
    WORD  biBitCount;
    DWORD biCompression;
    // Rows of an uncompressed bitmap are padded to 4 bytes: 5 pixels at 24 bits take 15 bytes and
    // are stored as 16.
    DWORD biSizeImage;
    LONG  biXPelsPerMeter;
    LONG  biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == 14 && offsetof(BITMAPINFOHEADER, biCompression) == 16);
constexpr DWORD BI_RGB = 0;

// The PCM format record of the wave and DirectSound calls.
#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD  wFormatTag;
    WORD  nChannels;
    DWORD nSamplesPerSec;
    // For PCM this is the sample rate times nBlockAlign: 22050 Hz in 16-bit stereo has blocks of 4
    // bytes and gives 88200.
    DWORD nAvgBytesPerSec;
    WORD  nBlockAlign;
    WORD  wBitsPerSample;
    WORD  cbSize;
};
#pragma pack(pop)
// Needs the byte packing above. With normal alignment the record would be padded from 18 to 20.
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(offsetof(WAVEFORMATEX, nSamplesPerSec) == 4 && offsetof(WAVEFORMATEX, nBlockAlign) == 12);
static_assert(offsetof(WAVEFORMATEX, wBitsPerSample) == 14 && offsetof(WAVEFORMATEX, cbSize) == 16);
