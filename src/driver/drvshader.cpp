#include "driver/drvshader.h"

#include <SDL3/SDL.h>

#include <cstdint>

#include "driver/drvfpu.h"
#include "platform/vsllog.h"

namespace {
#include "driver/shaders/drvinterface.frag.spv.h"
#include "driver/shaders/drvnormal.frag.spv.h"
#include "driver/shaders/drvvertex.vert.spv.h"

struct ShaderCode {
    const uint32_t* spirv;
    size_t          bytes;
    const char*     entry;
    bool            vertex;
};
const ShaderCode kShaders[] = {
    {kDrvVertexSpirv, sizeof kDrvVertexSpirv, "vsMain", true},
    {kDrvNormalSpirv, sizeof kDrvNormalSpirv, "psMain", false},
    {kDrvInterfaceSpirv, sizeof kDrvInterfaceSpirv, "psMain", false},
};
}  // namespace

SDL_GPUShader* drvShaderCreate(SDL_GPUDevice* device, DrvShaderKind kind)
{
    // Only the SPIR-V form is carried: the other forms need tools this build lacks.
    const SDL_GPUShaderFormat formats = SDL_GetGPUShaderFormats(device);
    if (!(formats & SDL_GPU_SHADERFORMAT_SPIRV)) {
        vslLog("driver: no shader format for this GPU driver (formats %#x)\n", unsigned(formats));
        return nullptr;
    }
    const ShaderCode&     code = kShaders[kind];
    SDL_GPUShaderCreateInfo info = {};
    info.code_size           = code.bytes;
    info.code                = reinterpret_cast<const Uint8*>(code.spirv);
    info.entrypoint          = code.entry;
    info.format              = SDL_GPU_SHADERFORMAT_SPIRV;
    info.stage               = code.vertex ? SDL_GPU_SHADERSTAGE_VERTEX : SDL_GPU_SHADERSTAGE_FRAGMENT;
    info.num_samplers        = code.vertex ? 0 : 1;
    info.num_uniform_buffers = 1;
    const DrvFpuState fpu    = drvFpuSave();
    SDL_GPUShader*    shader = SDL_CreateGPUShader(device, &info);
    drvFpuRestore(fpu);
    if (!shader)
        vslLog("driver: SDL_CreateGPUShader failed: %s\n", SDL_GetError());
    return shader;
}
