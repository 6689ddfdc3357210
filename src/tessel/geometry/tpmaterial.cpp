/*
 * Manages reference-counted materials and the lists that hold them, and moves both to and from
 * chunk streams. Materials come from a free list made in _tpMaterialOpen, so that must run before
 * one is created or read. A material owns one texture reference, and a list owns one reference per
 * entry, even for repeats. On a stream, a list is a table of entries followed by each distinct
 * material once, with repeats pointing back to earlier entries. The size functions must agree with
 * the writers, since their results go into the chunk headers.
 */
#include "tessel/geometry/tpmaterial.h"

#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"
#include "tessel/geometry/tpchunk.h"
#include "tessel/raster/twtexture.h"

TwPluginRegistry tpMaterialRegistry = twPluginRegistryFor(sizeof(TpMaterial));

namespace {
constexpr int32_t  kPerBlock   = 20;
constexpr uint32_t kStructSize = 28;
constexpr int32_t  kListGrowth = 5;
constexpr TpSurfaceProperties kDefaultSurface = {1.0f, 1.0f, 1.0f};

int32_t  gOffset = -1;
int32_t  gOpenCount;
int32_t  gListOpenCount;
uint32_t gPlainKey;  // sort keys when entries come from the heap one by one

TwFreeList*& materialFreeList() { return *TW_ENGINE_GLOBAL(TwFreeList*, gOffset); }

// Returns true when the argument is null, after recording the error, so callers can leave at once.
bool refuseNull(const void* p)
{
    if (p) return false;
    _twErrorRecord(kTwIdWorld, kTwErrMissingArg);
    return true;
}

TpMaterial* newMaterial()
{
    if (gOffset < 0 || !materialFreeList()) {
        _twErrorRecord(kTwIdWorld, kTwErrNotOpen);
        return nullptr;
    }
    TpMaterial* m = static_cast<TpMaterial*>(TwFreeListAlloc(materialFreeList()));
    if (!m) return nullptr;
    m->texture       = nullptr;
    m->color         = {0xFF, 0xFF, 0xFF, 0xFF};
    m->refCount      = 1;
    m->changeCounter = 1;
    m->surfaceProps  = kDefaultSurface;
    const int64_t ordinal = TwFreeListEntryOrdinal(materialFreeList(), m);
    // The key is the entry's ordinal in the free list when it has one; a negative ordinal falls
    // back to a running counter.
    m->sortKey = ordinal >= 0 ? uint32_t(ordinal) : gPlainKey++;
    if (!_twPluginRegistryInitObject(&tpMaterialRegistry, m)) {
        TwFreeListFree(materialFreeList(), m);
        return nullptr;
    }
    return m;
}

bool readTexture(TwStream* s, TpMaterial* m)
{
    uint32_t size = 0;
    if (!tpchunk::find(s, tpchunk::kTexture, &size)) return false;
    tpchunk::Body body(s, size);
    // The texture is stored before close() is checked, so when this fails TpMaterialDestroy in the
    // caller releases it. A null texture alone is not a failure: the material is then simply
    // untextured.
    m->texture = TwTextureStreamRead(s);
    return body.close();
}
}  // namespace

TpMaterial* TpMaterialAddRef(TpMaterial* m)
{
    if (refuseNull(m)) return nullptr;
    m->refCount++;
    return m;
}

int32_t TpMaterialDestroy(TpMaterial* m)
{
    if (refuseNull(m)) return 0;
    // Tests the count before the decrement: with two references this returns 1 and leaves one, and
    // only the holder of the last goes on to tear the material down.
    if (m->refCount-- != 1) return 1;
    // Plugin destructors run while the texture is still attached.
    _twPluginRegistryDeInitObject(&tpMaterialRegistry, m);
    if (m->texture) TwTextureDestroy(m->texture);
    m->texture = nullptr;
    m->changeCounter += 2;
    TwFreeListFree(materialFreeList(), m);
    return 1;
}

TpMaterial* TpMaterialSetColor(TpMaterial* m, const TwRGBA* color)
{
    if (refuseNull(m) || refuseNull(color)) return nullptr;
    m->color = *color;
    m->changeCounter++;
    return m;
}

