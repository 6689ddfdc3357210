#pragma once
#include <cstdint>

#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/QgeMods/qmath.h"

// The engine debug print: an indented line to the debug output, cut to the
// 512-byte format buffer.
void DebugString(const char* format, ...);

int qtwDbgInitialize();
int qtwDbgShutdown();

// The debug slots, in the order the engine's callers index them (null: empty).
struct QglDebugInterface {
    int (*initialize)();
    int (*shutdown)();
    void* empty2;
    int32_t (*printAt)(int32_t x, int32_t y, const char* format, ...);
    void (*printFloat)(int32_t x, int32_t y, const char* label, float value);
    void (*printMatrix)(int32_t x, int32_t y, const char* label, const QMatrix* m);
    void (*printVec4)(int32_t x, int32_t y, const char* label, const float* v);
    void (*printVec3)(int32_t x, int32_t y, const char* label, const QVec3* v);
    void (*printAngles)(int32_t x, int32_t y, const char* label, const QAngle* a);
    void (*printAngle)(int32_t x, int32_t y, const char* label, QAngle a);
    void (*setFpsMode)(int32_t mode);
    QtwUpdateNode* (*addCallback)(QtwUpdateFunc fn, void* data);
    int (*removeCallback)(QtwUpdateNode* node);
    int (*addAxes)(const QMatrix* m, uint32_t flags, uint32_t drawFlags);
    void (*print)(const char* format, ...);  // gQdebugPrint
    void* empty15;
    void* empty16;
    void (*indent)(int32_t delta);
    void (*setIndent)(int32_t level);
};
extern QglDebugInterface gQglDebugInterface;
extern void (*&gQdebugPrint)(const char* format, ...);

// The debug shape hooks, in slot order.
struct QglDebugShapeHooks {
    int (*addLine)(const QVec3* start, const QVec3* end, uint32_t colour, uint32_t flags);
    int (*addTriangle)(const QVec3* a, const QVec3* b, const QVec3* c, uint32_t colour, uint32_t flags);
    void* empty2;
    void* empty3;
    int (*addSphere)(const QVec3* centre, float radius, uint32_t colour, uint32_t flags);
    int (*addBox)(const float* corners, const QMatrix* m, uint32_t colour, uint32_t flags);
};
extern const QglDebugShapeHooks gQglDebugShapeHooks;
