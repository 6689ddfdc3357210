#pragma once
#include <cstdint>

#include "com/qge/LmIF/lmifpacket.h"

// Walks a packet list from an order-table entry and draws every packet with a
// non-zero length; "wide hud" replaces this entry.
void lmifDrawList(uint32_t* head);
void lmifDrawPrimitive(LmifPacket* packet);