const TwRGBA* TpMaterialGetColor(const TpMaterial* m)
{
    if (refuseNull(m)) return nullptr;
    return &m->color;
}

TpMaterial* TpMaterialSetTexture(TpMaterial* m, TwTexture* texture)
{
    if (refuseNull(m)) return nullptr;
    // The new reference is taken before the old one is dropped. If the same texture is set again
    // and the material holds its only reference, the other order would free it first.
    if (texture) TwTextureAddRef(texture);
    if (m->texture) TwTextureDestroy(m->texture);
    m->texture = texture;
    m->changeCounter += 2;
    return m;
}

TwTexture* TpMaterialGetTexture(const TpMaterial* m)
{
    if (refuseNull(m)) return nullptr;
    return m->texture;
}

TpMaterial* TpMaterialStreamRead(TwStream* s)
{
    uint32_t size = 0;
    if (!tpchunk::find(s, tpchunk::kStruct, &size)) return nullptr;
    uint8_t rec[kStructSize];
    if (!tpchunk::readRecord(s, size, rec, kStructSize)) return nullptr;

    TpMaterial* m = newMaterial();
    if (!m) return nullptr;
    m->color = {rec[4], rec[5], rec[6], rec[7]};
    // A record of 16 bytes or less has no surface properties, so the defaults of 1.0 from
    // newMaterial stay.
    if (size > 16) m->surfaceProps = {tpchunk::f32(rec + 16), tpchunk::f32(rec + 20), tpchunk::f32(rec + 24)};
    if (tpchunk::u32(rec + 12) && !readTexture(s, m)) {
        // The material has its single reference here, so this frees it along with any texture read
        // so far.
        TpMaterialDestroy(m);
        return nullptr;
    }
    if (!_twPluginRegistryReadDataChunks(&tpMaterialRegistry, s, m)) {
        TpMaterialDestroy(m);
        return nullptr;
    }
    return m;
}

int32_t TpMaterialStreamGetSize(const TpMaterial* m)
{
    if (refuseNull(m)) return 0;
    const int32_t plugins = _twPluginRegistryGetSize(&tpMaterialRegistry, m);
    // Excludes the material's own chunk header, which the list adds. The two constants differ by
    // 12, the header of the texture chunk: a 100-byte texture and no plugin bytes give 164.
    return m->texture ? TwTextureStreamGetSize(m->texture) + 64 + plugins : 52 + plugins;
}

// Writes the header, record, texture and plugin data in the order TpMaterialStreamRead takes them;
// that reader starts just after the material header.
const TpMaterial* TpMaterialStreamWrite(const TpMaterial* m, TwStream* s)
{
    if (refuseNull(m)) return nullptr;
    uint8_t rec[kStructSize] = {};
    rec[4] = m->color.red;
    rec[5] = m->color.green;
    rec[6] = m->color.blue;
    rec[7] = m->color.alpha;
    tpchunk::putU32(rec + 12, m->texture ? 1 : 0);
    std::memcpy(rec + 16, &m->surfaceProps, 12);
    if (!_twStreamWriteVersionedChunkHeader(s, tpchunk::kMaterial, uint32_t(TpMaterialStreamGetSize(m)),
                                            kTwLibraryVersion) ||
        !_twStreamWriteVersionedChunkHeader(s, tpchunk::kStruct, kStructSize, kTwLibraryVersion) ||
        !TwStreamWrite(s, rec, kStructSize))
        return nullptr;
    if (m->texture && !TwTextureStreamWrite(m->texture, s)) return nullptr;
    if (!_twPluginRegistryWriteDataChunks(&tpMaterialRegistry, s, m)) return nullptr;
    return m;
}

// Only resets the fields and releases nothing, so a list that holds materials must go through
// _tpMaterialListDeinitialize instead.
TpMaterialList* _tpMaterialListInitialize(TpMaterialList* list)
{
    list->materials    = nullptr;
    list->numMaterials = 0;
    list->space        = 0;
    return list;
}

