#pragma once
// The core modules, attached as engine plugins by TwEngineInit in this order,
// which is also their order of opening at TwEngineStart. Each module defines
// its attach: TwEngineRegisterPlugin(size of its globals, its id, open, close),
// returning the offset or -1.
#include <cstdint>

int32_t _twErrorPluginAttach();      // 0x40F errors
int32_t _twVectorPluginAttach();     // 0x401 vectors
int32_t _twColourPluginAttach();     // 0x40D colours
int32_t _twMatrixPluginAttach();     // 0x402 matrices
int32_t _twFramePluginAttach();      // 0x403 frames
int32_t _twStreamPluginAttach();     // 0x404 streams
int32_t _twCameraPluginAttach();     // 0x405 cameras
int32_t _twImagePluginAttach();      // 0x406 images
int32_t _twRasterPluginAttach();     // 0x407 rasters
int32_t _twTexturePluginAttach();    // 0x408 textures
int32_t _twPipelinePluginAttach();   // 0x409 render pipeline
int32_t twCoreExtPluginAttach();     // 0x40E device core extension, no globals
int32_t _twIm3DPluginAttach();       // 0x40A immediate mode 3D
int32_t _twResourcesPluginAttach();  // 0x40B resources arena

// Applied by TwEngineStart from the device's gamma (images module).
int32_t TwImageSetGamma(float gamma);
