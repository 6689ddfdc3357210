/*
 * Chooses, from shader code embedded in the program, a form that a GPU device accepts and creates
 * the SDL shader from it. Everything rests on one table: drvShaderChoose walks one shader's forms
 * in order of preference, and drvShaderCreate hands the pick to SDL. drvShaderFormats runs the
 * same choice one format at a time, so what a device is offered agrees with what creation can
 * later find.
 */
#include "driver/drvshader.h"

#include <SDL3/SDL.h>

#include <cstdint>
#include <initializer_list>

#include "driver/drvfpu.h"
#include "platform/vsllog.h"

namespace {
#include "driver/shaders/drvinterface.frag.msl.h"
#include "driver/shaders/drvinterface.frag.spv.h"
#include "driver/shaders/drvnormal.frag.msl.h"
#include "driver/shaders/drvnormal.frag.spv.h"
#include "driver/shaders/drvvertex.vert.msl.h"
#include "driver/shaders/drvvertex.vert.spv.h"

// No DXIL compiler is available to this build, so that form is never carried
// and a device offering it is served its next choice.
struct ShaderForms {
    const uint32_t* spirv;
    size_t          spirvBytes;
    const char*     msl;
    size_t          mslBytes;  // without the terminating zero
    const char*     entry;
    bool            vertex;
};
// Indexed by DrvShaderKind, so the rows must stand in the order of that enum: vertex, normal,
// interface.
const ShaderForms kShaders[] = {
    {kDrvVertexSpirv, sizeof kDrvVertexSpirv, kDrvVertexMsl, sizeof kDrvVertexMsl - 1, "vsMain", true},
    {kDrvNormalSpirv, sizeof kDrvNormalSpirv, kDrvNormalMsl, sizeof kDrvNormalMsl - 1, "psMain", false},
    {kDrvInterfaceSpirv, sizeof kDrvInterfaceSpirv, kDrvInterfaceMsl, sizeof kDrvInterfaceMsl - 1, "psMain", false},
};
}  // namespace

int32_t drvShaderChoose(uint32_t formats, DrvShaderKind kind, DrvShaderCode* code)
{
    const ShaderForms& forms = kShaders[kind];
    const DrvShaderCode order[] = {
        {SDL_GPU_SHADERFORMAT_DXIL, nullptr, 0},
        {SDL_GPU_SHADERFORMAT_SPIRV, reinterpret_cast<const uint8_t*>(forms.spirv), forms.spirvBytes},
        {SDL_GPU_SHADERFORMAT_MSL, reinterpret_cast<const uint8_t*>(forms.msl), forms.mslBytes},
    };
    for (const DrvShaderCode& form : order) {
        // The code test passes over the DXIL row even when the device takes DXIL: with DXIL and
        // SPIR-V both accepted, SPIR-V is returned. When nothing matches, *code is left untouched.
        if ((formats & form.format) && form.code) {
            *code = form;
            return 1;
        }
    }
    return 0;
}

uint32_t drvShaderFormats()
{
    uint32_t carried = 0;
    for (uint32_t format : {SDL_GPU_SHADERFORMAT_DXIL, SDL_GPU_SHADERFORMAT_DXBC, SDL_GPU_SHADERFORMAT_SPIRV,
                            SDL_GPU_SHADERFORMAT_MSL}) {
        // A format counts only when all three shaders have it, as one device must be able to
        // create each of them. DXBC has no row in the choice, so it drops out here.
        bool every = true;
        DrvShaderCode code;
        for (int32_t kind = kDrvShaderVertex; kind <= kDrvShaderInterface; kind++)
            every = every && drvShaderChoose(format, DrvShaderKind(kind), &code);
        if (every)
            carried |= format;
    }
    return carried;
}

SDL_GPUShader* drvShaderCreate(SDL_GPUDevice* device, DrvShaderKind kind)
{
    const SDL_GPUShaderFormat formats = SDL_GetGPUShaderFormats(device);
    DrvShaderCode             code    = {};
    if (!drvShaderChoose(formats, kind, &code)) {
        vslLog("driver: no shader format for this GPU driver (formats %#x)\n", unsigned(formats));
        return nullptr;
    }
    const ShaderForms&      forms = kShaders[kind];
    SDL_GPUShaderCreateInfo info  = {};
    info.code_size                = code.bytes;
    info.code                     = code.code;
    info.entrypoint               = forms.entry;
    info.format                   = code.format;
    info.stage                    = forms.vertex ? SDL_GPU_SHADERSTAGE_VERTEX : SDL_GPU_SHADERSTAGE_FRAGMENT;
    // These counts must match the resources the shader code declares: a sampler for the fragment
    // stage only, and one uniform buffer at either stage.
    info.num_samplers             = forms.vertex ? 0 : 1;
    info.num_uniform_buffers      = 1;
    SDL_GPUShader* shader;
    {
        // The inner scope ends the bracket straight after the SDL call, before anything is logged.
        DrvFpuBracket fpu;
        shader = SDL_CreateGPUShader(device, &info);
    }
    if (!shader)
        vslLog("driver: SDL_CreateGPUShader failed: %s\n", SDL_GetError());
    return shader;
}
