/*
 * Answers requests for the HUD font and its texts with null pointers.
 */
#include "com/action/riderleast.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/qgeassert.h"
#include "com/action/rider.h"

const QoverFont* ovlHudFont() { return nullptr; }
const char*      ovlHudString(uint16_t) { return nullptr; }

