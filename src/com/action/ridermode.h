#pragma once
// The rider logic: each player's pad input into the rider record, and the
// mode machine that turns it into what the rider does.
#include <cstdint>

struct RiderRec;

// A stick value as the records and the replays keep it: trunc(v x 127).
int8_t riderQuantise(float v);

void riderReadPads();
