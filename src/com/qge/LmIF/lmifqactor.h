#pragma once
// The actors' engine half: rider and bike parts bound to the model's nodes,
// and the pose pushed into the model and its shadow.
#include <cstdint>

#include "com/qge/qactor.h"

struct QtwModelPartNode;

// Per player: the model nodes of the rider's and the bike's parts.
struct QactorPartTable {
    QtwModelPartNode* rider[kQactorRiderParts];
    uint32_t          riderBuilt;
    QtwModelPartNode* bike[kQactorBikeParts];
    uint32_t          bikeBuilt;
};
extern QactorPartTable gQactorPose[2];

uint32_t qactorViewPlayer();
void     qactorInitRiderParts(QActor* actor, uint32_t player);
void     qactorInitBikeParts(QActor* actor, uint32_t player);
void     qactorClearPoseTables();

void              qactorGetPartPosition(QActor* actor, uint32_t part, const QVec3* offset, QVec3* out);
void              qactorGetPartPositionNoSync(QActor* actor, uint32_t part, const QVec3* offset, QVec3* out);
float             qactorGetPartLength(QActor* actor, uint32_t part);
void              qactorGetPartVector(QActor* actor, uint32_t part, QVec3* out, uint32_t player);
QtwModelPartNode* qactorGetPartNode(QActor* actor, uint32_t part, uint32_t player);

void qactorSyncPose(QActor* actor);
void qactorSyncRiderActors();
