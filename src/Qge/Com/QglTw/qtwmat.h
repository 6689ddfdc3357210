#pragma once
#include <cstdint>

#include "Qge/QgeMods/qiff.h"
#include "platform/vslslot32.h"
#include "tessel/geometry/tpmaterial.h"
#include "tessel/raster/twraster.h"

struct QtwTexture;
struct QtwModel;

// Engine materials: a colour and up to six texture passes, optionally bound to
// a library material whose texture follows the last pass set.
constexpr int kQtwMaxPasses = 6;

struct QtwMaterial {
    uint8_t      kind;           // 3
    uint32_t     definition[3];  // definition words 1 to 3; word 1 bit 0 is read at texture load
    TwRGBA       colour;
    uint32_t     further[2];
    uint32_t     reserved;
    uint16_t     passCount;
    uint16_t     refCount;
    QtwTexture*  passes[kQtwMaxPasses];
    TpMaterial*  material;  // the bound library material, or null
    Slot32Handle handle;    // for display packets; 0 when none
};

// The material definition chunk: a fixed part of 72 bytes, then the texture's
// file name; the whole body below 144 bytes.
constexpr uint32_t kQtwMadfFixed = 72;
constexpr uint32_t kQtwMadfLimit = 144;

typedef void (*QtwMaterialHook)(QtwMaterial* material, void* user);

int qtwmatInitialize();
int qtwmatShutdown();

QtwMaterial* qtwmatCreateRecord();
void         qtwmatReleaseTexture(QtwMaterial* material);  // releases one reference
QtwMaterial* qtwmatRetainMaterial(QtwMaterial* material);
void         qtwmatAddTexture(QtwMaterial* material, QtwTexture* texture);
void         qtwmatReplaceTexture(QtwMaterial* material, QtwTexture* texture, uint32_t pass);
QtwTexture*  qtwmatGetTexture(const QtwMaterial* material, uint32_t pass);
TwRaster*    qtwmatGetRaster(const QtwMaterial* material, uint32_t pass);
void         qtwmatSetColor(QtwMaterial* material, uint32_t ignored, const TwRGBA* colour);
TwRGBA*      qtwmatGetColor(QtwMaterial* material);
void         qtwmatSetTexture(QtwMaterial* material, TpMaterial* twMaterial);  // binds the library material
QtwMaterial* qtwmatClone(const QtwMaterial* material);
QtwMaterial* qtwmatLoadSpriteTexture(const void* bytes, uint32_t size, const char* name, int32_t type);
QtwMaterial* qtwmatFindByTextureHash(uint32_t hash, uint32_t skip);
QtwMaterialHook qtwmatSetMaterialHook(QtwMaterialHook hook);  // the previous hook
void         qtwPrintMaterialUsage();

// The texture chunk handlers' side of a material chunk.
uint32_t qtwmatTextureLoadBegin();  // bit 0 of definition word 1
void     qtwmatTextureLoaded(QtwTexture* texture);

int32_t qtwmatReadMATI(QiffReader* reader, void* user, QiffHandler* node);
int32_t qtwmatReadMADF(QiffReader* reader, void* user, QiffHandler* node);

// The material slots, in the order the engine's callers index them (null: empty).
struct QglMaterialSlots {
    int (*initialize)();
    void* empty1;
    void* empty2;
    int (*shutdown)();
    QtwMaterial* (*createRecord)();
    QtwTexture* (*getTexture)(const QtwMaterial* material, uint32_t pass);
    QtwMaterialHook (*setMaterialHook)(QtwMaterialHook hook);
};
// The engine interface layer's table; its first two slots belong to the model module.
struct QglMaterialInterface2 {
    void* (*modelGetUserValue)(const QtwModel* model);
    QtwMaterial* (*modelFindMaterial)(const QtwModel* model, uint32_t hash);
    void* empty2;
    void (*release)(QtwMaterial* material);
    void (*addTexture)(QtwMaterial* material, QtwTexture* texture);
    void* empty5;
    void* empty6;
    void* empty7;
    void (*replaceTexture)(QtwMaterial* material, QtwTexture* texture, uint32_t pass);
    void (*setColor)(QtwMaterial* material, uint32_t ignored, const TwRGBA* colour);
    TwRGBA* (*getColor)(QtwMaterial* material);
    QtwMaterial* (*clone)(const QtwMaterial* material);
    QtwMaterial* (*retain)(QtwMaterial* material);
    QtwMaterial* (*loadSpriteTexture)(const void* bytes, uint32_t size, const char* name, int32_t type);
    QtwMaterial* (*findByTextureHash)(uint32_t hash, uint32_t skip);
    void (*printUsage)();
};
extern const QglMaterialSlots gQglMaterialSlots;
extern QglMaterialInterface2  gQglMaterialInterface2;
