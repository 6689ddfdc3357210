/*
 * Opens asset libraries and reads their entries through one cursor, the handle's current offset
 * into a directory held in memory. qassetOpenLibrary decodes the header and loads the directory;
 * qassetFind or qassetNext places the cursor, qassetSize asks about the entry there, and
 * qassetRead loads it and steps on. Handles come from a shared pool that lives only while a
 * library is open. The cursor's position is also what the fatal-error report uses to name the
 * asset at fault.
 */
#include "Qge/QgeMods/qasset.h"

#include <cstdio>
#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qcompres.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"
#include "Qge/QgeMods/qbytes.h"
#include "platform/vsltrap.h"

namespace {
QmemFreeList* gLibraries;


// Bytes from one group to the next: the 4-byte id and its entries. Three plain entries give 3 * 8
// + 4 = 28. The id keeps the stride above zero, so dividing by it is possible even with no
// entries.
uint32_t groupStride(const QfileLibraryHandle* l) { return uint32_t(l->assetsPerGroup) * l->entrySize + 4; }

// Also serves an open that failed halfway, so directory and file may still be null. The last
// handle takes the pool with it, and the null pointer tells the next open to create another.
void release(QfileLibraryHandle* l)
{
    if (l->directory)
        qmemFree(l->directory);
    if (l->file)
        qfileClose(l->file, nullptr);
    qmemFreeListFree(gLibraries, l);
    if (!qmemFreeListUsedCount(gLibraries)) {
        qmemFreeListDestroy(gLibraries);
        gLibraries = nullptr;
    }
}

// The current entry, or null when it has moved off the directory.
const uint8_t* currentEntry(const QfileLibraryHandle* l)
{
    // The first test keeps the subtraction from wrapping. With a directory of 100 bytes and
    // current at 96, only 4 bytes remain, too few for an 8-byte entry, so the result is null.
    if (l->current > l->directorySize || l->directorySize - l->current < l->entrySize)
        return nullptr;
    return l->directory + l->current;
}

// Seeks to an entry's data (offset + 16); false when the data lies outside the file.
bool seekData(QfileLibraryHandle* l, uint32_t offset, uint32_t bytes)
{
    // Summed in 64 bits, since an offset near the top of 32 bits would wrap to a small position.
    // The upper bound is there because the seek takes a signed 32-bit position.
    const uint64_t at = uint64_t(offset) + 16;
    if (at > l->fileSize || bytes > l->fileSize - at || at > 0x7FFFFFFFu)
        return false;
    return qfileOp30(l->file, int32_t(at), 0, nullptr) != 0;
}

// "group G, entry E" of the current entry; false when it is off the directory.
bool currentAsset(const QfileLibraryHandle* l, char* asset, size_t size)
{
    const uint32_t stride = groupStride(l);
    if (l->current < 4 || l->current >= l->directorySize)
        return false;
    // With a stride of 28 and 8-byte entries, current 40 gives group 36 / 28 = 1 and entry (36 -
    // 28) / 8 = 1. The number printed for the group is its stored id, not this position.
    const uint32_t g     = (l->current - 4) / stride;
    const uint32_t entry = (l->current - 4 - g * stride) / l->entrySize;
    std::snprintf(asset, size, "group %u, entry %u", unsigned(qLe32(l->directory + g * stride)), unsigned(entry));
    return true;
}

// The current entry names itself to the fatal-error report: its bytes are what
// the readers after this one take apart.
void nameCurrent(const QfileLibraryHandle* l)
{
    char asset[48];
    if (!currentAsset(l, asset, sizeof asset))
        return;
    vslTrapDataFile(l->name);
    vslTrapDataAsset(asset);
}

// A referenced file that does not open: the entry that names it is at fault,
// so the library is named, with the name as the entry gives it.
[[noreturn]] void referenceNotFound(const QfileLibraryHandle* l)
{
    char shown[kQassetRefNameMax];
    size_t n = 0;
    // Bytes outside printable ASCII are shown as '?', and a long name is cut to leave room for the
    // zero.
    for (; l->refName[n] && n + 1 < sizeof shown; n++)
        shown[n] = l->refName[n] >= 0x20 && l->refName[n] < 0x7F ? l->refName[n] : '?';
    shown[n] = 0;
    char asset[kVslDataNameMax];
    if (!currentAsset(l, asset, sizeof asset))
        asset[0] = 0;
    const size_t at = std::strlen(asset);
    std::snprintf(asset + at, sizeof asset - at, "%sa reference to %s", at ? ", " : "", shown);
    vslTrapDataFile(l->name);
    vslTrapDataAsset(asset);
    QGE_FAIL("Not found");
}

// Reads a by-reference entry's name into the handle's buffer.
bool readRefName(QfileLibraryHandle* l, const uint8_t* entry)
{
    const uint32_t size = qLe32(entry + 4) & 0xFFFFFF;
    // In by-reference mode the entry's size is the length of the stored name, not of the asset. It
    // is checked against the buffer before anything is read.
    if (size > kQassetRefNameMax || !seekData(l, qLe32(entry), size) ||
        qfileRead(l->file, l->refName, size, nullptr) != size)
        return false;
    if (size == kQassetRefNameMax)  // filling the buffer, the name must bring its own zero
        return l->refName[size - 1] == 0;
    l->refName[size] = 0;
    return true;
}
}  // namespace

