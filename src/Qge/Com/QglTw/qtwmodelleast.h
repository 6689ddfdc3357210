#pragma once
// The model entry points the scene and prop modules call, before models can
// be loaded: a model record holds only its flags. The model module replaces these.
#include <cstdint>

struct QiffReader;
struct QObj;
struct QtwModel;

QtwModel* qtwmatLoadModel(const char* file);       // null when the file does not load
QtwModel* qtwmatLoadChunk(QiffReader* reader);     // on a MODL chunk
QtwModel* qtwmatModelFromObject(QtwModel* model);  // a new instance
QObj*     qtwmatCreateObject(QtwModel* model);     // null for a null model
int       qtwmatReleaseModel(QtwModel* model);
int       qtwModelSetFlags(QtwModel* model, uint32_t clear, uint32_t set);

uint32_t qtwModelLeastLive();  // records not yet released
uint32_t qtwModelLeastFlags(const QtwModel* model);
