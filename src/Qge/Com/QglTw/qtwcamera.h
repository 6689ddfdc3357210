#pragma once
#include <cstdint>

#include "Qge/QgeMods/qmath.h"
#include "tessel/camera/twcamera.h"

// Engine camera records over sub-rasters of the one frame raster.
struct QtwCamera {
    uint8_t   kind;   // 1
    uint32_t  flags;  // bit 0 clip rectangle, bit 1 fog on, bit 2 owns sub-rasters of the frame raster
    TwCamera* camera;
    void*     owner;
    TwMatrix  frameMatrix;
    QMatrix   view;
    float     clip[4];
    int32_t   width, height;
    float     nearClip, farClip;
    float     rasterOffset[2];
    uint16_t  fov;
    uint32_t  fogColour;
    float     fogMargin;
};

extern TwRaster* gQtwRaster;   // the frame raster
extern TwRaster* gQtwZRaster;

int        qtwCameraInitialize();
int        qtwCameraShutdown();
QtwCamera* qtwCameraCreate(uint32_t flags, void* owner);
int        qtwCameraDestroy(QtwCamera* record);
QtwCamera* qtwCameraFirst();
QtwCamera* qtwCameraNext(QtwCamera* record);
TwCamera*  qtwCameraGetTw(QtwCamera* record);
int        qtwCameraBegin(QtwCamera* record);
int        qtwCameraEnd();
void       qtwCameraSetClip(QtwCamera* record, float nearClip, float farClip);
void       qtwCameraSetFog(QtwCamera* record, uint32_t on);
void       qtwCameraSetFogColor(QtwCamera* record, uint32_t colour);
void       qtwCameraSetFogMargin(QtwCamera* record, float margin);
void       qtwCameraClearState();  // application start-up: no rasters, no current camera
