#pragma once
#include <cstdint>

#include "Qge/QgeMods/qiff.h"
#include "tessel/raster/twraster.h"
#include "tessel/raster/twtexture.h"

// Engine texture records over the library's textures, made from BMP and PNG
// images held in memory (the engine's chunk files carry them).
struct QtwTexture {
    uint8_t     kind;      // 4
    int32_t     refCount;  // engine references, each holding one library reference
    uint32_t    nameHash;  // qstrHash of the name
    const char* name;      // the library texture's own name
    uint32_t    width, height;
    uint32_t    depth;     // bits per pixel of the raster
    TwTexture*  texture;
};

// EqglImageTypes
enum : int32_t {
    kQglImageBmp  = 0,
    kQglImagePng  = 1,
    kQglImageNone = 4,  // no extension
};

struct QtwMaterial;

int qtwTextureSystemInitialize();
int qtwTextureSystemShutdown();

// The engine's texture plugin on the library's textures: 1, or 0 when refused.
int          qtwMatRegisterPlugin();
void         qtwTextureSetUserData(QtwTexture* record, QtwMaterial* material);
QtwMaterial* qtwMatGetUserData(const TwTexture* texture);  // null without the plugin

// The mipmapping flag of parameter 14.
void     qtwTextureSetMipmapping(uint32_t on);
uint32_t qtwTextureGetMipmapping();

QtwTexture* qtwTextureCreateRecord();
QtwTexture* LoadTexture(const void* bytes, uint32_t size, const char* name, int32_t type);
int         qtwTextureRelease(QtwTexture* record);
void        qtwTextureAddRef(QtwTexture* record);

const char* qtwTextureGetName(const QtwTexture* record);
uint32_t    qtwTextureGetNameHash(const QtwTexture* record);
uint32_t    qtwTextureGetWidth(const QtwTexture* record);
uint32_t    qtwTextureGetHeight(const QtwTexture* record);
uint32_t    qtwTextureGetDepth(const QtwTexture* record);
TwTexture*  qtwTextureGetTwTexture(const QtwTexture* record);
TwRaster*   qtwTextureGetRaster(const QtwTexture* record);

// The module's 256-entry palette buffer, filled from a paletted raster; null otherwise.
TwRGBA* qtwTextureReadPalette(QtwTexture* record);
// Writes the palette buffer into a paletted raster in the device's channel
// order; 0 when nothing was written.
int     qtwTextureWritePalette(QtwTexture* record);

// The name the next TBMP or TPNG chunk is loaded under (kept to 143 characters).
void qtwTextureSetLoadName(const char* name);
// A buffer TBMP chunks are read into instead of a block each (null: none); a
// chunk larger than it is a failed assertion.
void qtwTextureSetLoadBuffer(void* buffer, uint32_t size);

void qtwTextureLogAll();
void qtwRasterLog(const TwRaster* raster);

// The image readers the module registers with the library.
TwImage* BMPImageRead(const char* name);
TwImage* PNGImageRead(const char* name);
TwImage* DDSImageRead(const char* name);

int32_t ReadTBMP(QiffReader* reader, void* user, QiffHandler* node);
int32_t ReadTPNG(QiffReader* reader, void* user, QiffHandler* node);
int32_t ReadTDDS(QiffReader* reader, void* user, QiffHandler* node);

// The texture slots, in the order the engine's callers index them (null: empty).
struct QglTextureSlots {
    int (*initialize)();
    void* empty1;
    void* empty2;
    int (*shutdown)();
    QtwTexture* (*createRecord)();
    QtwTexture* (*load)(const void* bytes, uint32_t size, const char* name, int32_t type);
    int (*release)(QtwTexture* record);
    const char* (*getName)(const QtwTexture* record);
    void* empty8;
    uint32_t (*getNameHash)(const QtwTexture* record);
    TwRGBA* (*readPalette)(QtwTexture* record);
    int (*writePalette)(QtwTexture* record);
    void (*addRef)(QtwTexture* record);
    void (*unprovided)();  // a call ends the program
    void (*logAll)();
};
struct QglTextureInterface2 {
    uint32_t (*getWidth)(const QtwTexture* record);
    void* empty1;
    void* empty2;
    uint32_t (*getHeight)(const QtwTexture* record);
    uint32_t (*getDepth)(const QtwTexture* record);
};
extern const QglTextureSlots      gQglTextureSlots;
extern const QglTextureInterface2 gQglTextureInterface2;
