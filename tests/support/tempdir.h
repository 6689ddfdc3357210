#pragma once
#include <string>

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file (creating folders on the way) and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const;
    std::string mkdir(const std::string& name) const;

private:
    std::string path_;
};

std::string readFile(const std::string& path);

// The source tree the tests were built from (data tables, scripts, recorded rides).
const std::string& sourceDir();

// Sets or clears an environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(const char* name, const char* value);
    ~EnvVar();

private:
    std::string name_, old_;
    bool        had_;
};

// Restores the working folder at the end.
class CwdGuard {
public:
    CwdGuard();
    ~CwdGuard();

private:
    std::string old_;
};
