#include "support/debugprint.h"

#include <cstdarg>
#include <cstdio>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qfile.h"
#include "tessel/core/twengine.h"

namespace {
std::string gText;
void (*gPrevious)(const char*, ...);

void capture(const char* format, ...)
{
    char    text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gText += text;
}
}  // namespace

DebugPrintCapture::DebugPrintCapture()
{
    gText.clear();
    gPrevious    = gQdebugPrint;
    gQdebugPrint = capture;
}
DebugPrintCapture::~DebugPrintCapture() { gQdebugPrint = gPrevious; }
const std::string& DebugPrintCapture::text() const { return gText; }
void               DebugPrintCapture::clear() { gText.clear(); }

void startEngineFiles()
{
    if (!TwEngineInstance)
        TwEngineInit(nullptr, 0);
    qfileInitialize();
}
