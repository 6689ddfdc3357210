#pragma once
// What the actors' engine half asks of the game: the camera's player and the
// current player's actors from the rider records.
#include <cstdint>

struct QActor;

uint8_t comdataGetViewPlayer();  // the player the camera follows
// The current player's rider and bike actors (null when there are none).
void    riderCurrentActors(QActor** rider, QActor** bike);
