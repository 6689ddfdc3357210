/*
 * Routes file calls by name prefix to one of the devices in a table filled at start. qfileOpen
 * picks the device, takes a handle from a free list and stores the device and its own record
 * there; read, write, seek, tell, size and close then go through that handle's function table. The
 * whole-file loaders are built on these calls, and the RAM-disk opener turns a memory block into a
 * name and opens that. qfileInitialize must run before files are opened, since the free list
 * doubles as the started flag.
 */
#include "Qge/QgeMods/qfile.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qramdisk.h"
#include "Qge/QgeMods/qtwfile.h"
#include "Qge/qgeassert.h"
#include "platform/vsltrap.h"

QfileDeviceTable gQfileDevices;

namespace {
QmemFreeList*      gHandles;
const QfileDevice* gDefault;
const QfileDevice* gRamDisk;  // found once by name
char               gPath[kQfilePathMax];

void started() { QGE_ASSERT(gHandles, "File system has not been intialized."); }
}  // namespace

void qfileComplete(const QfileCompletion* done, void* handle, uint32_t success, uint32_t value)
{
    if (!done || !done->function)
        return;
    // The record lives on this stack frame, so the callback must copy whatever it wants to keep.
    const QfileCompletionResult r = {done->user, handle, success, value};
    done->function(&r);
}

void qfileCheckStatusArgs(const uint32_t* out, const QfileCompletion* done)
{
    QGE_ASSERT(out || done, "Must specify at least either a return value or a call back");
}

void qfileRegisterErrorMessage(const char* text) { gQdebugPrint("qfileRegisterErrorMessage(): %s\n", text); }

int qfileInitialize()
{
    if (!qtwFileSystemsInitialize(&gQfileDevices))
        QGE_FAIL("Error initializing platform file system");
    QGE_ASSERT(gQfileDevices.count, "There are no devices connected to the system.");
    QGE_ASSERT(!gHandles, "File system should not be initialized");
    gHandles = qmemFreeListCreate(sizeof(QfileHandle), 8, qfileDestroyHandle);
    QGE_ASSERT(gHandles, "Failed to create file handle allocator");
    // Slot 0 serves every name whose prefix matches no device, so the order of the table matters.
    gDefault = gQfileDevices.devices[0];
    QGE_ASSERT(gDefault, "An invalid device identifier was given");
    gRamDisk = nullptr;
    return 1;
}

int qfileShutdown()
{
    // Handles go before the devices, since qfileDestroyHandle closes through the device and frees
    // through gHandles, and both must still stand.
    if (gHandles)
        qmemFreeListDestroy(gHandles);
    gHandles = nullptr;
    gDefault = nullptr;
    gRamDisk = nullptr;
    qramdiskShutdown();
    qtwFileSystemShutdown();
    gQfileDevices = QfileDeviceTable{};
    return 1;
}

const QfileDeviceTable* qfileGetDevices()
{
    started();
    return &gQfileDevices;
}

const char* qfileDeviceName(const QfileDevice* device)
{
    started();
    return device ? device->name() : nullptr;
}

const char* qfileDeviceControl(const QfileDevice* device, int32_t count, const char* const* names,
                               const uintptr_t* values)
{
    started();
    return device ? device->control(count, names, values) : nullptr;
}

// Matches the first four characters alone; the colon is not looked at here. Null names, names
// shorter than four characters and unknown prefixes get the default device.
const QfileDevice* qfileFindDevice(const char* name)
{
    started();
    if (name && std::strlen(name) > 3)
        for (uint32_t i = 0; i < gQfileDevices.count; i++) {
            const QfileDevice* d = gQfileDevices.devices[i];
            const char*        n = d ? d->name() : nullptr;
            if (n && std::strncmp(n, name, 4) == 0)
                return d;
        }
    QGE_ASSERT(gDefault, "The default device is invalid");
    return gDefault;
}

const QfileDevice* qfileDefaultDevice()
{
    started();
    return gDefault;
}

