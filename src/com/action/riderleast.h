#pragma once
// Least forms of what the rider record and the physics call before their own
// modules exist: the rigs' hit callbacks, the camera's player, the respawn
// and the quarter-pipe alignment of the take-off. Each goes when its module
// lands.
#include <cstdint>

#include "com/qge/vsl/qoverrig.h"

struct RiderRec;
struct QBspEdge;

// Rider rig: the impact points of every touch of a known rig; fatal for a rig
// no rider has.
void riderCollide(QoverRig* rig, uint32_t point, float impact, QoverRigHit* hit);
// Bike rig: nothing yet.
void guiPlayVelocitySound(QoverRig* rig, uint32_t point, float impact, QoverRigHit* hit);

// The player the camera follows, which also picks the actors' part tables.
void    cameraSelectPlayer(int32_t player);
uint8_t comdataGetViewPlayer();

// Rolling where the rider stands: state roll, no handlers, still.
void physRespawn(RiderRec* rider);
void physAlignToQuarterPipe(RiderRec* rider, const QBspEdge* edge, int32_t forced);
