#pragma once
// The chase camera: one record per player, of which only the followed
// player's moves each tick. A view decides the wanted eye, target and field
// of view; a damped spring and two lags carry the real ones toward them, kept
// out of walls and off the rider; the result drives the application camera
// and the sound listener.
#include <cstddef>
#include <cstdint>

#include "Qge/QgeMods/qmath.h"

struct RiderRec;

enum CameraViewType : uint8_t {
    kCameraChase  = 0,
    kCameraReplay = 1,
    kCameraHold   = 2,
    kCameraOrbit  = 3,
    kCameraSpot   = 4,
    kCameraUnset  = 255,
};

constexpr int kCameraViews       = 11;  // replay views 0-10
constexpr int kCameraChaseModes  = 4;   // 3 is the rider's eye
constexpr uint8_t kCameraEyeMode = 3;

enum : uint8_t {
    kCameraNoMinDistance = 1u << 0,
    kCameraNoWallPush    = 1u << 1,
    kCameraAutoAdvance   = 1u << 2,
    kCameraChangeDue     = 1u << 3,
    kCameraFadeA         = 1u << 4,
    kCameraFadeB         = 1u << 5,
    kCameraFadeMask      = 0xF0,
};

struct CameraRec {
    uint8_t  viewType;
    uint8_t  viewStep;
    uint8_t  viewMode;
    uint8_t  viewIndex;
    uint32_t ticks;
    int16_t  orbitAngle;  // QAngle
    uint8_t  cut;         // 1: the next update jumps to the wanted values
    uint8_t  flags;
    uint16_t occlusion;   // consecutive ticks the rider was hidden
    uint16_t spare;
    QVec3    eye;
    QVec3    wantedEye;
    QVec3    eyeGoal;  // the wanted eye after lag
    QVec3    target;
    QVec3    wantedTarget;
    QVec3    eyeVelocity;
    float    fov;  // degrees
    float    wantedFov;
    QMatrix  orientation;  // rows forward, up, side
};
static_assert(offsetof(CameraRec, ticks) == 4 && offsetof(CameraRec, orbitAngle) == 8);
static_assert(offsetof(CameraRec, cut) == 10 && offsetof(CameraRec, flags) == 11);
static_assert(offsetof(CameraRec, occlusion) == 12 && offsetof(CameraRec, eye) == 16);
static_assert(offsetof(CameraRec, target) == 52 && offsetof(CameraRec, eyeVelocity) == 76);
static_assert(offsetof(CameraRec, fov) == 88 && offsetof(CameraRec, orientation) == 96);
static_assert(sizeof(CameraRec) == 160);

extern CameraRec gCameras[2];
extern uint8_t   gCameraPlayer;  // the player whose camera is shown

// One tuning row: spring, damping, eye lag, target lag, field-of-view easing,
// field of view in degrees.
struct CameraTuning {
    float spring, damping, eyeLag, targetLag, fovEasing, fov;
};
static_assert(sizeof(CameraTuning) == 24);

void    cameraInit();
void    cameraUpdate();
void    cameraApply(float fovDegrees, const QVec3* eye, const QVec3* target);
void    cameraSelectPlayer(int32_t player);  // fatal above 1
int32_t cameraDrawLetterbox();               // 0
void    cameraNop();
void    airTarget(CameraRec* camera, const RiderRec* rider);  // into the wanted eye

// The view state of each camera.
uint8_t comdataGetViewType(int32_t cam);
uint8_t comdataGetViewMode(int32_t cam);
uint8_t comdataGetView(int32_t cam);
uint8_t comdataGetViewPlayer();
void    comdataSetViewMode(int32_t cam, uint8_t mode);
void    comdataResetView(int32_t cam, uint8_t type);
void    comdataSetView(int32_t cam, uint8_t view);

// The wanted eye of a fixed-spot replay view.
void cameraPlaceSpot(CameraRec* camera, const RiderRec* rider, uint8_t view);

void cameraShowActors(RiderRec* rider, int32_t shown);

// The grid cell centre of a coordinate, 400 wide, truncating toward zero.
float cameraSnap(float v);
