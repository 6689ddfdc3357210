#pragma once
// The application object: the application mode, start-up, the per-tick frame
// with its legal pictures, the level load and teardown, the interface art for
// the menus and the level's lights.
#include <cstdint>

#include "Qge/QgeMods/qmath.h"

struct QObj;
struct QTagFace;
struct QtwMaterial;

enum : uint8_t { kQsystemStarting = 0, kQsystemMenu = 1, kQsystemAction = 2 };

extern uint8_t      gQsystemMode;  // a request and the state at once
extern int32_t      gLmFirstFrame;  // 1 until the legal pictures were shown, then -1
extern void*        gLmPrevMark;    // the static heap below the level
extern void*        gLmArt;         // the interface art while the menus run
extern uint16_t     gLmLoadFlag;    // the loading bar's progress
extern QObj*        gLmMainLight;
extern QObj*        gLmSpotLights[3];
extern int32_t      gLmSunTick;

constexpr int kLmLevels    = 14;
constexpr int kLmKeyMapSets = 5;
extern const char* const kLevelSceneNames[kLmLevels];
extern const uint16_t    kLevelFrames[kLmLevels];  // the last two are this build's own
extern const uint8_t     kLmKeyMaps[kLmKeyMapSets][32];
constexpr int32_t kLmBarLeft = 104, kLmBarRight = 536;

void qsystemSetActionMode();
void qsystemSetMenuMode();
void qsystemToListener(const QVec3* in, QVec3* out);

int32_t lmappLoadInterfaceArt();
void    lmappFreeInterfaceArt();
void    lmappDrawSprite(QtwMaterial* texture);
int32_t lmappDrawLoading(void* texture);  // on update list 6
int32_t lmappBarRight(uint32_t progress, int32_t level);  // the bar's right edge in 640 x 480
void    lmappShowLoading();
void    lmappLinkFaces(QTagFace* faces, uint32_t count);
void    lmappResetPropColors();     // the open scene's props
void    lmappAttachLightObjects();
void    lmappUpdateSun();
void    lmappSunColour(const uint8_t* hit, uint8_t* rgba);  // value / 2 + 32
const uint8_t* lmappKeyMap(uint32_t set);  // set 0 for one past the table (logged)
void    moviePlay(const void* entry);
int     lmappShutdown();

// The engine shims the game still calls.
void    qsystemEndFrame();
void    qconsoleLog(const char* text);
void    qglEnableHorizon();
void    qglDisableHorizon();
void    qfxDestroyAll();
int32_t qfxRegisterFuncTable(const void* table);
int32_t lmappReturnZeroA();
int32_t lmappReturnZeroB();

// Bounds the repeated menu update of a tick while a screen's art loads.
constexpr int kLmMenuLoadTries = 16;
