/*
 * Holds the sound tick rate, 30 until the setter replaces it.
 */
#include "com/qge/vsl/vslsoundleast.h"

uint32_t gQsndTickRate = 30;

void qsndSetTickRate(uint32_t rate) { gQsndTickRate = rate; }
