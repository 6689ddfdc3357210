#include "platform/vsllog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VSL_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(VSL_LEAK_CHECK)
#define VSL_LEAK_CHECK 1
#endif
#ifdef VSL_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {
FILE* gLogFile;
char  gProgramDir[1024];
bool  gProgramDirRead;
void (*gSink)(const char*);
}  // namespace

const char* vslProgramDir()
{
    if (!gProgramDirRead) {
        gProgramDirRead = true;
        char path[1024];
        ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n > 0) {
            path[n] = 0;
            char* slash = strrchr(path, '/');
            if (slash) {
                slash[1] = 0;
                snprintf(gProgramDir, sizeof gProgramDir, "%s", path);
            }
        }
    }
    return gProgramDir;
}

void vslLogOpen() { vslLogOpenIn(vslProgramDir()); }

void vslLogOpenIn(const char* dir)
{
    static bool said;
    if (gLogFile)
        return;
    char path[1100];
    snprintf(path, sizeof path, "%sOpenVastrel.log", dir);
    gLogFile = fopen(path, "wb");
    // the log's lines still reach standard error: say there, once, why no file has them
    if (!gLogFile && !said) {
        said = true;
        fprintf(stderr, "log: cannot write %s (%s): the log goes to standard error only\n", path, strerror(errno));
    }
}

void vslLogV(const char* format, va_list args)
{
    // Formatted once and written with one call per stream, so lines from
    // several threads never interleave.
    char    local[2048];
    char*   text = local;
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(local, sizeof local, format, copy);
    va_end(copy);
    if (n < 0)
        return;
    if ((size_t)n >= sizeof local) {
        text = (char*)malloc((size_t)n + 1);
        if (!text)
            return;
        vsnprintf(text, (size_t)n + 1, format, args);
    }
    fwrite(text, 1, (size_t)n, stderr);
    if (gLogFile) {
        fwrite(text, 1, (size_t)n, gLogFile);
        fflush(gLogFile);
    }
    if (gSink)
        gSink(text);
    if (text != local)
        free(text);
}

void vslLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vslLogV(format, args);
    va_end(args);
}

void vslLogFlush()
{
    fflush(stderr);
    if (gLogFile)
        fflush(gLogFile);
}

#ifdef VSL_COVERAGE
extern "C" void __gcov_dump(void);
#endif

void vslExitProcess(int code)
{
    vslLogFlush();
#ifdef VSL_COVERAGE
    __gcov_dump();  // _exit skips the counters' own flush
#endif
#ifdef VSL_LEAK_CHECK
    // _exit skips the sanitizer's end-of-run check, so it is made here (a leak
    // then ends the run failed); not after a trap or fatal error (code 3),
    // which may end in a signal handler, where the check could hang.
    if (code != 3)
        __lsan_do_leak_check();
#endif
    _exit(code);
}

void vslLogSetSink(void (*sink)(const char*)) { gSink = sink; }