TpMaterialList* _tpMaterialListDeinitialize(TpMaterialList* list)
{
    for (int32_t i = 0; i < list->numMaterials; ++i) TpMaterialDestroy(list->materials[i]);
    if (list->materials) twFree(list->materials);
    return _tpMaterialListInitialize(list);
}

int32_t _tpMaterialListFindMaterialIndex(const TpMaterialList* list, const TpMaterial* material)
{
    for (int32_t i = 0; i < list->numMaterials; ++i)
        if (list->materials[i] == material) return i;
    return -1;
}

// Returns the new entry's index, or -1. The list takes its own reference and the caller keeps the
// one it had. Room grows by five: appending a sixth material to a full list of five makes space
// 10.
int32_t _tpMaterialListAppendMaterial(TpMaterialList* list, TpMaterial* material)
{
    if (refuseNull(material)) return -1;
    if (list->numMaterials >= list->space) {
        const int32_t space = list->space + kListGrowth;
        TpMaterial**  grown = static_cast<TpMaterial**>(twRealloc(list->materials, sizeof(TpMaterial*) * size_t(space)));
        if (!grown) {
            _twErrorRecord(kTwIdCore, kTwErrNoMemory);
            return -1;
        }
        for (int32_t i = list->space; i < space; ++i) grown[i] = nullptr;
        // Stored only after the reallocation succeeded, so a failure leaves the old array and
        // count usable.
        list->materials = grown;
        list->space     = space;
    }
    list->materials[list->numMaterials] = TpMaterialAddRef(material);
    return list->numMaterials++;
}

TpMaterialList* _tpMaterialListStreamRead(TwStream* s, TpMaterialList* list)
{
    uint32_t size = 0;
    if (!tpchunk::find(s, tpchunk::kStruct, &size)) return nullptr;
    uint8_t word[4];
    if (size < 4 || TwStreamRead(s, word, 4) != 4) return nullptr;
    // A struct of 12 bytes has room for (12 - 4) / 4 = 2 entries, so a count of 3 is refused
    // before anything is allocated.
    const int32_t count = int32_t(tpchunk::u32(word));
    // the entries must lie inside the struct and the stream: a count cannot ask for more
    if (count < 0 || uint32_t(count) > (size - 4) / 4 || uint64_t(count) * 4 > tpchunk::remaining(s)) {
        _twErrorRecord(kTwIdCore, kTwErrBadValue);
        return nullptr;
    }
    // The old contents are overwritten, not released, so the caller should pass a list that owns
    // nothing. Failures before this point leave it untouched; later ones leave it empty.
    _tpMaterialListInitialize(list);
    int32_t* entries = nullptr;
    if (count) {
        entries = static_cast<int32_t*>(twMalloc(sizeof(int32_t) * size_t(count)));
        if (!entries) {
            _twErrorRecord(kTwIdCore, kTwErrNoMemory);
            return nullptr;
        }
        if (!TwStreamReadInt32(s, entries, uint32_t(count) * 4)) {
            twFree(entries);
            return nullptr;
        }
    }
    // Steps over struct bytes past the table, so the next read starts at the first material: a
    // size of 20 with 3 entries skips 4.
    if (size - 4 > uint32_t(count) * 4 && !TwStreamSkip(s, size - 4 - uint32_t(count) * 4)) {
        if (entries) twFree(entries);
        return nullptr;
    }

    bool ok = true;
    for (int32_t i = 0; ok && i < count; ++i) {
        TpMaterial* m = nullptr;
        // -1 means the next material chunk belongs to this entry; otherwise the value is the index
        // of an earlier entry. Entries -1, -1, 0 read two chunks, A and B, and give the list A, B,
        // A.
        if (entries[i] == -1) {
            uint32_t chunkSize = 0;
            if (!tpchunk::find(s, tpchunk::kMaterial, &chunkSize)) {
                ok = false;
                break;
            }
            tpchunk::Body body(s, chunkSize);
            m = TpMaterialStreamRead(s);
            // close() runs even if the read gave null; a material whose body does not close
            // properly is dropped.
            if (!body.close() && m) {
                TpMaterialDestroy(m);
                m = nullptr;
            }
        } else if (entries[i] >= 0 && entries[i] < i) {
            m = TpMaterialAddRef(list->materials[entries[i]]);
        } else {
            // only earlier entries can be repeated
            _twErrorRecord(kTwIdCore, kTwErrBadValue);
        }
        if (!m) {
            ok = false;
            break;
        }
        ok = _tpMaterialListAppendMaterial(list, m) >= 0;
        // The append took its own reference, so this one is given up. If the append failed, this
        // releases the reference from the read or the repeat.
        TpMaterialDestroy(m);
    }
    if (entries) twFree(entries);
    if (!ok) {
        _tpMaterialListDeinitialize(list);
        return nullptr;
    }
    return list;
}

