#include "Qge/Com/QglTw/qtwworld.h"

TpWorld* gQtwWorld;
TwV3d    gQtwWorldCenter;
TwV3d    gQtwWorldScaledCenter;
uint32_t gQtwPvsEnabled;

namespace {
uint32_t gCreated;
}  // namespace

int qtwCreateWorld()
{
    qtwWorldClear();
    gCreated = 1;
    return 1;
}

int qtwWorldShutdown()
{
    gCreated = 0;
    return 1;
}

// Nothing to render until a level's world can be loaded.
int qtwWorldRender() { return 1; }

void qtwWorldClear()
{
    gQtwWorld             = nullptr;
    gQtwWorldCenter       = TwV3d{};
    gQtwWorldScaledCenter = TwV3d{};
    gQtwPvsEnabled        = 0;
}
