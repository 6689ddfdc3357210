/*
 * Provides the engine's indented debug print, starts and stops the debug module, and fills the
 * slot tables through which callers reach the overlay's functions. gQdebugPrint is a reference to
 * the table's print slot, so a new function put in that slot also takes the calls made through
 * gQdebugPrint.
 */
#include "Qge/Com/QglTw/qtwdbg.h"

#include <cstdarg>
#include <cstring>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwdebug.h"
#include "Qge/QgeMods/qdebug.h"
#include "Qge/qgeassert.h"
#include "platform/vslcrtfmt.h"

namespace {
uint32_t gInitialised;
char     gFormatBuffer[512];  // the indent and the line, cut to fit
}  // namespace

QglDebugInterface gQglDebugInterface = {
    qtwDbgInitialize,    qtwDbgShutdown,       nullptr,          QDebugPrintBlya,   qtwDbgPrintFloat,
    qtwDbgPrintMatrix,   qtwDbgPrintVec4,      qtwDbgPrintVec3,  qtwDbgPrintAngles, qtwDbgPrintAngle,
    qtwDbgSetFpsMode,    qtwDbgAddCallback,    qtwDbgRemoveCallback, qtwDbgAddAxes, DebugString,
    nullptr,             nullptr,              qdebugIndent,     qdebugSetIndent,
};
void (*&gQdebugPrint)(const char* format, ...) = gQglDebugInterface.print;

const QglDebugShapeHooks gQglDebugShapeHooks = {
    qtwDbgAddLine, qtwDbgAddTriangle, nullptr, nullptr, qtwDbgAddSphere, qtwDbgAddBox,
};

void DebugString(const char* format, ...)
{
    int32_t indent = gQdebugIndentLevel;
    std::memset(gFormatBuffer, ' ', size_t(indent));
    va_list args;
    va_start(args, format);
    // The indent uses up part of the buffer: at level 4 the text starts at byte 4 and has 508
    // bytes left, terminator included.
    crtVsnprintf(gFormatBuffer + indent, sizeof gFormatBuffer - size_t(indent), format, args);
    va_end(args);
    qtwDebugOutput(gFormatBuffer);
}

// The on-screen overlay comes with the debug drawing module.
int qtwDbgInitialize()
{
    QGE_ASSERT(!gInitialised, "Already initialized");
    gInitialised = 1;
    qdebugSetIndent(0);
    return qtwDbgOverlayStart();
}

int qtwDbgShutdown()
{
    qtwDbgOverlayStop();
    // Lets qtwDbgInitialize pass its assert again.
    gInitialised = 0;
    return 1;
}
