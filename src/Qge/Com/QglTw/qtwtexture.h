#pragma once
#include <cstdint>

// Textures; the texture module fills these in.
int qtwTextureSystemInitialize();
int qtwTextureSystemShutdown();

// The engine's texture plugin on the library's textures: 1, or 0 when refused.
int qtwMatRegisterPlugin();

// The mipmapping flag of parameter 14.
void     qtwTextureSetMipmapping(uint32_t on);
uint32_t qtwTextureGetMipmapping();
