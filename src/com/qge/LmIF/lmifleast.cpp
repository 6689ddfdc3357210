/*
 * Copies the point through unchanged; the frame hook is empty.
 */
#include "com/qge/LmIF/lmifleast.h"

__attribute__((weak)) void qsystemToListener(const QVec3* in, QVec3* out) { *out = *in; }
__attribute__((weak)) void qsystemEndFrame() {}
