#pragma once
// The actors' engine half: rider and bike parts bound to the model's nodes.
#include <cstdint>

#include "com/qge/qactor.h"

void  qactorGetPartPosition(QActor* actor, uint32_t part, const QVec3* offset, QVec3* out);
void  qactorGetPartPositionNoSync(QActor* actor, uint32_t part, const QVec3* offset, QVec3* out);
float qactorGetPartLength(QActor* actor, uint32_t part);

void qactorClearPoseTables();  // least form in qactorleast.cpp
