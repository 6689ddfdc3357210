#pragma once
// Targets that read files by name work in a folder of their own, made once
// per process and removed at its end. It is the working folder only while one
// input runs, so that libFuzzer's relative corpus and artefact paths keep
// meaning what they meant.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

inline const char* fuzzFolder()
{
    static char dir[] = "/tmp/vslfuzzXXXXXX";
    static const bool made = [] {
        if (!mkdtemp(dir))
            std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        return true;
    }();
    (void)made;
    return dir;
}

inline void fuzzWriteFile(const char* name, const std::string& bytes)
{
    if (FILE* f = std::fopen(name, "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

class FuzzInFolder {
public:
    FuzzInFolder() : back_(open(".", O_RDONLY | O_DIRECTORY))
    {
        if (back_ < 0 || chdir(fuzzFolder()) != 0)
            std::abort();
    }
    ~FuzzInFolder()
    {
        if (fchdir(back_) != 0)
            std::abort();
        close(back_);
    }
    FuzzInFolder(const FuzzInFolder&)            = delete;
    FuzzInFolder& operator=(const FuzzInFolder&) = delete;

private:
    int back_;
};
