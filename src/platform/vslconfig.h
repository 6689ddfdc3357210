#pragma once
#include <cstdint>

const char* vslConfigString(const char* key);   // null when unset or empty
int32_t     vslConfigInt(const char* key, int32_t def);
int32_t     vslConfigOption(const char* key, int32_t def, int32_t vanillaDef);
const char* vslConfigPath();                     // null when no path could be formed
int         vslConfigAppend(const char* section, const char* key, const char* value);
void        vslConfigLoadText(const char* text, const char* path);
// Changes whenever the table is loaded again, so that settings kept by a module can follow.
uint32_t    vslConfigGeneration();

// Test seam: forget the table and the path, so the next lookup loads again.
void vslConfigReset();
