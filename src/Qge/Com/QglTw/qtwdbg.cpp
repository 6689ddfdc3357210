#include "Qge/Com/QglTw/qtwdbg.h"

#include <cstdarg>
#include <cstring>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwdebug.h"
#include "Qge/QgeMods/qdebug.h"
#include "Qge/qgeassert.h"
#include "platform/vslcrtfmt.h"

void (*gQdebugPrint)(const char* format, ...) = DebugString;

namespace {
uint32_t gInitialised;
char     gFormatBuffer[1024];
}  // namespace

void DebugString(const char* format, ...)
{
    int32_t indent = gQdebugIndentLevel;
    std::memset(gFormatBuffer, ' ', size_t(indent));
    va_list args;
    va_start(args, format);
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
    gInitialised = 0;
    return 1;
}
