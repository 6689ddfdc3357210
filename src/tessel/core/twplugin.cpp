/*
 * Extends object kinds with extra bytes and runs the callbacks that look after them. Registration
 * appends an entry to a kind's registry and grows its structure size, so it has to come after the
 * entry list is opened and before an engine instance exists. Objects are then constructed, copied
 * and destroyed by walking those entries with their offsets and sizes. The same entries drive
 * stream data: an extension chunk wraps smaller chunks, matched to plugins by id when read back.
 * Closing returns registries that have entries to their original size.
 */
#include "tessel/core/twplugin.h"

#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"
#include "tessel/core/twstream.h"

namespace {
constexpr int32_t kEntriesPerBlock = 20;
constexpr int32_t kChunkHeaderSize = 12;
constexpr int32_t kExtensionChunk  = 3;

// Shared by the registries; null means closed, and registration then fails.
TwFreeList* gEntryList;

// The non-null result matters: _twPluginRegistryInitObject takes null from a constructor as
// failure.
void* defaultCtor(void* object, int32_t, int32_t) { return object; }
void* defaultDtor(void* object, int32_t, int32_t) { return object; }
void* defaultCopy(void* dst, const void*, int32_t, int32_t) { return dst; }

// Runs once per entry, so a registry with several entries is reset several times with the same
// outcome. The registry pointer is taken before the entry is freed, and the surrounding walk must
// tolerate that free.
void closeEntry(void* p, void*)
{
    TwPluginRegEntry* e = static_cast<TwPluginRegEntry*>(p);
    TwPluginRegistry* reg = e->parentRegistry;
    reg->sizeOfStruct  = reg->origSizeOfStruct;
    reg->firstRegEntry = nullptr;
    reg->lastRegEntry  = nullptr;
    TwFreeListFree(gEntryList, e);
}

TwPluginRegEntry* findEntry(const TwPluginRegistry* reg, int32_t pluginId)
{
    for (TwPluginRegEntry* e = reg->firstRegEntry; e; e = e->nextRegEntry)
        if (e->pluginId == pluginId) return e;
    return nullptr;
}

bool chunkVersionOk(uint32_t version) { return version >= 0x301 && version <= 0x303; }

// A plugin chunk body: the callback reads inside a limit set to the body, and
// whatever it leaves is skipped, so the stream stays in step with the chunks.
bool readPluginBody(const TwPluginRegEntry* e, TwStream* stream, void* object, uint32_t bodySize)
{
    // Data of an unknown plugin, or of one without a reader, is stepped over rather than refused.
    if (!e || !e->readCB) return bodySize == 0 || TwStreamSkip(stream, bodySize) != nullptr;
    // readers size what they take by the body: it must be there to be read
    if (!_twStreamHolds(stream, bodySize)) {
        _twErrorRecord(kTwIdCore, kTwErrEndOfStream);
        return false;
    }
    const uint64_t start = _twStreamTell(stream);
    const uint64_t outer = _twStreamPushLimit(stream, bodySize);
    TwStream* ok = e->readCB(stream, int32_t(bodySize), object, e->offset, e->size);
    const uint64_t used = _twStreamTell(stream) - start;
    // Restored before the result is looked at, so a failing reader does not leave its narrow limit
    // behind.
    _twStreamPopLimit(stream, outer);
    if (!ok) return false;
    // With a 20-byte body of which the reader took 12, the remaining 8 are skipped here.
    return used >= bodySize || TwStreamSkip(stream, uint32_t(bodySize - used)) != nullptr;
}
}  // namespace

int32_t _twPluginRegistryOpen()
{
    // Opening again while open keeps the existing list and the entries in it.
    if (gEntryList) return 1;
    gEntryList = TwFreeListCreate(sizeof(TwPluginRegEntry), kEntriesPerBlock, 0);
    return gEntryList != nullptr;
}

int32_t _twPluginRegistryClose()
{
    if (!gEntryList) return 1;
    // The entries are walked before the list is destroyed, because they are the only route back to
    // the registries that need resetting.
    TwFreeListForAllUsed(gEntryList, closeEntry, nullptr);
    TwFreeListDestroy(gEntryList);
    gEntryList = nullptr;
    return 1;
}

