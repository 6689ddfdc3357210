#pragma once
#include <cstdint>

#include "Qge/Com/QglTw/qtwlist.h"

// Props of the open scene: definitions (PDBL: PDIN, MODL, OBJI) with their
// models, and placed props (PRBL: PRBL, OBJI), each a model object.
struct QiffReader;
struct QiffHandler;
struct QObj;
struct QtwModel;

struct QpropUserSlot {
    void* data;
    void (*release)(void* data);  // null: non-null data is freed with the engine heap
};

struct QpropDef {
    QtwListNode   node;
    uint32_t      id;
    char          name[20];
    QtwModel*     model;
    QpropUserSlot user[2];
    uint32_t      words[7];  // the PDIN words after the name
};

struct QpropInst {
    QtwListNode   node;
    uint32_t      id;
    uint32_t      words[4];
    QObj*         object;
    uint32_t*     definition;  // the id field of its definition
    QpropUserSlot user[2];
};

constexpr uint32_t kQpropDefRecord  = 56;
constexpr uint32_t kQpropInstRecord = 72;

int32_t  qpropLoadDef(QiffReader* reader, void* user, QiffHandler* node);  // on a PDBL chunk
int32_t  qpropLoad(QiffReader* reader, void* user, QiffHandler* node);     // on a PRBL chunk
QtwList* qobjTreeObjectList();  // the definitions
QtwList* qobjPropList();        // the placed props
void     qmemDeferredInit();
void     qmemDeferredFlush();   // placed props, then definitions

// An OBJI chunk of the current level: its user data in a new heap block, or
// null when there is none. The block holds at least kQpropUserDataMin bytes,
// zero past the chunk's own, so readers of a fixed shape never run off it.
constexpr uint32_t kQpropUserDataMin = 32;
void* qpropReadUserData(QiffReader* reader);
