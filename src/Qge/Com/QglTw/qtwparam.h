#pragma once
#include <cstdint>

#include "Qge/QgeMods/qmath.h"
#include "tessel/maths/twmatrix.h"
#include "tessel/raster/twraster.h"

// The graphics library's numbered parameters, engine space and render-state word.
extern float    gQtwWorldScale;       // engine units per Tessel unit
extern float    gQtwWorldScaleRecip;  // 1 / scale
extern float    gQtwBounds[8];        // engine-space minimum and maximum corners, four floats each
extern uint32_t gQtwClearOn;
extern TwRGBA   gQtwClearColor;
extern uint32_t gQtwParamFlags;  // bit 0 textures filtered and clamped, bit 1 models mirrored, bit 2 stored only

int qtwSetParameter(int32_t id, void* a, void* b);
int qtwGetParameter(int32_t id, void* out, void* in);

// Tessel point or direction to engine space and back.
QVec3 qtwToEngine(const TwV3d& r);
TwV3d qtwFromEngine(const QVec3& e);
void  qtwConvertMatrix(QMatrix* out, const TwMatrix* in);

// The render-state word: z off (bit 0), blending (1), point filter (2), vertex
// alpha off (3), clamp (5), source and destination blend (8-11, 12-15).
constexpr uint32_t kQtwRenderReset = 0x6502;
extern uint32_t  gQtwRenderFlags;
extern TwRaster* gQtwRenderExtra;

struct QtwStateEntry {
    uint32_t  word;
    TwRaster* raster;
};
extern QtwStateEntry gQtwStateStack[4];
extern int32_t       gQtwStateDepth;

void qtwResetRenderState();
int  qtwSetRenderState(uint32_t word, TwRaster* raster);
int  qtwPushRenderState();
int  qtwPopRenderState();
void qtwParametersClear();  // application start-up: parameters, word and stack cleared

// The slots through which the engine modules and the interface layer reach the library.
struct QtwUpdateNode;
typedef int32_t (*QtwUpdateFunc)(void* data);
struct QglSystemSlots {
    struct {
        int (*initialize)();
        int (*shutdown)();
        void (*fail)(const char* why, const char* file, int32_t line, const char* function);
    } startup;
    struct {
        QtwUpdateNode* (*registerFunction)(int32_t list, QtwUpdateFunc callback, void* data, int32_t append);
        int (*unregisterFunction)(QtwUpdateNode* node);
        void (*runList)(int32_t list);
        int (*getParameter)(int32_t id, void* out, void* in);
        void* quads;  // qtwprimDrawQuads
    } update;
};
struct QglRenderStateHooks {
    uint32_t (*timeGetTime)();
    int (*setParameter)(int32_t id, void* a, void* b);
    void (*resetRenderState)();
    int (*setRenderState)(uint32_t word, TwRaster* raster);
    int (*pushRenderState)();
    int (*popRenderState)();
};
extern QglSystemSlots      gQglSystemSlots;
extern QglRenderStateHooks gQglRenderStateHooks;