int32_t _twPluginRegistryAddPlugin(TwPluginRegistry* reg, int32_t size, int32_t pluginId,
                                   TwPluginObjectConstructor ctor, TwPluginObjectDestructor dtor,
                                   TwPluginObjectCopy copy)
{
    // Returns the offset of the plugin's bytes within the object, or -1 on failure. Callers keep
    // that offset to reach their data.
    if (!gEntryList) return -1;
    // Growing the structure once an engine runs would leave existing objects shorter than the
    // registry says.
    if (_twGetNumEngineInstances()) {
        _twErrorRecord(kTwIdCore, kTwErrPluginLate);
        return -1;
    }
    // A second registration of the same id gets the first one's offset; its size and callbacks are
    // ignored.
    if (const TwPluginRegEntry* e = findEntry(reg, pluginId)) return e->offset;
    // a negative size would shrink the object under the plugins before it
    // and hand out offsets that overlap theirs
    if (size < 0) {
        _twErrorRecord(kTwIdCore, kTwErrBadValue);
        return -1;
    }
    // Sizes are rounded up to a multiple of 4 and summed in 64 bits so the range check sees the
    // true total. With 100 bytes so far, a plugin of 5 gets offset 100 and the structure grows to
    // 108.
    const int64_t newSize = int64_t(reg->sizeOfStruct) + ((int64_t(size) + 3) & ~int64_t(3));
    if (newSize > INT32_MAX) return -1;
    if (reg->maxSizeOfStruct && reg->maxSizeOfStruct < newSize) return -1;

    TwPluginRegEntry* e = static_cast<TwPluginRegEntry*>(TwFreeListAlloc(gEntryList));
    if (!e) return -1;
    // The plugin starts where the structure ended, so this must be read before sizeOfStruct is
    // raised below.
    e->offset         = reg->sizeOfStruct;
    e->size           = size;
    e->pluginId       = pluginId;
    e->readCB         = nullptr;
    e->writeCB        = nullptr;
    e->getSizeCB      = nullptr;
    e->constructCB    = ctor ? ctor : defaultCtor;
    e->destructCB     = dtor ? dtor : defaultDtor;
    e->copyCB         = copy ? copy : defaultCopy;
    e->reservedCB     = nullptr;
    e->nextRegEntry   = nullptr;
    e->prevRegEntry   = reg->lastRegEntry;
    e->parentRegistry = reg;
    if (reg->lastRegEntry)
        reg->lastRegEntry->nextRegEntry = e;
    else
        reg->firstRegEntry = e;
    reg->lastRegEntry = e;
    reg->sizeOfStruct = int32_t(newSize);
    return e->offset;
}

int32_t _twPluginRegistryAddPluginStream(TwPluginRegistry* reg, int32_t pluginId, TwPluginDataChunkRead readCB,
                                         TwPluginDataChunkWrite writeCB, TwPluginDataChunkGetSize getSizeCB)
{
    // The plugin must have been registered already, otherwise the result is -1. Calling again
    // replaces all three callbacks, null ones included.
    TwPluginRegEntry* e = findEntry(reg, pluginId);
    if (!e) return -1;
    e->readCB    = readCB;
    e->writeCB   = writeCB;
    e->getSizeCB = getSizeCB;
    return e->offset;
}

const TwPluginRegistry* _twPluginRegistryInitObject(const TwPluginRegistry* reg, void* object)
{
    for (TwPluginRegEntry* e = reg->firstRegEntry; e; e = e->nextRegEntry) {
        if (e->constructCB(object, e->offset, e->size)) continue;
        // Undoes in reverse order, starting before the failed entry, whose own destructor is not
        // run.
        for (TwPluginRegEntry* u = e->prevRegEntry; u; u = u->prevRegEntry)
            u->destructCB(object, u->offset, u->size);
        return nullptr;
    }
    return reg;
}

const TwPluginRegistry* _twPluginRegistryDeInitObject(const TwPluginRegistry* reg, void* object)
{
    // Walks backwards, so a plugin's data goes before that of the plugins registered ahead of it.
    for (TwPluginRegEntry* e = reg->lastRegEntry; e; e = e->prevRegEntry)
        e->destructCB(object, e->offset, e->size);
    return reg;
}

const TwPluginRegistry* _twPluginRegistryCopyObject(const TwPluginRegistry* reg, void* dst, const void* src)
{
    // The copy callbacks' results are not examined, so a copy cannot report failure through this
    // function.
    for (TwPluginRegEntry* e = reg->firstRegEntry; e; e = e->nextRegEntry)
        e->copyCB(dst, src, e->offset, e->size);
    return reg;
}

