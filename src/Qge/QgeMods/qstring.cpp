/*
 * Looks up texts by id in registered string blocks, hashes names, and wraps the runtime's string,
 * formatting and memory calls. A block is registered under the top four bits of its first id, and
 * qstringGet uses the same bits of an id to find it again. The slots hold plain pointers, so a
 * block must stay in memory until it is unregistered.
 */
#include "Qge/QgeMods/qstring.h"

#include <cstdarg>
#include <cstring>

#include "Qge/qgeassert.h"
#include "platform/vslcrt.h"
#include "platform/vslcrtfmt.h"

namespace {
constexpr int kSetSlots = 16;

uint32_t       gStarted;
const uint8_t* gSets[kSetSlots];
char           gTemp[1024];
// Apart from gTemp, so that a failed lookup does not overwrite text from qstrFormatTemp.
char           gAssertText[128];

uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Units that may alias whatever the caller's bytes hold.
typedef uint32_t __attribute__((may_alias)) Unit32;
typedef uint16_t __attribute__((may_alias)) Unit16;

bool     isStrs(const uint8_t* b) { return b && std::memcmp(b, "STRS", 4) == 0; }
}  // namespace

int qstringInit()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    for (const uint8_t*& s : gSets) s = nullptr;
    return 1;
}

int qstringShutdown()
{
    gStarted = 0;
    return 1;
}

int qstringRegister(const void* block)
{
    const uint8_t* b = static_cast<const uint8_t*>(block);
    if (!isStrs(b)) {
        QGE_FAIL("Error");
        return 0;
    }
    // A second block for the same slot replaces the first, whose own unregister then fails because
    // the slot no longer points to it.
    gSets[readU16(b + 4) >> 12] = b;
    return 1;
}

int qstringUnregister(const void* block)
{
    const uint8_t* b = static_cast<const uint8_t*>(block);
    if (isStrs(b)) {
        int slot = readU16(b + 4) >> 12;
        if (gSets[slot] == b) {
            gSets[slot] = nullptr;
            return 1;
        }
    }
    QGE_FAIL("Error");
    return 0;
}

const char* qstringGet(uint32_t id)
{
    uint32_t       slot = (id >> 12) & 0xF;
    const uint8_t* b    = gSets[slot];
    if (b) {
        uint32_t first = readU16(b + 4), count = readU16(b + 6);
        // For a block with first id 0x3005 and count 4, ids 0x3005 to 0x3008 are found in slot 3;
        // 0x3007 reads its offset at byte 8 + 2 * 2 = 12.
        if (id >= first && id < first + count)
            return reinterpret_cast<const char*>(b + readU16(b + 8 + 2 * (id - first)));
    }
    crtSnprintf(gAssertText, sizeof gAssertText, "String(0x%x) not found in set:%d", id, slot);
    QGE_FAIL(gAssertText);
    return nullptr;
}

// Different names can share a hash: "ABX" gives 65 + 132 + 264 = 461 and "CAX" gives 67 + 130 +
// 264 = 461, both with X last. Code that compares hashes alone takes them for one name.
uint32_t qstrHash(const char* name)
{
    if (!name || !*name) return 0;
    uint32_t sum = 0, last = 0;
    for (uint32_t i = 0; name[i]; ++i) {
        last = static_cast<uint32_t>(crtToupper(static_cast<int8_t>(name[i])));
        sum += (i + 1) * last;
    }
    return sum + last * 65536u;
}

char*  qstrcpy(char* d, const char* s) { return crtStrcpy(d, s); }
char*  qstrncpy(char* d, const char* s, size_t n) { return crtStrncpy(d, s, n); }
char*  qstrcat(char* d, const char* s) { return crtStrcat(d, s); }
size_t qstrlen(const char* s) { return crtStrlen(s); }
char*  qstrchr(const char* s, int c) { return crtStrchr(s, c); }
int    qstrncmp(const char* a, const char* b, size_t n) { return crtStrncmp(a, b, n); }

int qstrcmp(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    while (*x && *x == *y) ++x, ++y;
    return *x < *y ? -1 : *x > *y ? 1 : 0;
}

int      qstrcmpi(const char* a, const char* b) { return crtStrcmpi(a, b); }
char*    qstrupr(char* s) { return crtStrupr(s); }
uint32_t qstrtoul(const char* s, int base) { return crtStrtoul(s, nullptr, base); }

int qstrFormat(char* dst, size_t size, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = crtVsnprintf(dst, size, fmt, args);
    va_end(args);
    return n;
}

const char* qstrFormatTemp(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    crtVsnprintf(gTemp, sizeof gTemp, fmt, args);
    va_end(args);
    return gTemp;
}

char* qstrpbrk(const char* s, const char* set)
{
    // Null or empty arguments give null, the same as no match.
    if (!s || !set || !*s || !*set) return nullptr;
    for (; *s; ++s)
        if (std::strchr(set, *s)) return const_cast<char*>(s);
    return nullptr;
}

void* qmemCopy(void* dst, const void* src, size_t n)
{
    // Or-ing both addresses and the length shows the widest unit that fits all three, so no tail
    // is left over. Addresses 0x1000 and 0x2002 with length 8 leave bit 1 set, and the copy takes
    // four 2-byte steps.
    uintptr_t all = reinterpret_cast<uintptr_t>(dst) | reinterpret_cast<uintptr_t>(src) | n;
    if ((all & 3) == 0) {
        Unit32*       d = static_cast<Unit32*>(dst);
        const Unit32* s = static_cast<const Unit32*>(src);
        for (size_t i = 0; i < n / 4; ++i) d[i] = s[i];
    } else if ((all & 1) == 0) {
        Unit16*       d = static_cast<Unit16*>(dst);
        const Unit16* s = static_cast<const Unit16*>(src);
        for (size_t i = 0; i < n / 2; ++i) d[i] = s[i];
    } else {
        uint8_t*       d = static_cast<uint8_t*>(dst);
        const uint8_t* s = static_cast<const uint8_t*>(src);
        for (size_t i = 0; i < n; ++i) d[i] = s[i];
    }
    return dst;
}

void* qmemFill(void* p, int value, size_t n) { return std::memset(p, value, n); }
