// Random bytes as a chunk file on the RAM disk, processed with the handlers a
// loader registers: animations, fonts, and containers that are entered, read
// and searched. The first byte picks an outer id or none.
#include <cstdint>
#include <cstring>

#include "Qge/QgeMods/qanim.h"
#include "Qge/QgeMods/qfont.h"
#include "Qge/QgeMods/qiff.h"
#include "fuzzcatch.h"
#include "support/debugprint.h"

namespace {
int32_t animHandler(QiffReader* r, void*, QiffHandler*)
{
    qiffFreeAnim(qiffReadAnim(r));
    return 1;
}

int32_t containerHandler(QiffReader* r, void* user, QiffHandler*)
{
    if (!qiffBeginModel(r))
        return 0;
    if (qiffFindChunk(r, qiffId("HEAD"))) {
        uint8_t buf[64];
        const uint32_t n = qiffChunkSize(r);
        if (n)
            qiffRead(r, buf, n < sizeof buf ? n : sizeof buf);
        qiffSeek(r, 1, 0);
    }
    while (qiffNextChunk(r, kQiffAnyId)) {
    }
    const int ok = qiffProcessChunks(r, user);
    qiffEndModel(r);
    return ok;
}

int32_t leafHandler(QiffReader* r, void*, QiffHandler*)
{
    const uint32_t n = qiffChunkSize(r);
    if (n >= 4)
        qiffReadWordA(r);
    return 1;
}

void run(const uint8_t* data, size_t size)
{
    QfileHandle* f = qfileOpenRamDisk(data + 1, uint32_t(size - 1));
    if (!f)
        return;
    QiffReader* r = qiffOpen(f, (data[0] & 1) ? qiffId("FORM") : kQiffAnyId, 0);
    if (data[0] & 2) {
        while (qiffNextChunk(r, qiffId("ANIM")))
            qiffFreeAnim(qiffReadAnim(r));
    } else {
        qiffProcessChunks(r, nullptr);
    }
    qiffClose(r);
    qfileClose(f, nullptr);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DebugPrintCapture* quiet = new DebugPrintCapture;
    quiet->clear();
    if (size < 1 || size > (1u << 20))
        return 0;
    startEngineFiles();
    qiffInitialize();
    qanimInitialize();
    qfontInitialize();
    for (const char* id : {"FORM", "MODL", "NEST"})
        qiffSetupCallback(qiffId(id), containerHandler, 0);
    for (const char* id : {"HEAD", "DATA", "MDEF", "LEAF"})
        qiffSetupCallback(qiffId(id), leafHandler, 0);
    qiffSetupCallback(qiffId("ANIM"), animHandler, 0);
    fuzzCatching([&] { run(data, size); });
    // what a fatal end left behind goes with the modules
    qfontShutdown();
    qanimShutdown();
    qiffShutdown();
    qfileShutdown();
    return 0;
}
