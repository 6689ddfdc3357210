#include "platform/vslinputcheck.h"

// The input check harness is not built yet: nothing to summarise.
void vslCheckSummary() {}
