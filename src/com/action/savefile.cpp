#include "com/action/savefile.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"
#include "com/action/comdata.h"
#include "platform/vslcrt.h"
#include "platform/vslfile.h"
#include "platform/vsllog.h"

namespace {
// The blocks are copied as they lie in memory, which is the file's byte order.
static_assert(std::endian::native == std::endian::little);
static_assert(kSaveFileRecords == kSaveFileOptions + sizeof(VslSaveOptionsBlock));
static_assert(kSaveFileProfiles == kSaveFileRecords + sizeof vslSaveRecords.levels);
static_assert(kSaveFileSize == kSaveFileProfiles + sizeof vslSaveProfiles);

const char sSaveFolder[] = ".\\save";
const char sSaveName[]   = ".\\save\\SAVE.DAT";
// Written whole beside the save, then renamed over it, so a failed write
// never leaves a broken save behind.
const char sTempName[] = ".\\save\\SAVE.DAT.tmp";

void put32(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        at[i] = uint8_t(v >> (8 * i));
}

uint32_t get32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24; }

// What the player loses is said in the log whatever the debug switches.
void notLoaded(const char* why, uint32_t value)
{
    vslLog("save: \"%s\" %s %u: not loaded; the settings in use are kept, and the next save replaces the file\n",
           sSaveName, why, value);
}

// The file as the system names it, so that the user can find it: the path
// hook's spelling, from the working folder.
void realName(const char* name, char* out, size_t cap)
{
    char resolved[kVslPathMax];
    if (!vslPathResolve(name, resolved, sizeof resolved))
        snprintf(resolved, sizeof resolved, "%s", name);
    const char* rest = resolved;
    while (rest[0] == '.' && rest[1] == '/')
        rest += 2;
    char cwd[kVslPathMax];
    if (rest[0] != '/' && getcwd(cwd, sizeof cwd))
        snprintf(out, cap, "%s%s%s", cwd, strcmp(cwd, "/") ? "/" : "", rest);
    else
        snprintf(out, cap, "%s", rest);
}

// `error` is the errno of the failed call, 0 when it gave none.
void notSaved(const char* what, const char* name, int error, const char* noReason)
{
    char file[kVslPathMax + 16], save[kVslPathMax + 16];
    realName(name, file, sizeof file);
    realName(sSaveName, save, sizeof save);
    vslLog("save: %s \"%s\" failed (%s): the change is not saved; \"%s\" is left as it was\n", what, file,
           error ? strerror(error) : noReason, save);
}

int32_t readImage(uint8_t* image)
{
    QfileHandle* f = qfileOpen(sSaveName, 1, nullptr);
    if (!f) {
        gQdebugPrint("Error: couldn't open file \"%s\" for reading\n", sSaveName);
        return kSaveFileNoFile;
    }
    int32_t        result = kSaveFileOk;
    const uint32_t got    = qfileRead(f, image, kSaveFileSize, nullptr);
    if (got != kSaveFileSize) {
        gQdebugPrint("Error: couldn't read from file \"%s\"\n", sSaveName);
        notLoaded("holds fewer bytes than a save, only", got);
        result = kSaveFileShort;
    } else if (get32(image + 4) != kSaveFileSize) {
        gQdebugPrint("Error: memory card data is invalid (probably old version)\n");
        notLoaded("is of another version or damaged: its size field says", get32(image + 4));
        result = kSaveFileInvalid;
    } else {
        memcpy(&vslSaveOptions, image + kSaveFileOptions, sizeof vslSaveOptions);
        memcpy(vslSaveProfiles, image + kSaveFileProfiles, sizeof vslSaveProfiles);
        memcpy(vslSaveRecords.levels, image + kSaveFileRecords, sizeof vslSaveRecords.levels);
        comdataRepair();
    }
    qfileClose(f, nullptr);
    return result;
}

int32_t writeFailed(int32_t result)
{
    crtRemove(sTempName);
    return result;
}

int32_t writeImage(const uint8_t* image)
{
    // a game folder as it is unpacked may have no save folder yet
    // the system's reason is taken before anything else can change errno
    errno = 0;
    if (crtMkdir(sSaveFolder) != 0) {
        notSaved("making the folder", sSaveFolder, errno, "no reason given");
        return kSaveFileNoFile;
    }
    errno          = 0;
    QfileHandle* f = qfileOpen(sTempName, 2, nullptr);
    if (!f) {
        const int error = errno;
        gQdebugPrint("Error: couldn't open file \"%s\" for writing\n", sTempName);
        notSaved("creating", sTempName, error, "no reason given");
        return writeFailed(kSaveFileNoFile);
    }
    errno            = 0;
    const bool whole = qfileWrite(f, image, kSaveFileSize, nullptr) == kSaveFileSize;
    int        error = errno;
    // closing flushes: a write the disk refuses may only show here
    const bool closed = qfileClose(f, nullptr) != 0;
    if (!error)
        error = errno;
    if (!whole || !closed) {
        gQdebugPrint("Error: couldn't write to file \"%s\"\n", sTempName);
        notSaved("writing", sTempName, error, "the disk took fewer bytes than were written");
        return writeFailed(kSaveFileShort);
    }
    errno = 0;
    if (crtRename(sTempName, sSaveName) != 0) {
        const int renameError = errno;
        gQdebugPrint("Error: couldn't replace file \"%s\" with \"%s\"\n", sSaveName, sTempName);
        notSaved("replacing the save with", sTempName, renameError, "no reason given");
        return writeFailed(kSaveFileNoFile);
    }
    return kSaveFileOk;
}
}  // namespace

int32_t saveFileRead()
{
    void*    mark  = qmemStaticMark();
    uint8_t* image = static_cast<uint8_t*>(qmemStaticAlloc(kSaveFileSize));
    if (!image)
        QGE_FAIL("error allocating temporary buffer for mem card load");
    const int32_t result = readImage(image);
    qmemStaticRelease(mark);
    return result;
}

int32_t saveFileWrite()
{
    void*    mark  = qmemStaticMark();
    uint8_t* image = static_cast<uint8_t*>(qmemStaticAlloc(kSaveFileSize));
    if (!image)
        return kSaveFileNoMemory;
    put32(image, kSaveFileMagic);
    put32(image + 4, kSaveFileSize);
    memcpy(image + kSaveFileOptions, &vslSaveOptions, sizeof vslSaveOptions);
    memcpy(image + kSaveFileRecords, vslSaveRecords.levels, sizeof vslSaveRecords.levels);
    memcpy(image + kSaveFileProfiles, vslSaveProfiles, sizeof vslSaveProfiles);
    const int32_t result = writeImage(image);
    qmemStaticRelease(mark);
    return result;
}

int32_t saveFileClose()
{
    QfileHandle* f = qfileOpen(sSaveName, 1, nullptr);
    if (!f)
        return kSaveFileNoFile;
    qfileClose(f, nullptr);
    return kSaveFileThere;
}
