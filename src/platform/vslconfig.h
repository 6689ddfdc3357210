#pragma once
#include <cstddef>
#include <cstdint>

const char* vslConfigString(const char* key);   // null when unset or empty
int32_t     vslConfigInt(const char* key, int32_t def);
int32_t     vslConfigOption(const char* key, int32_t def, int32_t vanillaDef);
// As above, for a value its use can only take from lo to hi and whose reader
// names no fallback (the window size): one outside gives the default, said
// once in the log for each loading of the table.
int32_t     vslConfigOptionIn(const char* key, int32_t def, int32_t vanillaDef, int32_t lo, int32_t hi);
const char* vslConfigPath();                     // null when no path could be formed
int         vslConfigAppend(const char* section, const char* key, const char* value);
void        vslConfigLoadText(const char* text, const char* path);
void        vslConfigLoadBytes(const char* text, size_t size, const char* path);  // a NUL byte may be in it
// Changes whenever the table is loaded again, so that settings kept by a module can follow.
uint32_t    vslConfigGeneration();

// Test seam: forget the table and the path, so the next lookup loads again.
void vslConfigReset();
