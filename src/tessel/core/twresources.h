#pragma once
// A size-limited cache of memory blocks, reclaimed oldest first and aged once
// per presented frame.
#include <cstdint>

#include "tessel/core/twlist.h"

struct TwResEntry {
    TwLLLink    link;
    int32_t     size;      // of the data that follows the header
    void*       owner;
    TwResEntry** ownerRef;  // the owner's reference to this entry, cleared when it goes
    void (*destroyNotify)(TwResEntry* entry);
};

inline void* twResEntryData(TwResEntry* entry) { return entry + 1; }

TwResEntry* TwResourcesAllocateResEntry(void* owner, TwResEntry** ownerRef, int32_t size,
                                        void (*destroyNotify)(TwResEntry* entry));
TwResEntry* TwResourcesUseResEntry(TwResEntry* entry);
int32_t     TwResourcesFreeResEntry(TwResEntry* entry);
int32_t     TwResourcesSetArenaSize(int32_t size);
void        _twResourcesPurge();

int32_t _twResourcesPluginAttach();  // 0x40B
