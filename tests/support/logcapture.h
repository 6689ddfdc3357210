#pragma once
#include <string>

// Collects every vslLog line while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const std::string& text() const;
    bool has(const std::string& part) const { return text().find(part) != std::string::npos; }
    void clear();
};
