/*
 * Provides a file device on top of the host's file functions and exports it as a table of function
 * pointers. An operation checks that the system is started, makes the host call, registers a
 * message if it fails, and reports the outcome both through the completion and as its return
 * value. Handles are the host's FILE pointers, cast back by hostFile. Initialization copies the
 * host's function table and must come before the operations.
 */
#include "Qge/QgeMods/qtwfile.h"

#include <cstdio>
#include <cstring>

#include "Qge/qgeassert.h"
#include "platform/vslcrt.h"
#include "tessel/core/twos.h"

namespace {
TwFileFunctions gFiles;
uint32_t        gStarted;
// Shared by all name lookups: a resolved name holds only until the next one is resolved.
char            gName[kQfilePathMax];

FILE* hostFile(void* handle)
{
    QGE_ASSERT(gStarted, "File system has not been intialized.");
    QGE_ASSERT(handle, "Invalid file handle");
    return static_cast<FILE*>(handle);
}

void started() { QGE_ASSERT(gStarted, "File system has not been intialized."); }

const char* qtwFileGetDeviceName() { return "tw00"; }

const char* qtwFileResolveName(int32_t count, const char* const* names, const uintptr_t* values)
{
    started();
    // Accepts exactly one attribute, named "PATH", whose integer value carries the address of the
    // path string.
    const char* path = (count == 1 && names && values && names[0] && std::strcmp(names[0], "PATH") == 0)
                           ? reinterpret_cast<const char*>(values[0])
                           : nullptr;
    // Refusing a length equal to the buffer keeps room for the terminator, so the copy below
    // cannot overrun.
    if (!path || std::strlen(path) >= sizeof gName) {
        qfileRegisterErrorMessage("Invalid attributes for Tessel file name");
        return nullptr;
    }
    std::strcpy(gName, path);
    return gName;
}

int32_t answerOne(uint32_t* out, const QfileCompletion* done)
{
    started();
    qfileCheckStatusArgs(out, done);
    if (out)
        *out = 1;
    qfileComplete(done, nullptr, 1, 1);
    return 1;
}

// Common end for operations this device does not offer: the reason is registered and the
// completion reports failure before 0 is returned.
int32_t refuse(uint32_t* out, const QfileCompletion* done, const char* why)
{
    started();
    qfileCheckStatusArgs(out, done);
    qfileRegisterErrorMessage(why);
    qfileComplete(done, nullptr, 0, 0);
    return 0;
}

int32_t qtwFileSucceedA(const char*, uint32_t* out, const QfileCompletion* done) { return answerOne(out, done); }
int32_t qtwFileNotPermitted(const char*, uint32_t* out, const QfileCompletion* done)
{
    return refuse(out, done, "Function not permitted on this device");
}
int32_t qtwFileSucceedB(const char*, uint32_t* out, const QfileCompletion* done) { return answerOne(out, done); }
int32_t qtwFileNotImplementedA(const char*, uint32_t* out, const QfileCompletion* done)
{
    return refuse(out, done, "Function not implemented for this device");
}
// A file that is not there is an answer, not a failure: out gets 0 and the call still returns 1. A
// null name or a host without the function also answers 0.
int32_t qtwFileExists(const char* name, uint32_t* out, const QfileCompletion* done)
{
    started();
    qfileCheckStatusArgs(out, done);
    const uint32_t yes = name && gFiles.twfexist && gFiles.twfexist(name) ? 1 : 0;
    if (out)
        *out = yes;
    qfileComplete(done, nullptr, 1, yes);
    return 1;
}
int32_t qtwFileNotImplementedB(const char*, uint32_t* out, const QfileCompletion* done)
{
    return refuse(out, done, "Function not implemented for this device");
}

int32_t qtwFileOpen(void** handle, const char* name, uint32_t mode, const QfileCompletion* done)
{
    started();
    // Indexed by mode: 0 and 1 read, 2 creates or empties the file, 3 updates an existing one. The
    // "b" keeps line ends from being translated.
    static const char* const kModes[] = {"rb", "rb", "wb", "r+b"};
    // Also guards the index into kModes, which has four entries.
    QGE_ASSERT(handle && name && mode <= 3, "Invalid parameters");
    FILE* f = gFiles.twfopen(name, kModes[mode]);
    if (!f) {
        qfileRegisterErrorMessage("twfopen() failed.");
        qfileComplete(done, nullptr, 0, 0);
        return 0;
    }
    *handle = f;
    qfileComplete(done, f, 1, 0);
    return 1;
}

int32_t qtwFileClose(void* handle, const QfileCompletion* done)
{
    FILE* f = hostFile(handle);
    if (gFiles.twfclose(f) != 0) {
        qfileRegisterErrorMessage("twfclose() failed");
        qfileComplete(done, handle, 0, 0);
        return 0;
    }
    qfileComplete(done, handle, 1, 0);
    return 1;
}

uint32_t qtwFileRead(void* handle, void* dst, uint32_t bytes, const QfileCompletion* done)
{
    FILE*          f = hostFile(handle);
    // Items of size 1 make the host's count a byte count. A short read, at the end of the file
    // too, registers an error, but the bytes that did arrive are still counted in the return
    // value.
    const uint32_t n = uint32_t(gFiles.twfread(dst, 1, bytes, f));
    if (n != bytes)
        qfileRegisterErrorMessage("twfread() failed.");
    qfileComplete(done, handle, n == bytes, n);
    return n;
}

uint32_t qtwFileWrite(void* handle, const void* src, uint32_t bytes, const QfileCompletion* done)
{
    FILE*          f = hostFile(handle);
    // A partial write is reported as a failure, with the number of bytes written as the result.
    const uint32_t n = uint32_t(gFiles.twfwrite(src, 1, bytes, f));
    if (n != bytes)
        qfileRegisterErrorMessage("twfwrite() failed.");
    qfileComplete(done, handle, n == bytes, n);
    return n;
}

int32_t qtwFileSeek(void* handle, int32_t offset, uint32_t mode, const QfileCompletion* done)
{
    FILE* f = hostFile(handle);
    QGE_ASSERT(mode <= 2, "Invalid seek mode");
    // Modes 0, 1 and 2 measure from the start, the current position and the end.
    static const int kOrigins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (gFiles.twfseek(f, offset, kOrigins[mode]) != 0) {
        qfileRegisterErrorMessage("twfseek() failed");
        qfileComplete(done, handle, 0, 0);
        return 0;
    }
    qfileComplete(done, handle, 1, 0);
    return 1;
}

// Host files answer no tell; the chunk reader keeps its own position.
int32_t qtwFileNotImplementedC(void* handle, uint32_t*, const QfileCompletion* done)
{
    // Called for its checks alone; the file is not touched.
    hostFile(handle);
    qfileRegisterErrorMessage("Function not implemented for this device");
    qfileComplete(done, handle, 0, 0);
    return 0;
}

int32_t qtwFileGetSize(void* handle, uint32_t* size, const QfileCompletion* done)
{
    FILE* f = hostFile(handle);
    QGE_ASSERT(size, "Invalid pointer to file size.");
    // Measures by seeking to the end and reading the position there, then goes back, so the
    // caller's next read continues where it was.
    const long at = crtFtell(f);
    long       end = -1;
    if (at >= 0 && gFiles.twfseek(f, 0, SEEK_END) == 0) {
        end = crtFtell(f);
        gFiles.twfseek(f, at, SEEK_SET);
    }
    // One test covers three cases: end is still -1 if the first tell or the seek failed, negative
    // if the second tell failed, and too large if the size does not fit 32 bits.
    if (end < 0 || end > long(UINT32_MAX)) {
        qfileRegisterErrorMessage("twfseek() failed");
        qfileComplete(done, handle, 0, 0);
        return 0;
    }
    *size = uint32_t(end);
    qfileComplete(done, handle, 1, uint32_t(end));
    return 1;
}
}  // namespace

// Entries are matched by position, so their order must follow the members of QfileDevice. The
// inner braces group the six functions that take a name and a status pointer.
const QfileDevice gQtwFileDevice = {
    qtwFileGetDeviceName,
    qtwFileResolveName,
    {qtwFileSucceedA, qtwFileNotPermitted, qtwFileSucceedB, qtwFileNotImplementedA, qtwFileExists,
     qtwFileNotImplementedB},
    qtwFileOpen,
    qtwFileClose,
    qtwFileRead,
    qtwFileWrite,
    qtwFileSeek,
    qtwFileNotImplementedC,
    qtwFileGetSize,
};

int qtwFileSystemInitialize()
{
    if (gStarted) {
        qfileRegisterErrorMessage("File system has already been intialized.");
        return 0;
    }
    // Copied by value, so the operations call through this table and do not ask the host again.
    gFiles   = *TwOSGetFileInterface();
    gStarted = 1;
    return 1;
}

int qtwFileSystemShutdown()
{
    if (!gStarted) {
        qfileRegisterErrorMessage("File system has already been shut down.");
        return 0;
    }
    // Only the flag is cleared. Open files are not closed here, and closing one afterwards trips
    // the check in hostFile, so they must be closed first.
    gStarted = 0;
    return 1;
}
