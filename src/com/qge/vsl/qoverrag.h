#pragma once
// The rider's rag doll: the modes the rider logic switches during a bail and
// the tick that relaxes the rig and reads it back into the rider's pose.
#include <cstdint>

#include "com/qge/vsl/qoverrig.h"

// Per rig slot (the two registered rider rigs).
extern uint32_t gQoverRigIndex;
extern uint8_t  gQoverRelaxed[2], gQoverSticky[2], gQoverStiff[2], gQoverLimp[2];
extern uint8_t  gQoverPitchOn[2], gQoverYawOn[2];
extern int16_t  gQoverPitch[2], gQoverYaw[2];
extern uint8_t  gQoverHandsEased[2], gQoverHandsGrabbed[2], gQoverHandsHolding[2];

// The segment frames of the last step.
extern QMatrix gQoverFrameHead, gQoverFrameShin46, gQoverFrameShin35, gQoverFrameForearm1012,
    gQoverFrameForearm911;

void qoverRigSelect(const QoverRig* rig);

void qoverStartRiderMotion(QoverRig* rig, QActor* rider, const void* unused, const QVec3* velocity);
void qoverStepRiderMotion(QoverRig* rig, QActor* rider);

void qoverRigGoStiff(QoverRig* rig);
void qoverRigEndStiff(QoverRig* rig);
void qoverRigGoLimp(QoverRig* rig);
void qoverRigEndLimp(QoverRig* rig);
void qoverRigEase(QoverRig* rig);
void qoverRigReleaseHands(QoverRig* rig);
int  qoverRigHandsHolding();
void qoverRigRequestPitch(QoverRig* rig, QActor* rider, int16_t angle);
void qoverRigRequestYaw(QoverRig* rig, QActor* rider, int16_t angle);
void qoverRigClearPitch(QoverRig* rig);
void qoverRigClearYaw(QoverRig* rig);
void qoverRigRequestRelaxed(QoverRig* rig);
void qoverRigClearRelaxed(QoverRig* rig);
void qoverRigRequestSticky(QoverRig* rig);
void qoverRigClearSticky(QoverRig* rig);

void qoverRigApplyPitch(QoverRig* rig);
void qoverRigApplyYaw(QoverRig* rig);
void qoverRigGrabEdges(QoverRig* rig);
void qoverRigAimHands(QoverRig* rig);
void qoverRigBlendToPose(QoverRig* rig);
void qoverRigFreezeFlagged(QoverRig* rig);
void qoverRigClearHinges(QoverRig* rig);
