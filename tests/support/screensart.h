#pragma once
// The options, extras and save-slot screens as the synthetic game folder
// holds them: their screen files with the elements the screens use, the art
// groups and backdrops.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Entries {id, data} of the interface-art library.
std::vector<std::pair<uint32_t, std::string>> screensArtEntries();