QfileLibraryHandle* qassetOpenLibrary(const char* name)
{
    gQdebugPrint("OPEN LIBRARY: ");
    if (!gLibraries)
        gLibraries = qmemFreeListCreate(sizeof(QfileLibraryHandle), 32, nullptr);
    QfileLibraryHandle* l = gLibraries ? static_cast<QfileLibraryHandle*>(qmemFreeListAlloc(gLibraries)) : nullptr;
    if (!l) {
        gQdebugPrint("FAILED - Could not alocate memory for QfileLibraryHandle\n");
        return nullptr;
    }
    // Zeroed before any step can fail, because release decides by null pointers what there is to
    // free. It also leaves cachedEntry at 0, which matches no entry.
    std::memset(l, 0, sizeof *l);
    std::snprintf(l->name, sizeof l->name, "%s", name ? name : "");
    l->file = qfileOpen(name, 1, nullptr);
    if (!l->file) {
        release(l);
        return nullptr;
    }
    uint8_t header[kQassetHeaderSize];
    if (!qfileGetSize(l->file, &l->fileSize, nullptr) || !qfileOp30(l->file, 0, 0, nullptr) ||
        qfileRead(l->file, header, sizeof header, nullptr) != sizeof header) {
        gQdebugPrint("FAILED - Could not load header!\n");
        release(l);
        return nullptr;
    }
    // The first word picks the layout: info at byte 16 and directory at 20, or 8 and 12. Both
    // directories begin within the 28 bytes already read, hence the seek back below.
    const bool     longForm  = qLe32(header) == kQassetLongMagic;
    const uint32_t info      = qLe32(header + (longForm ? 16 : 8));
    const uint32_t dirOffset = longForm ? 20 : 12;
    // An info word of 0x00028003 means 3 assets per group, 2 groups and, by bit 15, compression.
    // Entries then take 12 bytes, the stride is 40 and the directory 80.
    l->assetsPerGroup        = uint16_t(info & 0x1FFF);
    l->byReference           = (info >> 13) & 1;
    l->compressed            = ((info >> 15) & 1) | ((info >> 31) & 1);
    l->groupCount            = uint16_t((info >> 16) & 0x3FFF);
    l->method                = (info >> 30) & 1;
    QGE_ASSERT(!(l->byReference && l->compressed), "Compression in ref mode");
    l->entrySize         = l->compressed ? 12 : 8;
    const uint64_t bytes = uint64_t(groupStride(l)) * l->groupCount;
    if (bytes > l->fileSize - dirOffset || !qfileOp30(l->file, int32_t(dirOffset), 0, nullptr) ||
        !(l->directory = static_cast<uint8_t*>(qmemAlloc(uint32_t(bytes) ? uint32_t(bytes) : 4))) ||
        qfileRead(l->file, l->directory, uint32_t(bytes), nullptr) != bytes) {
        gQdebugPrint("FAILED to load library directory\n");
        release(l);
        return nullptr;
    }
    l->directorySize = uint32_t(bytes);
    // Past the first group's id, on its first entry. In an empty directory this is already off the
    // end, and currentEntry gives null.
    l->current       = 4;
    return l;
}

