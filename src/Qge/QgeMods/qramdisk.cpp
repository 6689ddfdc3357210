/*
 * Lets blocks of memory be used as files through the device table near the end. qramdiskControl
 * turns an address and a size into a name and notes the block as a grant; qramdiskOpen accepts a
 * name only if its range lies inside a named grant, and holds that grant until the close clears
 * it. Reads, writes and seeks move a position kept between 0 and the file's size. A non-null
 * gRecords marks the device as initialized, so qramdiskInitialize must come before the other
 * calls. The memory itself is borrowed and is not freed here.
 */
#include "Qge/QgeMods/qramdisk.h"

#include <cstring>

#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qstring.h"
#include "Qge/qgeassert.h"

namespace {
struct RamFile {
    uint32_t       position;
    uint32_t       size;
    uint32_t       access;  // bit 0 writing allowed, bit 1 reading allowed
    uint8_t*       memory;
    int32_t        grant;   // the grant it was opened under
};

// A block the control slot named. An open takes it over until the close, so a
// name cannot be reused once its file is gone.
struct Grant {
    uintptr_t address;
    uint32_t  size;
    uint32_t  state;  // 0 free, 1 named, 2 open
    uint32_t  age;
};
constexpr int kGrants = 32;

QmemFreeList* gRecords;
Grant         gGrants[kGrants];
uint32_t      gGrantAge;
// Shared by all control calls: the next one overwrites the name returned before, so a caller must
// use or copy it first.
char          gName[64];

constexpr uint32_t kAccessWrite = 1;
constexpr uint32_t kAccessRead  = 2;

RamFile* record(void* handle)
{
    RamFile* f = static_cast<RamFile*>(handle);
    QGE_ASSERT(gRecords, "File system has not been intialized.");
    QGE_ASSERT(f && f->memory, "Invalid RAM disk file handle");
    return f;
}

// Naming a block again only renews its age, so repeats don't fill the table. Only unopened names
// match; a block whose grant is open gets a second entry.
void grantName(uintptr_t address, uint32_t size)
{
    int slot = -1;
    for (int i = 0; i < kGrants; i++) {
        if (gGrants[i].state == 1 && gGrants[i].address == address && gGrants[i].size == size) {
            gGrants[i].age = ++gGrantAge;
            return;
        }
        // The first free slot is remembered, but the search goes on because a match may lie
        // further along.
        if (gGrants[i].state == 0 && slot < 0)
            slot = i;
    }
    if (slot < 0)  // all taken: the oldest name that was never opened goes
        for (int i = 0; i < kGrants; i++)
            if (gGrants[i].state == 1 && (slot < 0 || gGrants[i].age < gGrants[slot].age))
                slot = i;
    // With all 32 grants open nothing is evicted and the block goes unrecorded.
    if (slot < 0)
        return;
    gGrants[slot] = Grant{address, size, 1, ++gGrantAge};
}

// A range inside a grant is enough. Testing size first keeps the last subtraction from wrapping,
// and comparing offsets avoids computing an end address that could overflow. For a grant of 0x100
// bytes at 0x1000, 0x10 bytes at 0x10F0 fit because 0xF0 <= 0xF0; at 0x10F1 they don't.
int findGrant(uintptr_t address, uint32_t size)
{
    for (int i = 0; i < kGrants; i++)
        if (gGrants[i].state == 1 && address >= gGrants[i].address && size <= gGrants[i].size &&
            address - gGrants[i].address <= gGrants[i].size - size)
            return i;
    return -1;
}

// Hexadecimal after blanks and an optional "0x"; stops at the first other character.
const char* parseHex(const char* s, uint64_t* value)
{
    while (*s == ' ' || *s == '\t')
        s++;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s += 2;
    uint64_t v = 0;
    for (;; s++) {
        int d;
        if (*s >= '0' && *s <= '9')
            d = *s - '0';
        else if (*s >= 'a' && *s <= 'f')
            d = *s - 'a' + 10;
        else if (*s >= 'A' && *s <= 'F')
            d = *s - 'A' + 10;
        else
            break;
        // Each digit shifts the value by four bits: "1F" gives 1, then 16 + 15 = 31. Beyond 16
        // significant digits the highest are lost, and no digits at all give 0.
        v = (v << 4) | uint64_t(d);
    }
    *value = v;
    return s;
}

const char* qramdiskGetName() { return "rd00"; }

const char* qramdiskControl(int32_t count, const char* const* names, const uintptr_t* values)
{
    QGE_ASSERT(gRecords, "File system has not been intialized.");
    uintptr_t address = 0;
    uint64_t  size    = 0;
    int       found   = 0;
    for (int32_t i = 0; names && values && i < count; i++) {
        if (names[i] && std::strcmp(names[i], "ADDRESS") == 0) {
            address = values[i];
            found |= 1;
        } else if (names[i] && std::strcmp(names[i], "SIZE") == 0) {
            size = values[i];
            found |= 2;
        }
    }
    // Bit 1 stands for ADDRESS and bit 2 for SIZE, so their order is free but both must appear:
    // ADDRESS given twice leaves found at 1 and is refused. A size over 32 bits would not fit the
    // grant.
    if (count != 2 || found != 3 || size > 0xFFFFFFFFu) {
        qfileRegisterErrorMessage("Invalid RAM disk file name attributes");
        return nullptr;
    }
    // The field widths pad the numbers with leading blanks, which parseHex skips when the name is
    // opened.
    qstrFormat(gName, sizeof gName, "rd00:%#18llx:%#10x", static_cast<unsigned long long>(address),
               static_cast<uint32_t>(size));
    grantName(address, uint32_t(size));
    return gName;
}

// Success with the value 1, given both through out and through the completion, which is signalled
// before the return.
int32_t ramAnswerOne(const char*, uint32_t* out, const QfileCompletion* done)
{
    QGE_ASSERT(gRecords, "File system has not been intialized.");
    qfileCheckStatusArgs(out, done);
    if (out)
        *out = 1;
    qfileComplete(done, nullptr, 1, 1);
    return 1;
}

// Reports failure both ways and writes no value to out itself.
int32_t ramNotSupported(const char*, uint32_t* out, const QfileCompletion* done)
{
    QGE_ASSERT(gRecords, "File system has not been intialized.");
    qfileCheckStatusArgs(out, done);
    qfileRegisterErrorMessage("Function not supported on this device");
    qfileComplete(done, nullptr, 0, 0);
    return 0;
}

int32_t qramdiskSlot08(const char* n, uint32_t* o, const QfileCompletion* d) { return ramAnswerOne(n, o, d); }
int32_t qramdiskSlot0c(const char* n, uint32_t* o, const QfileCompletion* d) { return ramNotSupported(n, o, d); }
int32_t qramdiskSlot10(const char* n, uint32_t* o, const QfileCompletion* d) { return ramAnswerOne(n, o, d); }
int32_t qramdiskSlot14(const char* n, uint32_t* o, const QfileCompletion* d) { return ramAnswerOne(n, o, d); }
int32_t qramdiskSlot18(const char* n, uint32_t* o, const QfileCompletion* d) { return ramAnswerOne(n, o, d); }
int32_t qramdiskSlot1c(const char* n, uint32_t* o, const QfileCompletion* d) { return ramNotSupported(n, o, d); }

int32_t qramdiskOpen(void** handle, const char* name, uint32_t mode, const QfileCompletion* done)
{
    QGE_ASSERT(gRecords, "File system has not been intialized.");
    QGE_ASSERT(handle && name && mode <= 3, "Invalid parameters");
    // The name must arrive without its "rd00:" prefix. With it, the first colon would be the
    // prefix's own and the address would parse as 0, stopping at the letter r.
    const char* colon = std::strchr(name, ':');
    if (!colon) {
        qfileRegisterErrorMessage("Invalid file name");
        qfileComplete(done, nullptr, 0, 0);
        return 0;
    }
    uint64_t address = 0, size = 0;
    parseHex(name, &address);
    parseHex(colon + 1, &size);
    // This only registers a message; whether the open is refused is decided by the grant check
    // below.
    if (!address || !size)
        qfileRegisterErrorMessage("Invalid file name given for RAM disk");
    // A size over 32 bits is turned away before the cast, which would otherwise cut it down to a
    // number that might fit a grant.
    const int grant = size <= 0xFFFFFFFFu ? findGrant(uintptr_t(address), uint32_t(size)) : -1;
    if (grant < 0 || !address) {
        qfileRegisterErrorMessage("RAM disk block was not handed over by the engine");
        qfileComplete(done, nullptr, 0, 0);
        return 0;
    }
    RamFile* f = static_cast<RamFile*>(qmemFreeListAlloc(gRecords));
    QGE_ASSERT(f, "Error allocating RAM disk file handle");
    f->position = 0;
    f->size     = uint32_t(size);
    f->memory   = reinterpret_cast<uint8_t*>(uintptr_t(address));
    // Mode 1 reads, 2 writes and 3 does both. Mode 0 opens with neither, which still allows seek,
    // tell and size.
    f->access   = ((mode == 2 || mode == 3) ? kAccessWrite : 0) | ((mode == 1 || mode == 3) ? kAccessRead : 0);
    f->grant    = grant;
    // An open grant is no longer found by another open, nor evicted by grantName.
    gGrants[grant].state = 2;
    *handle              = f;
    qfileComplete(done, f, 1, 0);
    return 1;
}

int32_t qramdiskClose(void* handle, const QfileCompletion* done)
{
    RamFile* f = record(handle);
    if (f->grant >= 0 && f->grant < kGrants)
        gGrants[f->grant] = Grant{};
    // record() refuses a handle with null memory, so the pointer is cleared before the record goes
    // back to the free list.
    f->memory = nullptr;
    qmemFreeListFree(gRecords, f);
    qfileComplete(done, handle, 1, 0);
    return 1;
}

// Clamps to what is left: size 100, position 90 and a request for 50 give 10, and at the end 0.
// The subtraction needs position <= size, which the seek's range check and this clamp maintain.
uint32_t transferCount(RamFile* f, uint32_t bytes) { return bytes < f->size - f->position ? bytes : f->size - f->position; }

uint32_t qramdiskRead(void* handle, void* dst, uint32_t bytes, const QfileCompletion* done)
{
    RamFile* f = record(handle);
    if (!(f->access & kAccessRead)) {
        qfileRegisterErrorMessage("File access violation");
        qfileComplete(done, handle, 0, 0);
        return 0;
    }
    const uint32_t n = transferCount(f, bytes);
    if (n) {
        qmemCopy(dst, f->memory + f->position, n);
        f->position += n;
    }
    // Reading at the end succeeds with 0 bytes. A refused read returns 0 as well, so only the
    // completion's status tells the two apart.
    qfileComplete(done, handle, 1, n);
    return n;
}

uint32_t qramdiskWrite(void* handle, const void* src, uint32_t bytes, const QfileCompletion* done)
{
    RamFile* f = record(handle);
    if (!(f->access & kAccessWrite)) {
        qfileRegisterErrorMessage("File access violation");
        qfileComplete(done, handle, 0, 0);
        return 0;
    }
    const uint32_t n = transferCount(f, bytes);
    if (n) {
        qmemCopy(f->memory + f->position, src, n);
        f->position += n;
    }
    qfileComplete(done, handle, 1, n);
    return n;
}

int32_t qramdiskSeek(void* handle, int32_t offset, uint32_t mode, const QfileCompletion* done)
{
    RamFile* f = record(handle);
    // 64 bits hold any 32-bit position plus a signed offset without wrapping, so the range check
    // sees the true target.
    int64_t  target;
    if (mode == 0)
        target = offset;
    else if (mode == 1)
        target = int64_t(f->position) + offset;
    else if (mode == 2)  // offset counts back from the end
        target = int64_t(f->size) - offset;
    else {
        QGE_FAIL("Invalid seek mode");
        return 0;
    }
    // The end itself is a valid position. In mode 2 with size 100, offset 10 goes to 90 and offset
    // -1 to 101, which is refused. A refused seek leaves the position alone and reports it.
    if (target < 0 || target > int64_t(f->size)) {
        qfileRegisterErrorMessage(target < 0 ? "Seek before start of file" : "Seek past end of file");
        qfileComplete(done, handle, 0, f->position);
        return 0;
    }
    f->position = uint32_t(target);
    qfileComplete(done, handle, 1, f->position);
    return 1;
}

int32_t qramdiskTell(void* handle, uint32_t* position, const QfileCompletion* done)
{
    RamFile* f = record(handle);
    if (position)
        *position = f->position;
    qfileComplete(done, handle, 1, f->position);
    return 1;
}

int32_t qramdiskGetSize(void* handle, uint32_t* size, const QfileCompletion* done)
{
    RamFile* f = record(handle);
    QGE_ASSERT(size, "Invalid pointer for file size");
    *size = f->size;
    qfileComplete(done, handle, 1, f->size);
    return 1;
}
}  // namespace