QfileHandle* qfileOpen(const char* name, uint32_t mode, const QfileCompletion* done)
{
    started();
    QGE_ASSERT(name, "Invalid paramters");
    QGE_ASSERT(std::strlen(name) < kQfilePathMax, "An invalid file name was given");
    const QfileDevice* device = qfileFindDevice(name);
    QGE_ASSERT(device, "Could not determine device for file name.");
    const char* deviceName = device->name();
    QGE_ASSERT(deviceName, "Failed to identify device from file name");
    QGE_ASSERT(std::strlen(deviceName) == 4, "Device name is not valid");
    // The prefix is dropped only when a colon follows it: "tw00:a.dat" reaches the device as
    // "a.dat", while a plain "a.dat" passes whole. Four matching letters prove that name[4] can be
    // read, if only as the terminator.
    if (std::strncmp(name, deviceName, 4) == 0 && name[4] == ':')
        name += 5;
    // a fatal error on bad or missing data names the file; a RAM-disk file is
    // an asset already named by its reader
    if ((mode & 1) && std::strcmp(deviceName, "rd00") != 0)
        vslTrapDataFile(name);
    QGE_ASSERT(gHandles, "File system should be initialized.");
    QfileHandle* h = static_cast<QfileHandle*>(qmemFreeListAlloc(gHandles));
    h->deviceHandle = nullptr;
    h->device       = device;
    if (!device->open(&h->deviceHandle, name, mode, done)) {
        // The fields are cleared before the handle goes back, so that qfileDestroyHandle would
        // pass over it.
        qfileRegisterErrorMessage("Error opening file.");
        h->deviceHandle = nullptr;
        h->device       = nullptr;
        qmemFreeListFree(gHandles, h);
        return nullptr;
    }
    return h;
}

int qfileClose(QfileHandle* file, const QfileCompletion* done)
{
    started();
    QGE_ASSERT(file && file->device, "Invalid paramters");
    // a device whose close failed has let go of its file all the same: the
    // handle goes too, or it could never be closed
    const int closed = file->device->close(file->deviceHandle, done) ? 1 : 0;
    if (!closed)
        qfileRegisterErrorMessage("Error when trying to close file through device.");
    file->deviceHandle = nullptr;
    file->device       = nullptr;
    qmemFreeListFree(gHandles, file);
    return closed;
}

// May be called before the start and after shutdown, when it answers 0.
uint32_t qfileHandlesInUse() { return gHandles ? qmemFreeListUsedCount(gHandles) : 0; }

// Given to the free list when it is created. A null device marks a handle that was closed or whose
// open failed, which must not be closed a second time.
void qfileDestroyHandle(void* handle)
{
    QfileHandle* file = static_cast<QfileHandle*>(handle);
    if (!file->device)
        return;
    if (!file->device->close(file->deviceHandle, nullptr))
        qfileRegisterErrorMessage("Error when trying to close file through device.");
    file->deviceHandle = nullptr;
    file->device       = nullptr;
    qmemFreeListFree(gHandles, file);
}

uint32_t qfileRead(QfileHandle* file, void* dst, uint32_t bytes, const QfileCompletion* done)
{
    started();
    QGE_ASSERT(file && file->device, "Invalid paramters");
    // A count of 0 does not reach the device, so the completion record hears nothing either.
    return bytes ? file->device->read(file->deviceHandle, dst, bytes, done) : 0;
}

uint32_t qfileWrite(QfileHandle* file, const void* src, uint32_t bytes, const QfileCompletion* done)
{
    started();
    QGE_ASSERT(file && file->device, "Invalid paramters");
    return bytes ? file->device->write(file->deviceHandle, src, bytes, done) : 0;
}

int qfileOp30(QfileHandle* file, int32_t offset, uint32_t mode, const QfileCompletion* done)
{
    started();
    QGE_ASSERT(file && file->device, "Invalid paramters");
    return file->device->seek(file->deviceHandle, offset, mode, done) ? 1 : 0;
}

int qfileOp34(QfileHandle* file, uint32_t* position, const QfileCompletion* done)
{
    started();
    QGE_ASSERT(file && file->device, "Invalid paramters");
    return file->device->tell(file->deviceHandle, position, done) ? 1 : 0;
}

int qfileGetSize(QfileHandle* file, uint32_t* size, const QfileCompletion* done)
{
    started();
    QGE_ASSERT(file && file->device, "Invalid paramters");
    return file->device->size(file->deviceHandle, size, done) ? 1 : 0;
}

// The caller frees the block with qfileFreeBuffer. It holds exactly the file's bytes with no
// terminator, and *size is written only on success. For an empty file the read gives 0, which
// equals n, so the result is whatever qmemAlloc returns for 0.
void* qfileLoad(const char* name, uint32_t* size)
{
    QfileHandle* f = qfileOpen(name, 1, nullptr);
    if (!f)
        return nullptr;
    uint32_t n = 0;
    if (!qfileGetSize(f, &n, nullptr)) {
        qfileClose(f, nullptr);
        return nullptr;
    }
    void* buffer = qmemAlloc(n);
    if (qfileRead(f, buffer, n, nullptr) != n) {
        qmemFree(buffer);
        qfileClose(f, nullptr);
        return nullptr;
    }
    qfileClose(f, nullptr);
    if (size)
        *size = n;
    return buffer;
}

