/*
 * Declares the camera callbacks and the 32-byte block each camera carries for the driver, which
 * the constructor zeroes and a colour clear fills.
 */
#pragma once
#include <cstdint>

struct TwCamera;

// The driver's part of every camera.
struct DrvCameraExtension {
    uint8_t clearColour[4];  // the last colour clear, red, green, blue, alpha
    uint8_t unused[28];
};
static_assert(sizeof(DrvCameraExtension) == 32);

DrvCameraExtension* drvCameraExt(TwCamera* camera);
TwCamera*           drvCameraCurrent();
int                 drvCameraUpdating();

void* drvCameraCtor(void* camera, int32_t offset, int32_t size);
void* drvCameraDtor(void* camera, int32_t offset, int32_t size);

// Returns 0, with no camera left current, when the frame buffer has no colour texture.
int32_t drvCameraBeginUpdate(void* out, void* camera, int32_t argument);
int32_t drvCameraEndUpdate(void* out, void* camera, int32_t argument);
int32_t drvCameraClear(void* camera, void* colour, int32_t flags);
int32_t drvHintRenderFront2Back(void* out, void* object, int32_t flag);
