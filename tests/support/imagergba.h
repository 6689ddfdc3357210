#pragma once
// An image's pixels as R, G, B, A bytes, palettised images through their palette.
#include <cstdint>
#include <string>
#include <vector>

struct TwImage;

std::vector<uint8_t> imageRgba(const TwImage* image);

// R, G, B, A bytes of a file as ImageMagick reads it; empty when it cannot.
std::vector<uint8_t> magickRgba(const std::string& file);
bool                 haveMagick();
// Runs /usr/bin/convert with the arguments; true on success.
bool                 magick(const std::string& args);
