#pragma once
// The sound banks of the synthetic game folder (bin\audio): every bank the
// sound front loads, each with the voices its events play, made of short
// tones and loops; the music bank's ten tracks and the speech bank are ADPCM
// phrases.
#include <string>
#include <utility>
#include <vector>

// {file name, bank image}, in no particular order.
std::vector<std::pair<std::string, std::string>> gameSoundBanks();
