/*
 * Checks that a scene block has the records a level needs and keeps an open flag. qtwworldLoad
 * looks the records up through qtwworldFindRecord, which scans the block as an in-memory IFF file,
 * and qtwWorldReset must run before the next load.
 */
#include "Qge/Com/QglTw/qtwworldleast.h"

#include <cstring>

#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qobjleast.h"
#include "Qge/qgeassert.h"
#include "Qge/QgeMods/qbytes.h"

namespace {
uint32_t gOpen;
uint8_t  gRecord[kQtwSceneRecordSize];

}  // namespace

int qtwworldLoad(const void* scene, const char*)
{
    QGE_ASSERT(!gOpen, "There is already a world open");
    // The flag is set only when records of types 1 and 4 both exist.
    if (!qtwworldFindRecord(scene, 1, nullptr) || !qtwworldFindRecord(scene, 4, nullptr))
        return 0;
    gOpen = 1;
    return 1;
}

int qtwWorldReset()
{
    gOpen = 0;
    return 1;
}

const uint8_t* qtwworldFindRecord(const void* scene, int32_t type, uint32_t* size)
{
    const uint8_t* block  = static_cast<const uint8_t*>(scene);
    // The length at offset 4 leaves out the 8-byte chunk header: 100 there means 108 bytes.
    QfileHandle*   file   = qfileOpenRamDisk(block, qLe32(block + 4) + 8);
    if (!file)
        return nullptr;
    QiffReader*    reader = qiffOpen(file, qiffId("SCEN"), 0);
    const uint8_t* found  = nullptr;
    for (int more = qiffFindChunk(reader, qiffId("SCFI")); more && !found; more = qiffNextChunk(reader, qiffId("SCFI"))) {
        QGE_ASSERT(qiffChunkSize(reader) == kQtwSceneRecordSize, "Chunk out of sync");
        uint8_t r[kQtwSceneRecordSize];
        qiffRead(reader, r, sizeof r);
        if (r[0] != uint8_t(type))
            continue;
        r[kQtwSceneRecordSize - 1] = 0;  // the name ends inside the record
        // The result points at this shared buffer, so the next successful search overwrites it.
        std::memcpy(gRecord, r, sizeof r);
        if (size)
            *size = qLe32(r + 4);
        found = gRecord;
    }
    qiffClose(reader);
    qfileClose(file, nullptr);
    return found;
}

QObj* qtwworldCreateObject() { return qobjLeastCreate(2, nullptr); }

uint32_t qtwWorldLeastOpen() { return gOpen; }