void qassetCloseLibrary(QfileLibraryHandle* library)
{
    QGE_ASSERT(library, "NULL");
    gQdebugPrint("CLOSE LIBRARY: ");
    release(library);
}

uint32_t qassetCount(const QfileLibraryHandle* library)
{
    QGE_ASSERT(library, "NULL");
    return library->groupCount;
}

int qassetFind(QfileLibraryHandle* library, uint32_t group, uint32_t asset)
{
    QGE_ASSERT(library, "NULL");
    QfileLibraryHandle* l      = library;
    const uint32_t      stride = groupStride(l);
    int32_t             found  = -1;
    // Tries the position equal to the id first, which hits at once when groups are numbered from 0
    // in order. Otherwise the loop scans, and the first group with that id wins.
    if (group < l->groupCount && qLe32(l->directory + group * stride) == group)
        found = int32_t(group);
    for (uint32_t g = 0; found < 0 && g < l->groupCount; g++)
        if (qLe32(l->directory + g * stride) == group)
            found = int32_t(g);
    // the index is not held to the assets per group; only an entry past the
    // directory itself could not be read
    const uint64_t at = found < 0 ? 0 : uint64_t(found) * stride + 4 + uint64_t(asset) * l->entrySize;
    if (found < 0 || at + l->entrySize > l->directorySize) {
        char missing[48];
        std::snprintf(missing, sizeof missing, "group %u, entry %u, not in the library", unsigned(group),
                      unsigned(asset));
        vslTrapDataFile(l->name);
        vslTrapDataAsset(missing);
        gQdebugPrint("Failed to find asset Group=%d, AssetNum=%d\n", int(group), int(asset));
        return 0;
    }
    // Moved only on success; a failed search leaves the cursor where it was.
    l->current = uint32_t(at);
    nameCurrent(l);
    return 1;
}

int qassetNext(QfileLibraryHandle* library)
{
    QGE_ASSERT(library, "NULL");
    const uint32_t stride = groupStride(library);
    // After the last entry of group 0 is read, with a stride of 28, current is 28 and (28 - 4) /
    // 28 is still 0, so the cursor goes to group 1 at 32.
    const uint32_t group  = library->current >= 4 ? (library->current - 4) / stride : 0;
    if (group + 1 >= library->groupCount)
        return 0;
    library->current = (group + 1) * stride + 4;
    return 1;
}

uint32_t qassetSize(QfileLibraryHandle* library)
{
    QGE_ASSERT(library, "NULL");
    QfileLibraryHandle* l     = library;
    const uint8_t*      entry = currentEntry(l);
    if (!entry)
        return 0;
    // For a compressed entry this is the unpacked size, the same figure qassetRead passes as the
    // output's capacity.
    if (!l->byReference)
        return qLe32(entry + 4) & 0xFFFFFF;
    QGE_ASSERT(readRefName(l, entry), "Could not read the referenced file name");
    QfileHandle* f = qfileOpen(l->refName, 1, nullptr);
    if (!f) {
        gQdebugPrint("Not found: %s\n", l->refName);
        referenceNotFound(l);
    }
    uint32_t size = 0;
    qfileGetSize(f, &size, nullptr);
    qfileClose(f, nullptr);
    // refName still holds this entry's name, so a qassetRead that follows can skip both the name
    // and the size query.
    l->cachedEntry = l->current + 1;
    l->cachedSize  = size;
    return size;
}

