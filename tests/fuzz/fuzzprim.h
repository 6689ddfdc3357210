#pragma once
// The 2-D layer over a fresh arena for every input: the engine starts once,
// the input becomes the one entry of an interface-art library on the RAM disk,
// and the body loads and uses it. A fatal end is one outcome among others.
#include <cstdint>
#include <string>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qmem.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/LmIF/qmemdmm.h"
#include "com/qge/qprim.h"
#include "fuzzcatch.h"
#include "support/debugprint.h"
#include "support/primart.h"
#include "support/primengine.h"
#include "support/primrecord.h"

template <typename Body>
int fuzzPrim(const uint8_t* data, size_t size, uint32_t entry, Body body)
{
    static DebugPrintCapture* quiet  = new DebugPrintCapture;
    static PrimTestEngine*    engine = nullptr;
    static PrimRecorder*      record = nullptr;
    if (!engine) {
        engine = new PrimTestEngine;
        if (!engine->start({}))
            return 0;
        engine->engine.keepForProcess();  // libFuzzer's relative paths mean what they meant
        record = new PrimRecorder;
        qprimShutdown();
        qmemdmmShutdown();
    }
    quiet->clear();
    record->calls.clear();
    if (size > (1u << 16))
        return 0;
    const std::string bytes = primArtLibrary({{entry, std::string(reinterpret_cast<const char*>(data), size)}});
    const QfileDevice*       ram      = qfileGetDevices()->devices[1];
    static const char* const kNames[] = {"ADDRESS", "SIZE"};
    const uintptr_t          values[] = {reinterpret_cast<uintptr_t>(bytes.data()), bytes.size()};
    bool                     up       = false;
    fuzzCatching([&] {
        qmemdmmInit(0x100000);
        up = true;
        qprimInit();
        gQprimLibrary = qassetOpenLibrary(qfileDeviceControl(ram, 2, kNames, values));
        qprimSetClip(0, 0, 639, 479);
        qprimSet(4, 0);
        qprimClear();
        body();
        lmifDrawList(&gQoverOt[kLmifOtEntries - 1]);
    });
    // whatever a fatal end left behind goes with the arena
    fuzzCatching([] { qprimFlush(); });
    fuzzCatching([] { qprimShutdown(); });
    if (up)
        fuzzCatching([] { qmemdmmShutdown(); });
    gQmemdmm = {};
    return 0;
}
