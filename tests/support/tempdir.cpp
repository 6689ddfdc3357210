/*
 * Scratch folders, environment changes and the working directory are tied to object lifetimes:
 * constructors create or save, destructors remove or restore. Overlapping guards on one variable
 * must end in reverse order, or an older value comes back last.
 */
#include "support/tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

TempDir::TempDir()
{
    // A writable array, since mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/vsltest-XXXXXX";
    path_       = mkdtemp(tmpl);
}

TempDir::~TempDir()
{
    // With an error code, a failed removal doesn't throw out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const
{
    fs::path p = fs::path(path_) / name;
    // A name like "a/b.txt" needs "a" made first; the stream creates no folders.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
    return p.string();
}

std::string TempDir::mkdir(const std::string& name) const
{
    fs::path p = fs::path(path_) / name;
    fs::create_directories(p);
    return p.string();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

EnvVar::EnvVar(const char* name, const char* value) : name_(name)
{
    const char* old = getenv(name);
    // Tells unset from set but empty, so the destructor restores either exactly.
    had_            = old != nullptr;
    if (old)
        old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

EnvVar::~EnvVar()
{
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

CwdGuard::CwdGuard()
{
    char buf[4096];
    if (getcwd(buf, sizeof buf))
        old_ = buf;
}

CwdGuard::~CwdGuard()
{
    if (!old_.empty() && chdir(old_.c_str()) != 0) {
    }
}

// Kept out of the test files' compile lines, so that a build in another tree
// compiles them to the same bytes.
const std::string& sourceDir() {
    static const std::string dir = VSL_SOURCE_DIR;
    return dir;
}
