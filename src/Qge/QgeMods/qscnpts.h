#pragma once
#include <cstdint>

#include "Qge/QgeMods/qmath.h"

// Named markers of the open scene (SCPT: SDPT and OBJI), newest first.
struct QiffReader;
struct QiffHandler;

struct QScenePoint {
    uint32_t     hash;   // qstrHash of the point's name
    uint32_t     index;  // several points may share a name
    QVec3        a;      // stored negated
    QVec3        b;
    QVec3        c;      // stored negated
    QVec3        position;  // x world scale
    void*        user;      // OBJI data
    QScenePoint* next;
};

constexpr uint32_t kQscnptsRecord = 76;

int          qscnptsInitialize();
void         qscnptsShutdown();  // frees every point
int32_t      qscnptsReadChunk(QiffReader* reader, void* user, QiffHandler* node);  // on an SCPT chunk
QScenePoint* qscnptsFirst();
uint32_t     qscnptsCount();