// Does not ask for the file's size: a longer file yields its first bytes, a shorter one null.
void* qfileLoadBytes(const char* name, uint32_t bytes)
{
    QfileHandle* f = qfileOpen(name, 1, nullptr);
    if (!f)
        return nullptr;
    void* buffer = qmemAlloc(bytes);
    if (qfileRead(f, buffer, bytes, nullptr) != bytes) {
        qmemFree(buffer);
        buffer = nullptr;
    }
    qfileClose(f, nullptr);
    return buffer;
}

void qfileFreeBuffer(void* buffer) { qmemFree(buffer); }

// Reads one line byte by byte and keeps its newline, stopping at n - 1 characters or when a read
// fails. With n = 4, "abcdef" and a newline come back as "abc", "def" and then the newline alone.
// Null means that nothing was read, or that the first byte was zero.
char* qfileGets(QfileHandle* file, char* buffer, uint32_t n)
{
    if (!n)
        return nullptr;
    uint32_t i = 0;
    while (i + 1 < n) {
        char c;
        if (qfileRead(file, &c, 1, nullptr) != 1)
            break;
        buffer[i++] = c;
        if (c == '\n')
            break;
    }
    buffer[i] = 0;
    return buffer[0] ? buffer : nullptr;
}

const char* qfileBuildFileName(const char* directory, const char* name)
{
    const size_t d = directory ? std::strlen(directory) : 0;
    const size_t n = name ? std::strlen(name) : 0;
    // Strictly less, to leave room for the terminator. No separator is put between the parts, so
    // the directory must bring its own; the result lasts until the next call.
    QGE_ASSERT(d + n < sizeof gPath, "Memory corruption when building path name");
    std::memcpy(gPath, directory ? directory : "", d);
    std::memcpy(gPath + d, name ? name : "", n);
    gPath[d + n] = 0;
    return gPath;
}

char* qfileGetDirectory(const char* path, char* dst)
{
    if (!path)
        return nullptr;
    const size_t n = std::strlen(path);
    if (n >= kQfilePathMax)
        return nullptr;
    const char* slash = std::strrchr(path, '\\');
    // The backslash itself is kept: "a\b.dat" gives "a\", and a path without one gives an empty
    // string. dst may need all kQfilePathMax bytes.
    const size_t keep = slash ? size_t(slash - path) + 1 : 0;
    std::memcpy(dst, path, keep);
    dst[keep] = 0;
    return dst;
}

char* qfileGetExtension(const char* path, char* dst)
{
    if (!path || std::strlen(path) > kQfilePathMax - 1)
        return nullptr;
    const char* dot  = std::strrchr(path, '.');
    // Without a dot the whole path counts as the extension: "abc" gives "abc", "readme" is too
    // long and gives null. The limit of three characters means dst needs four bytes.
    const char* text = dot ? dot + 1 : path;
    if (std::strlen(text) > 3)
        return nullptr;
    std::strcpy(dst, text);
    return dst;
}

QfileHandle* qfileOpenRamDisk(const void* buffer, uint32_t size)
{
    if (!gRamDisk) {
        const QfileDeviceTable* t = qfileGetDevices();
        for (uint32_t i = 0; t && i < t->count; i++)
            if (t->devices[i] && std::strcmp(t->devices[i]->name(), "rd00") == 0)
                gRamDisk = t->devices[i];
        if (!gRamDisk) {
            qfileRegisterErrorMessage("Could not locate a RAM disk device on this system!");
            return nullptr;
        }
    }
    static const char* const kNames[] = {"ADDRESS", "SIZE"};
    const uintptr_t          values[] = {reinterpret_cast<uintptr_t>(buffer), size};
    // The device takes the block's address and size as named values and answers with a file name,
    // which then goes through the ordinary open for reading.
    const char*              name     = qfileDeviceControl(gRamDisk, 2, kNames, values);
    if (!name) {
        qfileRegisterErrorMessage("Could not generate file name for RAM disk");
        return nullptr;
    }
    return qfileOpen(name, 1, nullptr);
}
