#pragma once
#include <cstddef>
#include <cstdint>

struct SDL_GPUDevice;
struct SDL_GPUShader;

enum DrvShaderKind : int32_t { kDrvShaderVertex = 0, kDrvShaderNormal = 1, kDrvShaderInterface = 2 };

// Vertex uniforms: {2 / target width, -2 / target height, 0, 0}.
struct VSUniforms {
    float screen[4];
};

// Fragment uniforms, pushed per draw as they stand.
struct PSUniforms {
    int32_t ops[4];       // colour op, alpha op, texture bound, alpha compare 1..8
    float   params[4];    // alpha reference / 255, fog on, specular on, interface mode
    float   fogColor[4];  // rgb, brightness factor (blur)
    float   uvBox[4];     // u min, v min, u max, v max
};
static_assert(sizeof(PSUniforms) == 64);

// One carried form of a shader.
struct DrvShaderCode {
    uint32_t       format;  // one SDL_GPUShaderFormat bit
    const uint8_t* code;
    size_t         bytes;
};

// The form to hand a device that accepts the given format bits: DXIL first,
// then SPIR-V, then Metal source. 0 when none of the carried forms is accepted.
int32_t drvShaderChoose(uint32_t formats, DrvShaderKind kind, DrvShaderCode* code);
// The SDL_GPUShaderFormat bits of the forms this build carries for every
// shader: all a device may be offered.
uint32_t drvShaderFormats();

// Creates one of the three shaders in a format the device accepts; null after
// logging when it has none or creation failed.
SDL_GPUShader* drvShaderCreate(SDL_GPUDevice* device, DrvShaderKind kind);
