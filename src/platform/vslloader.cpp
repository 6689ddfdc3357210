#include "platform/vslloader.h"

// The import slots are not filled yet.
int vslLoaderInit() { return 0; }
