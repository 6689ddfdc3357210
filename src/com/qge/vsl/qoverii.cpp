#include "com/qge/vsl/qoverii.h"

// Static storage, within reach of the packet link anchor. The item operations
// and the flush come with the HUD.
QoverItem       gQoverPool0[2 * kQoverPool0Items];
QoverItem       gQoverPool1[2 * kQoverPool1Items];
QoverLayerGroup gQoverLayerGroup;
