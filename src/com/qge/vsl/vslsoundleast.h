#pragma once
// Least form of the game's sound front: the sound tick rate that the
// sequencer, the 3-D sources and the stream fades read.
#include <cstdint>

extern uint32_t gQsndTickRate;  // ticks per second; the sound open sets 30

void qsndSetTickRate(uint32_t rate);
