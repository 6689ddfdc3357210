/*
 * Swaps the engine's debug print hook for one that gathers the text, once plain and once indented,
 * and puts the old hook back at the end. The texts and the saved hook are single globals, so only
 * one capture may live at a time.
 */
#include "support/debugprint.h"

#include <cstdarg>
#include <cstdio>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qdebug.h"
#include "Qge/QgeMods/qfile.h"
#include "tessel/core/twengine.h"

namespace {
std::string gText, gIndented;
void (*gPrevious)(const char*, ...);

void capture(const char* format, ...)
{
    // A single print longer than 1023 characters is cut.
    char    text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gText += text;
    gIndented += std::string(size_t(gQdebugIndentLevel), ' ') + text;
}
}  // namespace

DebugPrintCapture::DebugPrintCapture()
{
    gText.clear();
    gIndented.clear();
    gPrevious    = gQdebugPrint;
    gQdebugPrint = capture;
}
DebugPrintCapture::~DebugPrintCapture() { gQdebugPrint = gPrevious; }
const std::string& DebugPrintCapture::text() const { return gText; }
const std::string& DebugPrintCapture::indented() const { return gIndented; }
void               DebugPrintCapture::clear()
{
    gText.clear();
    gIndented.clear();
}

void startEngineFiles()
{
    if (!TwEngineInstance)
        TwEngineInit(nullptr, 0);
    qfileInitialize();
}