int qassetRead(QfileLibraryHandle* library, void* dst)
{
    QGE_ASSERT(library, "NULL");
    QfileLibraryHandle* l     = library;
    const uint8_t*      entry = currentEntry(l);
    if (!entry) {
        gQdebugPrint("FAILED - Could not load asset\n");
        return 0;
    }
    // Named again here because successive reads move the cursor without going through qassetFind.
    nameCurrent(l);
    const uint32_t offset = qLe32(entry);
    const uint32_t size   = qLe32(entry + 4) & 0xFFFFFF;
    int            ok     = 1;
    if (l->compressed) {
        const uint32_t stored = qLe32(entry + 8);
        // a short read gives nothing to decompress: a cut stream could decode to a shorter asset
        if (!seekData(l, offset, stored)) {
            gQdebugPrint("FAILED - Could not load asset\n");
            ok = 0;
        } else {
            void* packed = qmemAlloc(stored ? stored : 4);
            if (qfileRead(l->file, packed, stored, nullptr) != stored) {
                gQdebugPrint("FAILED - Could not load asset\n");
                ok = 0;
            } else {
                uint32_t produced = 0;
                if (qassetDecompress(l->method ? 2 : 1, packed, stored, dst, size, &produced) != 0) {
                    ok = 0;
                } else if (produced != size) {
                    // A stream that decodes without error but falls short of the directory's size
                    // is fatal, not a plain failed read.
                    gQdebugPrint("ERROR - Size mismatch in decompressed data\n");
                    QGE_FAIL("ERROR - Size mismatch in decompressed data");
                }
            }
            qmemFree(packed);
        }
    } else if (l->byReference) {
        uint32_t bytes = 0;
        if (l->cachedEntry == l->current + 1) {
            bytes = l->cachedSize;
        } else {
            QGE_ASSERT(readRefName(l, entry), "Could not read the referenced file name");
            // Marks the size as still unknown, to be asked once the file is open.
            bytes = UINT32_MAX;
        }
        QfileHandle* f = qfileOpen(l->refName, 1, nullptr);
        if (!f) {
            gQdebugPrint("Not found: %s", l->refName);
            referenceNotFound(l);
        }
        if (bytes == UINT32_MAX && !qfileGetSize(f, &bytes, nullptr))
            bytes = 0;
        if (qfileRead(f, dst, bytes, nullptr) != bytes)
            ok = 0;
        qfileClose(f, nullptr);
        // Recorded before current moves on, so it stays tied to the entry just read.
        l->cachedEntry = l->current + 1;
        l->cachedSize  = bytes;
    } else if (!seekData(l, offset, size) || qfileRead(l->file, dst, size, nullptr) != size) {
        gQdebugPrint("FAILED - Could not load asset\n");
        ok = 0;
    }
    // Steps on even when the read failed, so a caller can go on to the next entry. Past a group's
    // last entry the cursor rests on the next group's id, and qassetNext is needed to go on.
    l->current += l->entrySize;
    return ok;
}

void qassetDump(const QfileLibraryHandle* library)
{
    QGE_ASSERT(library, "NULL");
    const QfileLibraryHandle* l = library;
    gQdebugPrint("NumGroups=%d, AssetsPerGroup=%d\n", int(l->groupCount), int(l->assetsPerGroup));
    if (l->compressed || !l->assetsPerGroup)
        return;
    const uint32_t stride = groupStride(l);
    for (uint32_t g = 0; g < l->groupCount; g++) {
        const uint8_t* p = l->directory + g * stride;
        // Shows each group's first entry only: the id is at p, the entry's offset at p + 4 and its
        // size at p + 8.
        gQdebugPrint("Asset=%d, Size=%d\n", int(qLe32(p)), int(qLe32(p + 8) & 0xFFFFFF));
    }
}
