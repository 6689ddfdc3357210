#pragma once
#include <cstdint>

#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/QgeMods/qmath.h"

// The on-screen debug overlay, drawn in update list 4: queued text, the FPS
// line, debug callbacks and queued shapes.
int qtwDbgOverlayStart();  // from the debug start
int qtwDbgOverlayStop();

// The character set that prints the text: print(text, x, y) into the current
// camera. Without one the text part of the overlay is off.
typedef int32_t (*QtwDbgCharsetPrint)(const char* text, int32_t x, int32_t y);
void qtwDbgSetCharset(QtwDbgCharsetPrint print, int32_t charWidth, int32_t charHeight);
struct TwRaster;
TwRaster* qtwDbgCharset();  // the one made at start-up with the debug colours

// y < 0: relative line (-1 the next one). Returns the length, 0 when the queue is full.
int32_t QDebugPrintBlya(int32_t x, int32_t y, const char* format, ...) __attribute__((format(printf, 3, 4)));
void    qtwDbgPrintDirect(const char* text, int32_t x, int32_t y);
void    qtwDbgPrintFloat(int32_t x, int32_t y, const char* label, float value);
void    qtwDbgPrintVec3(int32_t x, int32_t y, const char* label, const QVec3* v);
void    qtwDbgPrintVec4(int32_t x, int32_t y, const char* label, const float* v);
void    qtwDbgPrintAngle(int32_t x, int32_t y, const char* label, QAngle a);
void    qtwDbgPrintAngles(int32_t x, int32_t y, const char* label, const QAngle* a);
void    qtwDbgPrintMatrix(int32_t x, int32_t y, const char* label, const QMatrix* m);
void    qtwDbgSetFpsMode(int32_t mode);  // shows the FPS line at the next draw; mode 1 also runs the callbacks

QtwUpdateNode* qtwDbgAddCallback(QtwUpdateFunc fn, void* data);
int            qtwDbgRemoveCallback(QtwUpdateNode* node);

// Shapes for the next draw; draw flags bit 0 z off, bit 1 blended.
int qtwDbgAddLine(const QVec3* start, const QVec3* end, uint32_t colour, uint32_t flags);
int qtwDbgAddTriangle(const QVec3* a, const QVec3* b, const QVec3* c, uint32_t colour, uint32_t flags);
int qtwDbgAddSphere(const QVec3* centre, float radius, uint32_t colour, uint32_t flags);
int qtwDbgAddBox(const float* corners, const QMatrix* m, uint32_t colour, uint32_t flags);  // min, max: four floats each
int qtwDbgAddAxes(const QMatrix* m, uint32_t flags, uint32_t drawFlags);  // flags bit 0: the camera's axes

int32_t DebugUpdateFunction(void* data);
