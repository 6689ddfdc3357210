#pragma once
#include <cstdint>

#include "Qge/QgeMods/qfile.h"

// The RAM disk "rd00": a block of memory served as a file. Its names
// ("rd00:%#18llx:%#10x", address and size) are made by its control slot, and
// only a block named there can be opened: a name that comes from a data file
// reaches no memory the engine did not hand over itself.
extern const QfileDevice gQramdiskDevice;

int qramdiskInitialize();
// The block is being freed: its names no longer open. A file already open on
// it keeps its handle until closed.
void qramdiskRevoke(const void* block);
int qramdiskShutdown();
