#include "com/qge/LmIF/lmif.h"

QObj*          gLmCamera;  // made by the application object's start-up
float          gLmElapsed;
QtwUpdateNode* gLmRollerNode;
