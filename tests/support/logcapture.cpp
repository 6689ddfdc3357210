/*
 * Routes log text into one global string while a capture lives; the string and the sink are
 * shared, so two captures must not overlap in time.
 */
#include "support/logcapture.h"

#include <mutex>

#include "platform/vsllog.h"

namespace {
std::string gText;
std::mutex  gLock;
void        sink(const char* text)
{
    std::lock_guard<std::mutex> hold(gLock);
    gText += text;
}
}  // namespace

LogCapture::LogCapture()
{
    gText.clear();
    vslLogSetSink(sink);
}
LogCapture::~LogCapture() { vslLogSetSink(nullptr); }
const std::string& LogCapture::text() const { return gText; }
void LogCapture::clear()
{
    std::lock_guard<std::mutex> hold(gLock);
    gText.clear();
}
