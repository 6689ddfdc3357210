#pragma once
#include <cstddef>
#include <cstdint>

// The device file system: a name may begin with a four-letter device prefix
// and a colon ("rd00:" the RAM disk); other names go to the default device,
// "tw00", host files through the graphics library's file table.

// Every device operation may report its outcome to a completion record as well.
struct QfileCompletionResult {
    uint32_t user;
    void*    handle;
    uint32_t success;
    uint32_t value;  // the count or the position
};
struct QfileCompletion {
    void (*function)(const QfileCompletionResult* result);
    uint32_t user;
};

// The 15 slots of a device, in their fixed order.
struct QfileDevice {
    const char* (*name)();
    const char* (*control)(int32_t count, const char* const* names, const uintptr_t* values);
    int32_t (*status[6])(const char* name, uint32_t* out, const QfileCompletion* done);
    int32_t (*open)(void** handle, const char* name, uint32_t mode, const QfileCompletion* done);
    int32_t (*close)(void* handle, const QfileCompletion* done);
    uint32_t (*read)(void* handle, void* dst, uint32_t bytes, const QfileCompletion* done);
    uint32_t (*write)(void* handle, const void* src, uint32_t bytes, const QfileCompletion* done);
    int32_t (*seek)(void* handle, int32_t offset, uint32_t mode, const QfileCompletion* done);
    int32_t (*tell)(void* handle, uint32_t* position, const QfileCompletion* done);
    int32_t (*size)(void* handle, uint32_t* size, const QfileCompletion* done);
};
static_assert(sizeof(QfileDevice) == 15 * sizeof(void*));

constexpr uint32_t kQfileMaxDevices = 2;
struct QfileDeviceTable {
    uint32_t           count;
    const QfileDevice* devices[kQfileMaxDevices];
};

struct QfileHandle {
    void*              deviceHandle;  // the device's own record
    const QfileDevice* device;
};

// Shared by the devices: reports to a completion record when one is given.
void qfileComplete(const QfileCompletion* done, void* handle, uint32_t success, uint32_t value);
// Status queries need somewhere to answer.
void qfileCheckStatusArgs(const uint32_t* out, const QfileCompletion* done);

int qfileInitialize();
int qfileShutdown();

const QfileDeviceTable* qfileGetDevices();
const char*             qfileDeviceName(const QfileDevice* device);
const char*             qfileDeviceControl(const QfileDevice* device, int32_t count, const char* const* names,
                                           const uintptr_t* values);
const QfileDevice*      qfileFindDevice(const char* name);
const QfileDevice*      qfileDefaultDevice();

// Modes: 1 read, 2 write, 3 read and write.
QfileHandle* qfileOpen(const char* name, uint32_t mode, const QfileCompletion* done);
// 0 when the device could not close it; the handle is released either way.
int          qfileClose(QfileHandle* file, const QfileCompletion* done);
uint32_t     qfileHandlesInUse();
uint32_t     qfileRead(QfileHandle* file, void* dst, uint32_t bytes, const QfileCompletion* done);
uint32_t     qfileWrite(QfileHandle* file, const void* src, uint32_t bytes, const QfileCompletion* done);
// Seek modes: 0 from the start, 1 from the current position, 2 from the end.
int          qfileOp30(QfileHandle* file, int32_t offset, uint32_t mode, const QfileCompletion* done);
int          qfileOp34(QfileHandle* file, uint32_t* position, const QfileCompletion* done);
int          qfileGetSize(QfileHandle* file, uint32_t* size, const QfileCompletion* done);
void         qfileDestroyHandle(void* handle);
void         qfileRegisterErrorMessage(const char* text);

// Whole files in engine heap blocks; null when the file does not open or reads short.
void* qfileLoad(const char* name, uint32_t* size);
void* qfileLoadBytes(const char* name, uint32_t bytes);
void  qfileFreeBuffer(void* buffer);
char* qfileGets(QfileHandle* file, char* buffer, uint32_t n);

constexpr size_t kQfilePathMax = 128;
const char* qfileBuildFileName(const char* directory, const char* name);  // one static buffer
char*       qfileGetDirectory(const char* path, char* dst);
char*       qfileGetExtension(const char* path, char* dst);
QfileHandle* qfileOpenRamDisk(const void* buffer, uint32_t size);
