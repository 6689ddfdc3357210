#pragma once
// Per-kind registries of object extensions: bytes reserved at the end of every
// object of a kind, with callbacks for its life and its stream data.
#include <cstdint>

struct TwStream;

using TwPluginObjectConstructor = void* (*)(void* object, int32_t offset, int32_t size);
using TwPluginObjectDestructor  = void* (*)(void* object, int32_t offset, int32_t size);
using TwPluginObjectCopy        = void* (*)(void* dst, const void* src, int32_t offset, int32_t size);
using TwPluginDataChunkRead     = TwStream* (*)(TwStream* stream, int32_t length, void* object, int32_t offset,
                                                int32_t size);
using TwPluginDataChunkWrite    = TwStream* (*)(TwStream* stream, int32_t length, const void* object,
                                                int32_t offset, int32_t size);
using TwPluginDataChunkGetSize  = int32_t (*)(const void* object, int32_t offset, int32_t size);

struct TwPluginRegistry;

struct TwPluginRegEntry {
    int32_t                   offset;
    int32_t                   size;      // as registered, unrounded
    int32_t                   pluginId;  // also the chunk type of its stream data
    TwPluginDataChunkRead     readCB;
    TwPluginDataChunkWrite    writeCB;
    TwPluginDataChunkGetSize  getSizeCB;
    TwPluginObjectConstructor constructCB;
    TwPluginObjectDestructor  destructCB;
    TwPluginObjectCopy        copyCB;
    void*                     reservedCB;  // always null
    TwPluginRegEntry*         nextRegEntry;
    TwPluginRegEntry*         prevRegEntry;
    TwPluginRegistry*         parentRegistry;
};

struct TwPluginRegistry {
    int32_t           sizeOfStruct;
    int32_t           origSizeOfStruct;
    int32_t           maxSizeOfStruct;  // 0: no limit
    TwPluginRegEntry* firstRegEntry;
    TwPluginRegEntry* lastRegEntry;
};

// A registry of an object kind of `size` bytes, for static initialisation.
constexpr TwPluginRegistry twPluginRegistryFor(int32_t size) { return {size, size, 0, nullptr, nullptr}; }

int32_t _twPluginRegistryOpen();
int32_t _twPluginRegistryClose();

int32_t _twPluginRegistryAddPlugin(TwPluginRegistry* reg, int32_t size, int32_t pluginId,
                                   TwPluginObjectConstructor ctor, TwPluginObjectDestructor dtor,
                                   TwPluginObjectCopy copy);
int32_t _twPluginRegistryAddPluginStream(TwPluginRegistry* reg, int32_t pluginId, TwPluginDataChunkRead readCB,
                                         TwPluginDataChunkWrite writeCB, TwPluginDataChunkGetSize getSizeCB);

// Runs the constructors in order; when one fails, the ones before it are undone
// and the result is null, so the caller must free the object without
// running the destructors again.
const TwPluginRegistry* _twPluginRegistryInitObject(const TwPluginRegistry* reg, void* object);
const TwPluginRegistry* _twPluginRegistryDeInitObject(const TwPluginRegistry* reg, void* object);
const TwPluginRegistry* _twPluginRegistryCopyObject(const TwPluginRegistry* reg, void* dst, const void* src);

// The extension chunk (type 3) of an object.
const TwPluginRegistry* _twPluginRegistryReadDataChunks(const TwPluginRegistry* reg, TwStream* stream,
                                                        void* object);
const TwPluginRegistry* _twPluginRegistryWriteDataChunks(const TwPluginRegistry* reg, TwStream* stream,
                                                         const void* object);
int32_t _twPluginRegistryGetSize(const TwPluginRegistry* reg, const void* object);
const void* _twPluginRegistrySkipDataChunks(const void* anything, TwStream* stream);
