#pragma once
// A level that is one endless floor through the origin (by default flat at
// height 0: y grows downward, so the floor faces -y), put in the engine's
// sphere and line query slots for tests that need the collision layer without
// a world. The slots are restored when it goes.
#include "Qge/Com/QglTw/qtwcol.h"

class FloorCollision {
public:
    // facing: the floor's unit normal; twoFaced: a second face on the same
    // plane facing the other way comes back with it (normals that cancel)
    explicit FloorCollision(QVec3 facing = {0.0f, -1.0f, 0.0f}, bool twoFaced = false);
    ~FloorCollision();
    FloorCollision(const FloorCollision&)            = delete;
    FloorCollision& operator=(const FloorCollision&) = delete;

private:
    QglCollisionInterface saved_;
    QVec3                 savedFloor_[3];  // an outer floor's, while this one stands
    bool                  savedTwoFaced_;
};