int32_t _tpMaterialListStreamGetSize(const TpMaterialList* list)
{
    // 16 is the struct's 12-byte header plus the count word. For A, B, A with 52-byte materials
    // this is 28 + 64 + 64 = 156, as the repeat costs only its table entry.
    int32_t size = 4 * list->numMaterials + 16;
    for (int32_t i = 0; i < list->numMaterials; ++i)
        if (_tpMaterialListFindMaterialIndex(list, list->materials[i]) == i)
            size += TpMaterialStreamGetSize(list->materials[i]) + 12;
    return size;
}

const TpMaterialList* _tpMaterialListStreamWrite(const TpMaterialList* list, TwStream* s)
{
    const int32_t count = list->numMaterials;
    if (!_twStreamWriteVersionedChunkHeader(s, tpchunk::kMatList, uint32_t(_tpMaterialListStreamGetSize(list)),
                                            kTwLibraryVersion) ||
        !_twStreamWriteVersionedChunkHeader(s, tpchunk::kStruct, uint32_t(4 * count + 4), kTwLibraryVersion) ||
        !TwStreamWriteInt32(s, &count, 4))
        return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        int32_t entry = -1;
        // Searches backwards and so names the nearest earlier match: A, A, A is written as -1, 0,
        // 1. The reader accepts this because each index is below its own position.
        for (int32_t j = i - 1; j >= 0; --j)
            if (list->materials[j] == list->materials[i]) {
                entry = j;
                break;
            }
        if (!TwStreamWriteInt32(s, &entry, 4)) return nullptr;
    }
    // Only first occurrences are written, in list order, which matches the order of the -1 entries
    // in the table.
    for (int32_t i = 0; i < count; ++i)
        if (_tpMaterialListFindMaterialIndex(list, list->materials[i]) == i &&
            !TpMaterialStreamWrite(list->materials[i], s))
            return nullptr;
    return list;
}

void* _tpMaterialOpen(void* instance, int32_t offset, int32_t)
{
    gOffset = offset;
    // The entry size comes from the registry at this moment, so material plugins have to be
    // registered before the module opens.
    TwFreeList* list = TwFreeListCreate(tpMaterialRegistry.sizeOfStruct, kPerBlock, 0);
    if (!list) return nullptr;
    materialFreeList() = list;
    gOpenCount++;
    return instance;
}

// Materials should be released before this: the list goes as a whole, and no plugin destructor or
// texture release is run from here.
void* _tpMaterialClose(void* instance, int32_t, int32_t)
{
    if (materialFreeList()) TwFreeListDestroy(materialFreeList());
    materialFreeList() = nullptr;
    gOpenCount--;
    return instance;
}

void* _tpMaterialListOpen(void* instance, int32_t, int32_t)
{
    gListOpenCount++;
    return instance;
}

void* _tpMaterialListClose(void* instance, int32_t, int32_t)
{
    gListOpenCount--;
    return instance;
}

int32_t _tpMaterialPluginAttach() { return TwEngineRegisterPlugin(8, 0x501, _tpMaterialOpen, _tpMaterialClose); }

int32_t _tpMaterialListPluginAttach()
{
    return TwEngineRegisterPlugin(0, 0x50C, _tpMaterialListOpen, _tpMaterialListClose);
}
