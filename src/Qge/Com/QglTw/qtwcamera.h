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
void       qtwCameraSetFov(QtwCamera* record, uint16_t angle);  // 0 changes nothing
uint16_t   qtwCameraGetFov(const QtwCamera* record);
// Engine rotation rows and position; the camera frame gets the Tessel matrix.
void       qtwCameraSetView(QtwCamera* record, const QMatrix* rotation, const QVec3* position);
QMatrix*   qtwCameraGetViewMatrix(QtwCamera* record);
TwMatrix*  qtwCameraGetWorldMatrix(QtwCamera* record);
int        qtwCameraProject(QtwCamera* record, const QVec3* cameraPoint, float* outXY);  // 1 inside near..far
void       qtwCameraSetRect(QtwCamera* record, const float* xywh);
void       qtwCameraSetViewport(QtwCamera* record, uint32_t flags, const float* xywh);  // flags bit 0: fractions
int        qtwCameraSetResolution(uint32_t width, uint32_t height);
void       qtwCameraSetViewOffset(QtwCamera* record, float x, float y);
QtwCamera* qtwCameraGetCurrent();
void*      qtwCameraGetOwner(QtwCamera* record);

// Markers are the open scene's points ("Player", "PlayerT", "SpotLight",
// "SpotLightT", "Globals"): the first with the name hash and index, or null.
struct QScenePoint;
QScenePoint* qtwcamFindMarker(uint32_t hash, uint32_t index);

// The camera slots, in the order the engine's callers index them (null: empty).
struct QglCameraInterface {
    int (*initialize)();
    int (*shutdown)();
    QtwCamera* (*create)(uint32_t flags, void* owner);
    int (*destroy)(QtwCamera* record);
    void* empty4;
    void* empty5;
    void (*setFov)(QtwCamera* record, uint16_t angle);
    uint16_t (*getFov)(const QtwCamera* record);
    void* empty8;
    void (*setView)(QtwCamera* record, const QMatrix* rotation, const QVec3* position);
    QMatrix* (*getViewMatrix)(QtwCamera* record);
    int (*project)(QtwCamera* record, const QVec3* cameraPoint, float* outXY);
    void (*setRect)(QtwCamera* record, const float* xywh);
    QtwCamera* (*getCurrent)();
    void* (*getOwner)(QtwCamera* record);
};
struct QglCameraInterface2 {
    void (*setViewport)(QtwCamera* record, uint32_t flags, const float* xywh);
    int (*setResolution)(uint32_t width, uint32_t height);
    void (*setViewOffset)(QtwCamera* record, float x, float y);
};
extern QglCameraInterface        gQglCameraInterface;
extern const QglCameraInterface2 gQglCameraInterface2;
