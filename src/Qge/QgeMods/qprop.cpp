/*
 * Loads prop definitions and placed props from scene chunks and keeps them in two global lists
 * until the flush. A definition has to be loaded before the props that use its id, because loading
 * a prop searches the definitions, keeps a pointer into the match and asks the scene for an object
 * by the definition's name. The lists must be initialized before the first load. The flush frees
 * the records and their user data but does not touch the models or objects they point to.
 */
#include "Qge/QgeMods/qprop.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwmdlobj.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qscene.h"
#include "Qge/qgeassert.h"
#include "Qge/QgeMods/qbytes.h"
#include "platform/vsltrap.h"

namespace {
QtwList gQpropDefs;
QtwList gQpropInsts;


// A slot's own release function is called even when data is null; the heap is used only without
// one. Clearing the slot keeps the block from being freed twice.
void releaseSlot(QpropUserSlot& slot)
{
    if (slot.release)
        slot.release(slot.data);
    else if (slot.data)
        qmemFree(slot.data);
    slot = QpropUserSlot{};
}

// Record must begin with its list node, since the node pointer is cast straight to it. The next
// pointer is saved before the record is freed, and the list is reset at the end because its links
// are stale by then.
template <typename Record>
void flush(QtwList* list)
{
    for (QtwListNode* n = list->first; n;) {
        QtwListNode* next = n->next;
        Record*      r    = reinterpret_cast<Record*>(n);
        releaseSlot(r->user[0]);
        releaseSlot(r->user[1]);
        qmemFree(r);
        n = next;
    }
    qtwListInit(list);
}
}  // namespace

void* qpropReadUserData(QiffReader* reader)
{
    if (!qiffFindChunk(reader, qiffId("OBJI")))
        return nullptr;
    uint8_t head[8];
    qiffReadRecord(reader, head, sizeof head);
    // A count past the chunk is read as far as the chunk goes (the read clamps
    // and says so); the block is zero where the read did not reach. A count
    // past the whole file is no data at all and sizes no larger block.
    const uint32_t n     = qLe32(head + 4);
    const uint32_t held  = reader->levels[0].length;
    const uint32_t block = n < held ? n : held;
    // With 10 bytes in the chunk and a count of 10, the block is 32 bytes, 10 read and 22 zeroed.
    // A count of 0 reads nothing and still gives 32 zero bytes.
    const uint32_t size  = block > kQpropUserDataMin ? block : kQpropUserDataMin;
    uint8_t*       data  = static_cast<uint8_t*>(qmemAlloc(size));
    const uint32_t got   = block ? qiffRead(reader, data, block) : 0;
    std::memset(data + got, 0, size - got);
    return data;
}

int32_t qpropLoadDef(QiffReader* reader, void*, QiffHandler*)
{
    qiffBeginModel(reader);
    QpropDef* def = static_cast<QpropDef*>(qmemAlloc(sizeof(QpropDef)));
    std::memset(def, 0, sizeof *def);
    QGE_ASSERT(qiffFindChunk(reader, qiffId("PDIN")), "qprop : Prop Def has no data!!!");
    uint8_t r[kQpropDefRecord];
    qiffReadRecord(reader, r, sizeof r);
    QGE_ASSERT(qLe32(r) == kQpropDefRecord, "qprop : Prop Def header size invalid");
    def->id = qLe32(r + 4);
    std::memcpy(def->name, r + 8, sizeof def->name);
    def->name[sizeof def->name - 1] = 0;  // a name that fills its field still ends
    // The words follow the size, the id and the 20-byte name, so they start at 4 + 4 + 20 = 28 and
    // the seventh ends at 56, the record size.
    for (int i = 0; i < 7; i++)
        def->words[i] = qLe32(r + 28 + 4 * i);

    QGE_ASSERT(qiffFindChunk(reader, qiffId("MODL")), "qprop : Prop Def has no geometry!!!");
    def->model = qtwmatLoadChunk(reader);
    qtwModelSetFlags(def->model, 2 | 8, 0);
    // The release pointer stays null from the memset, so the flush returns this block to the
    // engine heap.
    def->user[0].data = qpropReadUserData(reader);

    qtwListAdd(&gQpropDefs, def);
    qsceneAddEntry(nullptr, def->id, 1, 1, def->model);
    qiffEndModel(reader);
    return 1;
}

int32_t qpropLoad(QiffReader* reader, void*, QiffHandler*)
{
    qiffBeginModel(reader);
    QGE_ASSERT(qiffFindChunk(reader, qiffId("PRBL")), "qprop : Prop has no data!!!");
    uint8_t r[kQpropInstRecord];
    qiffReadRecord(reader, r, sizeof r);
    QGE_ASSERT(qLe32(r) == kQpropInstRecord, "qprop : Prop header size invalid");
    const uint32_t id  = qLe32(r + 4);
    QpropDef*      def = nullptr;
    // The search stops at the first match, so of two definitions with the same id the one nearer
    // the head is used.
    for (QtwListNode* n = gQpropDefs.first; n && !def; n = n->next)
        if (reinterpret_cast<QpropDef*>(n)->id == id)
            def = reinterpret_cast<QpropDef*>(n);
    // with no definition at all the definitions' file is at fault, not this one
    if (!def && !gQpropDefs.first && qsceneComponentFile(2)[0])
        vslTrapDataFile(qsceneComponentFile(2));
    QGE_ASSERT(def, "qprop : No prop def corresponds to the prop");

    QpropInst* prop = static_cast<QpropInst*>(qmemAlloc(sizeof(QpropInst)));
    std::memset(prop, 0, sizeof *prop);
    prop->id = id;
    for (int i = 0; i < 4; i++)
        prop->words[i] = qLe32(r + 8 + 4 * i);
    qtwListAdd(&gQpropInsts, prop);
    // Points into the definition record, which is why the flush frees placed props before
    // definitions.
    prop->definition = &def->id;

    QMatrix m = {};
    // Nine floats stored row by row from offset 24: row 2, column 1 is at 24 + 24 + 4 = 52. The
    // position follows at 60.
    for (int row = 0; row < 3; row++)
        for (int c = 0; c < 3; c++)
            m.m[row][c] = qLeF32(r + 24 + 12 * row + 4 * c);
    const QVec3 position = {qLeF32(r + 60) * gQtwWorldScale, qLeF32(r + 64) * gQtwWorldScale, qLeF32(r + 68) * gQtwWorldScale};

    prop->object = qsceneFindModel(0, def->name);
    QGE_ASSERT(prop->object, "qprop : Unable to create an obj based on the prop def model");
    qobjSetPosition(prop->object, &position);
    // The file holds a matrix but the object takes a quaternion, so the rotation goes through
    // Euler angles.
    QAngle angles[3];
    qmatrixToEuler(angles, &m);
    QQuat q;
    qquatFromEuler(&q, angles, 0);
    qobjSetRotation(prop->object, &q);
    prop->user[0].data = qpropReadUserData(reader);
    qiffEndModel(reader);
    return 1;
}

QtwList* qobjTreeObjectList() { return &gQpropDefs; }
QtwList* qobjPropList() { return &gQpropInsts; }

void qmemDeferredInit()
{
    qtwListInit(&gQpropDefs);
    qtwListInit(&gQpropInsts);
}

void qmemDeferredFlush()
{
    flush<QpropInst>(&gQpropInsts);
    flush<QpropDef>(&gQpropDefs);
}
