#pragma once
#include <cstdint>

#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qobj.h"

// Models as objects: the operations their objects forward to the model slots,
// and the skeleton a skinned model's object poses it with.
struct QObj;
struct QiffReader;
struct QtwModel;
struct QtwModelPartNode;
struct QtwSkeleton;
struct QtwSkeletonNode;
struct TpClump;

extern const QObjOps gQtwSkinnedObjOps;
extern const QObjOps gQtwSimpleObjOps;

int         qtwObjDestroy(QObj* object);
int         qtwObjUpdate(QObj* object);
int         qtwObjUpdateAgain(QObj* object);
int         qtwObjSetPosition(QObj* object, const QVec3* position);
int         qtwObjSetRotation(QObj* object, const QQuat* rotation);
int         qtwObjSetScale(QObj* object, const QVec3* scale);
int         qtwObjSetShown(QObj* object, int32_t shown);
uint32_t    qtwObjEntryKey(QObj* object);
TpClump*    qtwObjClump(QObj* object);
const char* qtwObjEntry(QObj* object);

QObj*     qtwmatCreateObject(QtwModel* model);  // null for a null model
QtwModel* qtwmatLoadModel(const char* file);    // null when the file does not load
QtwModel* qtwmatLoadChunk(QiffReader* reader);  // on a MODL chunk
int       qtwmatReleaseModel(QtwModel* model);
QtwModel* qtwmatModelFromObject(QtwModel* model);  // a new instance

uint32_t          qtwmatNodeCount(QObj* object);
void              qtwmatGetNodeHashes(QObj* object, uint32_t* out);
QtwModelPartNode* qtwmatFindNode(QObj* object, uint32_t hash);
void              qtwmatNodeToWorld(QObj* object, const QtwModelPartNode* part, const QVec3* point, QVec3* out,
                                    uint32_t flags);
void              qtwmatNodeVector(QObj* object, const QtwModelPartNode* part, QVec3* out);
void              qtwmatNodeMatrix(QObj* object, const QtwModelPartNode* part, QMatrix* out, uint32_t flags);
void              qtwmatSetSkeleton(QObj* object, QtwSkeleton* skeleton);
int               qtwmatUpdate(QObj* object);
QtwSkeleton*      qtwmatBuildSkeleton(QObj* object);
void              qtwmatFreeSkeleton(QObj* object);
QtwSkeletonNode*  qtwmatFindSkeletonNode(QtwSkeleton* skeleton, uint32_t hash);
void              qtwmatSetNodeRotation(QtwSkeletonNode* node, const QQuat* rotation);
