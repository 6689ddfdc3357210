#pragma once
#include <cstdint>

// Tag info of the open scene: tagged faces with their strings, and a binary
// tree over them. Read from a TAGB chunk (TAGD, TAGI, TAGF..., TAGN...).
struct QiffReader;
struct QiffHandler;

struct QTagFace {
    float       rows[4][4];  // four rows of three floats, each kept in four words
    const char* name;        // into the string pool, or null
    const char* strings[6];
    void*       users[4];    // for the faces' readers
};

struct QTagNode {
    float      values[7];  // a0, a4, a5, a6, a1, a2, a3 of the file's seven floats
    uint8_t    leaf;
    uint16_t   faceCount;
    QTagFace** faces;
    QTagNode*  left;
    QTagNode*  right;
};

constexpr uint32_t kQtaginfMaxDepth = 256;  // nodes below the root

extern QTagFace* gQtaginfFaces;
extern uint32_t  gQtaginfFaceCount;

int       qtaginfInitialize();
void      qtaginfRelease();
int32_t   qtaginfLoad(QiffReader* reader, void* user, QiffHandler* node);  // on a TAGB chunk
QTagFace* qtaginfGetFaces();
uint32_t  qtaginfGetFaceCount();
QTagNode* qtaginfGetRoot();
