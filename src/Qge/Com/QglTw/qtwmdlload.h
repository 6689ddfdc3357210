#pragma once
#include <cstdint>

#include "Qge/QgeMods/qiff.h"

// Models from their chunk files: MODL holding MDEF, MATI, MLOD (MLDF, MDFF)
// and MCOL (MDFF); instances of loaded models; their end.
struct QtwModel;
struct TpClump;

int qtwModelCreateInitialize();
int qtwModelCreateShutdown();

QtwModel* qtwModelLoadFromFile(const char* path);                 // null when it does not load
QtwModel* qtwModelLoadFromBuffer(const void* block, uint32_t size);  // null when it does not load
QtwModel* qtwModelLoadFromChunk(QiffReader* reader);               // on a MODL chunk
void      qtwModelNotCoded();
QtwModel* qtwModelCreateInstance(QtwModel* model);  // null when it cannot be made
int       qtwModelDestroy(QtwModel* model);

int32_t qtwModelLoad(QiffReader* reader, void* user, QiffHandler* node);
int32_t qtwModelLoadLod(QiffReader* reader, void* user, QiffHandler* node);
int32_t qtwModelLoadCollision(QiffReader* reader, void* user, QiffHandler* node);
// Reads the clump from a block of the library's memory (freed here); 1, or 0 without a clump.
int qtwModelAddClump(QtwModel* model, void* block, uint32_t size, const char* imagePath, int collision);

void qtwModelPrintUsage();
void qtwModelDumpInfo(QtwModel* model);
void qtwClumpDump(TpClump* clump);
void qtwModelDumpHierarchy(QtwModel* model);
uint32_t qtwModelsInUse();
