#pragma once
// A level that is one flat floor at height 0 (y grows downward, so the floor
// faces -y), put in the engine's sphere and line query slots for tests that
// need the collision layer without a world. The slots are restored when it goes.
#include "Qge/Com/QglTw/qtwcol.h"

class FloorCollision {
public:
    FloorCollision();
    ~FloorCollision();
    FloorCollision(const FloorCollision&)            = delete;
    FloorCollision& operator=(const FloorCollision&) = delete;

private:
    QglCollisionInterface saved_;
};
