/*
 * Textures tie a raster to a name and a reference count, and dictionaries make them findable by
 * that name. A texture normally comes from TwTextureRead or TwTextureStreamRead and is given back
 * with TwTextureDestroy. Dictionaries don't count as holders, and destroying one frees its
 * textures whatever their counts. The callback, mip-map and current-dictionary settings are shared
 * by the whole module and affect all later reads.
 */
#pragma once
// Named, reference-counted textures on rasters, their dictionaries, reading by
// name through a callback, and the texture chunk.
#include <cstdint>

#include "tessel/core/twlist.h"
#include "tessel/core/twobject.h"
#include "tessel/core/twplugin.h"

struct TwRaster;
struct TwImage;
struct TwStream;
struct TwTexDictionary;

struct TwTexture {
    TwRaster*        raster;
    // Goes up when the raster, filter, addressing or mask is set. It wraps from 255 to 0, so
    // compare it for a difference, not for order.
    uint8_t          changeCounter;
    // Null while the texture is in no dictionary; inDictionary is a live link only when this is
    // set.
    TwTexDictionary* dictionary;
    TwLLLink         inDictionary;
    char*            name;
    // An empty string when the texture was read without a mask; null until the names are set.
    char*            mask;
    // Starts at 1 for the creator; the texture is freed when it reaches 0.
    int32_t          refCount;
    int32_t          filterMode;  // 3 to 6 are the mip-map filters
    int32_t          addressing;
    // the texture plugins' data follow
};

struct TwTexDictionary {
    TwObject   object;  // type 6, no parent
    uint8_t    changeCounter;
    TwLinkList textures;  // most recently added first
    TwLLLink   inModule;  // most recently created first
    // the dictionary plugins' data follow
};

using TwTextureCallBackRead = TwTexture* (*)(const char* name, const char* maskName);
using TwTextureMipGenerator = TwRaster* (*)(TwRaster* raster, TwImage* image);

// 0x4 is the texture raster type, 0x8000 asks for mip-maps and 0x1000 for automatic ones, so
// 0x9004 is all three together.
enum : int32_t {
    kTwTextureRequest           = 0x4,
    kTwTextureRequestMipmap     = 0x8004,
    kTwTextureRequestAutoMipmap = 0x9004,
};

extern TwPluginRegistry twTextureRegistry;
extern TwPluginRegistry twTexDictionaryRegistry;

TwTexture* TwTextureCreate(TwRaster* raster);
int32_t    TwTextureDestroy(TwTexture* texture);
int32_t    TwTextureDestroyAll(TwTexture* texture);
TwTexture* TwTextureAddRef(TwTexture* texture);
TwTexture* TwTextureSetName(TwTexture* texture, const char* name);
TwTexture* TwTextureSetRaster(TwTexture* texture, TwRaster* raster);
TwTexture* TwTextureSetFilterMode(TwTexture* texture, int32_t mode);
TwTexture* TwTextureSetAddressing(TwTexture* texture, int32_t addressing);

inline const char* TwTextureGetName(const TwTexture* t) { return t->name; }
inline TwRaster*   TwTextureGetRaster(const TwTexture* t) { return t->raster; }
inline int32_t     TwTextureGetFilterMode(const TwTexture* t) { return t->filterMode; }
inline int32_t     TwTextureGetAddressing(const TwTexture* t) { return t->addressing; }

TwTexDictionary* TwTexDictionaryCreate();
int32_t          TwTexDictionaryDestroy(TwTexDictionary* dictionary);
TwTexture*       TwTexDictionaryAddTexture(TwTexDictionary* dictionary, TwTexture* texture);
TwTexDictionary* TwTexDictionarySetCurrent(TwTexDictionary* dictionary);
TwTexDictionary* TwTexDictionaryGetCurrent();

int32_t               TwTextureSetReadCallBack(TwTextureCallBackRead read);
TwTextureCallBackRead TwTextureGetReadCallBack();
int32_t               TwTextureSetFindCallBack(uintptr_t mipmapping);
uintptr_t             TwTextureGetFindCallBack();
int32_t               TwTextureSetMipmapping(int32_t automatic);
int32_t               TwTextureGetMipmapping();
int32_t               TwTextureSetMipmapGenerator(TwTextureMipGenerator generator);  // null: none

// Each successful call gives the caller one reference, whether the texture was found or newly
// read.
TwTexture* TwTextureRead(const char* name, const char* maskName);
TwTexture* TwTextureStreamRead(TwStream* stream);
TwTexture* TwTextureStreamWrite(TwTexture* texture, TwStream* stream);
int32_t    TwTextureStreamGetSize(const TwTexture* texture);

int32_t TwTextureRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                                TwPluginObjectDestructor dtor, TwPluginObjectCopy copy);

TwTexture* twTextureDefaultRead(const char* name, const char* maskName);
TwRaster*  twRasterGenerateMipmaps(TwRaster* raster, TwImage* image);

// The texture module's engine plugin (0x408).
int32_t _twTexturePluginAttach();
