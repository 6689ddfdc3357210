#include "platform/vsltrap.h"

// The crash reporter is not installed yet.
void vslTrapInstall() {}
