#pragma once
#include <string>

// Collects the engine debug print while it lives.
class DebugPrintCapture {
public:
    DebugPrintCapture();
    ~DebugPrintCapture();
    const std::string& text() const;
    bool has(const std::string& part) const { return text().find(part) != std::string::npos; }
    void clear();
};

// The engine's device file system started as the engine starts it, over the
// graphics library's file table (started here when it is not yet).
void startEngineFiles();