const QfileDevice gQramdiskDevice = {
    qramdiskGetName,
    qramdiskControl,
    {qramdiskSlot08, qramdiskSlot0c, qramdiskSlot10, qramdiskSlot14, qramdiskSlot18, qramdiskSlot1c},
    qramdiskOpen,
    qramdiskClose,
    qramdiskRead,
    qramdiskWrite,
    qramdiskSeek,
    qramdiskTell,
    qramdiskGetSize,
};

int qramdiskInitialize()
{
    if (gRecords) {
        qfileRegisterErrorMessage("File system has already been intialized.");
        return 0;
    }
    gRecords = qmemFreeListCreate(sizeof(RamFile), 16, nullptr);
    // Names handed out before a restart stop working here, because their grants are gone.
    for (Grant& g : gGrants)
        g = Grant{};
    return gRecords != nullptr;
}

// Withdraws the unopened names of a block that starts exactly at this address, whatever their
// size. A grant already open is left for its close to clear.
void qramdiskRevoke(const void* block)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    for (Grant& g : gGrants)
        if (g.state == 1 && g.address == address)
            g = Grant{};
}

int qramdiskShutdown()
{
    if (!gRecords)
        return 0;
    // Open handles go with the free list and must not be used afterwards. The grants stay until
    // the next initialization clears them.
    qmemFreeListDestroy(gRecords);
    gRecords = nullptr;
    return 1;
}
