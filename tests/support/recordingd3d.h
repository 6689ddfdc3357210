#pragma once
// A recording stand-in for the five Direct3D 7 device calls, and a null-GPU
// Tessel inside a camera update to drive the render-state layer and Im2D.
#include <cstdint>
#include <string>
#include <vector>

#include "tessel/im/twim2d.h"

struct TwCamera;
struct TwRaster;

struct D3DCall {
    char                      kind;  // 'r' render state, 's' stage state, 't' texture, 'd' draw, 'i' indexed
    uint32_t                  a, b;  // state and value; draws: type and vertex count
    TwRaster*                 texture;
    std::vector<TwIm2DVertex> vertices;
    std::vector<uint16_t>     indices;
    // The z of each drawn vertex in order (through the indices when there are some).
    std::vector<float> drawnZ() const;
};

struct D3DRecorder {
    std::vector<D3DCall> calls;
    void                 install();  // the device calls come here until uninstall
    static void          uninstall();
    std::vector<D3DCall> draws() const;
    int                  count(char kind, uint32_t state) const;
    void                 clear() { calls.clear(); }
};

// Null-GPU Tessel with a camera inside its update; false when it could not start.
struct D3DScene {
    TwCamera* camera = nullptr;
    TwRaster* frame  = nullptr;
    TwRaster* z      = nullptr;
    bool (*attach)() = nullptr;  // further plugins, registered before the engine opens
    bool      start();
};

TwIm2DVertex im2DVertex(float x, float y, float z, uint32_t diffuse = 0x80FFFFFF);
