#pragma once
#include <cstdint>

// The open scene's panorama: a model read from the MODL chunk of an SDPA chunk.
struct QiffReader;
struct QiffHandler;
struct QtwModel;

int       qpanoramaInitialize();
void      qpanoramaShutdown();
int32_t   qpanoramaLoadChunk(QiffReader* reader, void* user, QiffHandler* node);  // 1 when MODL was found
QtwModel* qpanoramaModel();
