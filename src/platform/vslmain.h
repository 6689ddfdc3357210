#pragma once
#include <cstdint>

int  vslMain(int argc, char** argv);
int  vslGpuNull();
void vslVideoSize(int32_t* width, int32_t* height, int32_t vanillaWidth, int32_t vanillaHeight);
