#pragma once
// Shared, reference-counted surface descriptions, the lists geometries and
// worlds index them by, and their chunks (material 7, material list 8).
#include <cstdint>

#include "tessel/core/twplugin.h"
#include "tessel/raster/twraster.h"

struct TwStream;
struct TwTexture;

struct TpSurfaceProperties {
    float ambient;
    float specular;
    float diffuse;
};
static_assert(sizeof(TpSurfaceProperties) == 12);

struct TpMaterial {
    TwTexture*          texture;  // counted, or null
    TwRGBA              color;
    // 32 bits wide: every geometry triangle holds a reference, and a 16-bit
    // count would wrap past 32767 triangles and free the material under them
    int32_t             refCount;
    uint8_t             changeCounter;
    TpSurfaceProperties surfaceProps;
    uint32_t            sortKey;  // the record's place in the material free list
    // the material plugins' data follow
};

struct TpMaterialList {
    TpMaterial** materials;  // entries beyond the count are null
    int32_t      numMaterials;
    int32_t      space;  // grows by 5
};
static_assert(sizeof(TpMaterialList) == 16);

extern TwPluginRegistry tpMaterialRegistry;

TpMaterial*   TpMaterialAddRef(TpMaterial* material);
int32_t       TpMaterialDestroy(TpMaterial* material);
TpMaterial*   TpMaterialSetColor(TpMaterial* material, const TwRGBA* color);
const TwRGBA* TpMaterialGetColor(const TpMaterial* material);
TpMaterial*   TpMaterialSetTexture(TpMaterial* material, TwTexture* texture);
TwTexture*    TpMaterialGetTexture(const TpMaterial* material);

// The caller has found chunk 7.
TpMaterial*       TpMaterialStreamRead(TwStream* stream);
const TpMaterial* TpMaterialStreamWrite(const TpMaterial* material, TwStream* stream);
int32_t           TpMaterialStreamGetSize(const TpMaterial* material);

TpMaterialList* _tpMaterialListInitialize(TpMaterialList* list);
TpMaterialList* _tpMaterialListDeinitialize(TpMaterialList* list);
inline TpMaterial* _tpMaterialListGetMaterial(const TpMaterialList* list, int32_t index)
{
    return list->materials[index];
}
int32_t _tpMaterialListFindMaterialIndex(const TpMaterialList* list, const TpMaterial* material);
// Appends the material with a reference of the list's own; its index or -1.
int32_t _tpMaterialListAppendMaterial(TpMaterialList* list, TpMaterial* material);

// The caller has found chunk 8.
TpMaterialList*       _tpMaterialListStreamRead(TwStream* stream, TpMaterialList* list);
const TpMaterialList* _tpMaterialListStreamWrite(const TpMaterialList* list, TwStream* stream);
int32_t               _tpMaterialListStreamGetSize(const TpMaterialList* list);

// Engine modules 0x501 (material, 8 bytes of globals) and 0x50C (material
// list, none), registered by the world library's attach.
void*   _tpMaterialOpen(void* instance, int32_t offset, int32_t size);
void*   _tpMaterialClose(void* instance, int32_t offset, int32_t size);
void*   _tpMaterialListOpen(void* instance, int32_t offset, int32_t size);
void*   _tpMaterialListClose(void* instance, int32_t offset, int32_t size);
int32_t _tpMaterialPluginAttach();
int32_t _tpMaterialListPluginAttach();
