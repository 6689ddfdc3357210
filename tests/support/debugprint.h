#pragma once
#include <string>

// Collects the engine debug print while it lives.
class DebugPrintCapture {
public:
    DebugPrintCapture();
    ~DebugPrintCapture();
    const std::string& text() const;
    // The same lines each after the indent it would be printed at, a space a level.
    const std::string& indented() const;
    bool has(const std::string& part) const { return text().find(part) != std::string::npos; }
    void clear();
};

// The engine's device file system started as the engine starts it, over the
// graphics library's file table (started here when it is not yet).
void startEngineFiles();
