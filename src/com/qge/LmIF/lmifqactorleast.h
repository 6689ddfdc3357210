#pragma once
// Least forms of what the actors' engine half asks of the game, until the
// camera's view state and the rider records exist: weak, so their own
// definitions replace these.
#include <cstdint>

struct QActor;

uint8_t comdataGetViewPlayer();  // the player the camera follows
// The current player's rider and bike actors (null when there are none).
void    riderCurrentActors(QActor** rider, QActor** bike);
