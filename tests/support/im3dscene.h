#pragma once
// A null-GPU camera inside its update whose view matrix is the identity, so
// that Im3D vertices are given in camera space; and vertex helpers.
#include <cstdint>
#include <vector>

#include "support/recordingd3d.h"
#include "tessel/camera/twcamera.h"
#include "tessel/im/twim3d.h"

struct Im3DScene {
    D3DScene  scene;
    TwCamera* camera = nullptr;
    // Width by height raster (a sub-raster at (ox, oy) of a larger one when an
    // offset is given); near 1, far 10, fog plane 5; type-1 fog table.
    bool start(uint32_t projection, int32_t width = 640, int32_t height = 480, int32_t ox = 0, int32_t oy = 0);
    // Ends the update and begins it again, as a new frame would.
    bool restart();
};

TwIm3DVertex im3DVertex(float x, float y, float z, uint32_t argb = 0xFFFFFFFFu, float u = 0, float v = 0);