int32_t _twPluginRegistryGetSize(const TwPluginRegistry* reg, const void* object)
{
    int32_t total = 0;
    for (const TwPluginRegEntry* e = reg->firstRegEntry; e; e = e->nextRegEntry) {
        if (!e->getSizeCB) continue;
        const int32_t n = e->getSizeCB(object, e->offset, e->size);
        // Plugins reporting zero or less add nothing. Two plugins reporting 20 and 0 bytes give
        // 32: one body plus its 12-byte header.
        if (n > 0) total += n + kChunkHeaderSize;
    }
    return total;
}

const TwPluginRegistry* _twPluginRegistryWriteDataChunks(const TwPluginRegistry* reg, TwStream* stream,
                                                         const void* object)
{
    const int32_t total = _twPluginRegistryGetSize(reg, object);
    // Written even when the total is 0, so a reader looking for the extension chunk still finds
    // one, just empty.
    if (!_twStreamWriteVersionedChunkHeader(stream, kExtensionChunk, uint32_t(total), kTwLibraryVersion))
        return nullptr;
    for (const TwPluginRegEntry* e = reg->firstRegEntry; e; e = e->nextRegEntry) {
        if (!e->getSizeCB || !e->writeCB) continue;
        const int32_t n = e->getSizeCB(object, e->offset, e->size);
        if (n <= 0) continue;
        if (!_twStreamWriteVersionedChunkHeader(stream, uint32_t(e->pluginId), uint32_t(n), kTwLibraryVersion))
            return nullptr;
        // The header has already promised n bytes, so the callback has to write exactly that many
        // for the chunks after it to line up.
        if (!e->writeCB(stream, n, object, e->offset, e->size)) return nullptr;
    }
    return reg;
}

const TwPluginRegistry* _twPluginRegistryReadDataChunks(const TwPluginRegistry* reg, TwStream* stream,
                                                        void* object)
{
    uint32_t remaining = 0, version = 0;
    if (!TwStreamFindChunk(stream, kExtensionChunk, &remaining, &version)) return nullptr;
    if (!chunkVersionOk(version)) {
        _twErrorRecord(kTwIdCore, kTwErrChunkVersion);
        return nullptr;
    }
    // Keeps plugin reads inside the extension chunk; the matching pop after the loop runs on the
    // failure path too.
    const uint64_t outer = _twStreamPushLimit(stream, remaining);
    bool ok = true;
    while (ok && remaining > 0) {
        uint32_t type = 0, size = 0;
        // The test order matters: only once 12 bytes are known to remain can the subtraction not
        // wrap. With 40 remaining, a 20-byte body leaves 8, too few for another header, and the
        // next round fails.
        if (remaining < uint32_t(kChunkHeaderSize) || !_twStreamReadChunkHeader(stream, &type, &size, nullptr) ||
            size > remaining - kChunkHeaderSize) {
            _twErrorRecord(kTwIdCore, kTwErrEndOfStream);
            ok = false;
            break;
        }
        ok = readPluginBody(findEntry(reg, int32_t(type)), stream, object, size);
        remaining -= size + kChunkHeaderSize;
    }
    _twStreamPopLimit(stream, outer);
    return ok ? reg : nullptr;
}

// Steps over the extension chunk without calling plugins. `anything` is handed back untouched as
// the success value, so it should be non-null if the caller tests the result.
const void* _twPluginRegistrySkipDataChunks(const void* anything, TwStream* stream)
{
    uint32_t remaining = 0;
    if (!TwStreamFindChunk(stream, kExtensionChunk, &remaining, nullptr)) return nullptr;
    while (remaining > 0) {
        uint32_t size = 0;
        // Applies the same bounds as the reading loop, so a chunk cannot claim more than its
        // parent has left.
        if (remaining < uint32_t(kChunkHeaderSize) || !_twStreamReadChunkHeader(stream, nullptr, &size, nullptr) ||
            size > remaining - kChunkHeaderSize) {
            _twErrorRecord(kTwIdCore, kTwErrEndOfStream);
            return nullptr;
        }
        if (size && !TwStreamSkip(stream, size)) return nullptr;
        remaining -= size + kChunkHeaderSize;
    }
    return anything;
}
