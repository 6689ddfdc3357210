/*
 * Replaces the graphics library's file functions with ones that serve queued image buffers through
 * the RAM disk device "rd00". RegisterCallBacksForFileSystem must come first because it empties
 * the queue. ImageBufferSizeType then adds buffers, the library opens, reads and closes them in
 * that order, and qtwFileRamDiskClear puts the saved table back. gEnd moves up when a buffer is
 * added and gCurrent when a file is closed, and one file at most is open at a time.
 */
#include "Qge/QgeMods/qtwramdisk.h"

#include <cstdio>
#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/qgeassert.h"
#include "tessel/core/twos.h"

namespace {
struct ImageBuffer {
    // Only pointers are kept, so the buffer and its type string must stay valid until their turn
    // has passed.
    const void* address;
    uint32_t    size;
    const char* typeName;
};
constexpr int kQueue = 8;

TwFileFunctions    gSaved;
bool               gInstalled;
ImageBuffer        gQueue[kQueue];
int                gCurrent, gEnd;
QfileHandle*       gOpen;
const QfileDevice* gRamDisk;

// The QfileHandle travels through the library disguised as a FILE pointer. A null or already
// closed one ends the program here.
QfileHandle* handleOf(FILE* file)
{
    QGE_ASSERT(file && reinterpret_cast<QfileHandle*>(file) == gOpen, "Invalid RAM disk file handle");
    return gOpen;
}

int qtwRamDiskMatches(const char* name)
{
    if (gCurrent >= gEnd)
        return 0;
    const char* type = gQueue[gCurrent].typeName;
    if (!type)
        return 1;
    char ext[kQfilePathMax];
    if (!name || !qfileGetExtension(name, ext))
        return 0;
    // Only the name's extension is raised, so the queued type must be in upper case: "bmp" becomes
    // "BMP" before the comparison.
    for (char* c = ext; *c; c++)
        if (*c >= 'a' && *c <= 'z')
            *c = char(*c - 'a' + 'A');
    return std::strcmp(ext, type) == 0;
}

FILE* qtwfopen(const char*, const char*)
{
    if (gCurrent >= gEnd) {
        gQdebugPrint("qtwFileRamDiskSetInf() not called\n");
        return nullptr;
    }
    QGE_ASSERT(!gOpen, "Too many RAM disk files in use");
    if (!gRamDisk) {
        const QfileDeviceTable* t = qfileGetDevices();
        QGE_ASSERT(t && t->count, "No devices!");
        for (uint32_t i = 0; i < t->count; i++)
            if (t->devices[i] && std::strcmp(t->devices[i]->name(), "rd00") == 0)
                gRamDisk = t->devices[i];
        QGE_ASSERT(gRamDisk, "Could not locate a RAM disk device on this system!");
    }
    static const char* const kNames[] = {"ADDRESS", "SIZE"};
    const uintptr_t values[] = {reinterpret_cast<uintptr_t>(gQueue[gCurrent].address), gQueue[gCurrent].size};
    const char*     name     = qfileDeviceControl(gRamDisk, 2, kNames, values);
    gOpen                    = name ? qfileOpen(name, 1, nullptr) : nullptr;
    QGE_ASSERT(gOpen, "Error opening RAM disk file.");
    return reinterpret_cast<FILE*>(gOpen);
}

int qtwfclose(FILE* file)
{
    QfileHandle* h = handleOf(file);
    // Done before the close itself, so a close that fails still lets the next buffer be opened.
    gOpen          = nullptr;
    gCurrent++;
    return qfileClose(h, nullptr) ? 0 : -1;
}

size_t qtwfread(void* dst, size_t size, size_t count, FILE* file)
{
    QfileHandle* h = handleOf(file);
    // The byte count must fit 32 bits. The division below counts whole items: 38 bytes read in
    // items of 4 give 9.
    if (!size || !count || count > UINT32_MAX / size)
        return 0;
    return qfileRead(h, dst, uint32_t(size * count), nullptr) / size;
}

size_t qtwfwrite(const void* src, size_t size, size_t count, FILE* file)
{
    QfileHandle* h = handleOf(file);
    if (!size || !count || count > UINT32_MAX / size)
        return 0;
    return qfileWrite(h, src, uint32_t(size * count), nullptr) / size;
}

char* qtwfgets(char* buffer, int size, FILE* file)
{
    return size > 0 ? qfileGets(handleOf(file), buffer, uint32_t(size)) : nullptr;
}

int qtwfputs(const char*, FILE*) { return 0; }
int qtwfflush(FILE*) { return 0; }

int qtwfeof(FILE* file)
{
    QfileHandle* h        = handleOf(file);
    uint32_t     position = 0, size = 0;
    return qfileOp34(h, &position, nullptr) && qfileGetSize(h, &size, nullptr) && position >= size;
}

// The library's callers expect the C runtime's answer (0 on success) and its
// end origin (the offset added to the size).
int qtwfseek(FILE* file, long offset, int origin)
{
    QfileHandle* h = handleOf(file);
    if (origin < 0 || origin > 2 || offset < INT32_MIN + 1 || offset > INT32_MAX)
        return -1;
    // The engine counts back from the end, so -16 from the end is passed as 16. INT32_MIN is
    // refused above because it cannot be negated.
    const int32_t o = origin == SEEK_END ? -int32_t(offset) : int32_t(offset);
    return qfileOp30(h, o, uint32_t(origin), nullptr) ? 0 : -1;
}
}  // namespace

void RegisterCallBacksForFileSystem()
{
    TwFileFunctions* table = TwOSGetFileInterface();
    // Saved on the first call only, or a second call would save the RAM disk functions as the
    // original table.
    if (!gInstalled)
        gSaved = *table;
    gInstalled = true;
    *table     = TwFileFunctions{qtwRamDiskMatches, qtwfopen, qtwfclose, qtwfread, qtwfwrite,
                                 qtwfgets,          qtwfputs, qtwfeof,   qtwfseek, qtwfflush};
    gCurrent = gEnd = 0;
}

void ImageBufferSizeType(const void* address, uint32_t size, const char* typeName)
{
    // Closing a file frees no slot: eight buffers is the limit until the queue is emptied.
    QGE_ASSERT(gEnd < kQueue, "Too many image buffers queued");
    gQueue[gEnd++] = ImageBuffer{address, size, typeName};
}

void qtwFileRamDiskClear()
{
    if (gInstalled)
        *TwOSGetFileInterface() = gSaved;
    gInstalled = false;
    gCurrent = gEnd = 0;
}
