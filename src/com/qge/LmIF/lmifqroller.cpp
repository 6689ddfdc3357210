/*
 * Sets up and tears down what a level needs around its riders and bikes: collision record pools,
 * the prop edge list, actors with their shadows, start positions and draw callbacks. qrollerInit
 * makes the pools and the list, and qrollerStartup then clears the per-level counters and
 * callbacks. qrollerLoadAssets fills the edge list from the scene's props, and the two create
 * functions look up models by name and wire them into actors. Both shadows end up in
 * gQrollerShadowGroup, which the registered shadow update receives. Collision and actor calls go
 * through the gOps table, so a caller can substitute its own.
 */
#include "com/qge/LmIF/lmifqroller.h"

#include <cmath>
#include <cstring>

#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qprop.h"
#include "Qge/QgeMods/qscene.h"
#include "Qge/QgeMods/qscnpts.h"
#include "Qge/QgeMods/qstring.h"
#include "Qge/qgeassert.h"
#include "com/qge/LmIF/lmif.h"
#include "com/qge/LmIF/lmifqactor.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "com/qge/LmIF/lmifqcollide.h"
#include "com/qge/LmIF/lmifmodels.h"
#include "com/qge/qactor.h"
#include "platform/vsllog.h"
#include "platform/vslslot32.h"
#include "platform/vsltrap.h"

OverlayMaterialRec  gQrollerModels[kQresOverlaySlots];
QmemFreeList*       gQresListA;
QmemFreeList*       gQresListB;
QList*              gQrollerEdgesGroup;
// Filled from index 0 upwards; only the first gQrollerSlotCount entries count. qrollerStartup
// resets the count and leaves the old contents in place.
PlayerDefRec        gQrollerSlots[kQrollerPlayerDefs];
int32_t             gQrollerSlotCount;
QrollerShadowRecord gQrollerShadowGroup;
uint32_t            gQrollerReserved;
QrollerBounds       gQrollerBounds;
QrollerDrawCallback gQrollerDrawCallbacks[kQrollerDrawCallbacks];

namespace {
// A look is one digit after "1": looks past 8 would name no model.
constexpr uint32_t kLooks = 9;

// A prop shape has at most four edges; room to spare for the builder.
constexpr uint32_t kPropEdgesMax = 16;

void realSetVisible(QObj* object, int32_t shown) { qobjSetVisible(object, shown); }

// Initialised by position, so the order must follow the members of QrollerOps. setupRider and
// setupBike share one type, so swapping them would still compile.
const QrollerOps kRealOps = {qbspBuildCollObject, qcollideBuildPropEdges, qactorClearPoseTables, qactorCreate,
                             qactorSetupRider,   qactorSetupBike,        realSetVisible};
// Never null, because qrollerSetOps puts the real table back for a null argument; calls through it
// need no check. Only the pointer is kept, so a substituted table must outlive its use.
const QrollerOps* gOps = &kRealOps;

// Puts every used node of a pool back on its free chain.
void freeAll(QmemFreeList* pool)
{
    if (!pool)
        return;
    // Asks for the first used node again on each pass, so the loop ends only because freeing a
    // node takes it off the used chain.
    while (QmemFreeNode* node = qmemFreeListFirst(pool))
        qmemFreeListFree(pool, qmemFreeNodePayload(node));
}

bool sceneHasModel(const char* name)
{
    const uint32_t hash  = qstrHash(name);
    // With no scene open the search starts at the first scene; the common scene is tried last in
    // either case.
    QSceneNode*    start = qsceneOpenScene() ? qsceneOpenScene() : qsceneFirstScene();
    return qsceneFindNode(start, 1, hash) || qsceneFindNode(qsceneCommon(), 1, hash);
}

// A model of the open scene, or null with its line when the level lacks it
// (the scene's own lookup would end the program).
QObj* findModel(const char* name)
{
    QObj* model = sceneHasModel(name) ? qsceneFindModel(0, name) : nullptr;
    if (!model)
        gQdebugPrint("QROLLER: the level has no model '%s'\n", name);
    return model;
}

// Each rider's looks are the prefix with its last character replaced by the look's digit.
void riderModelName(int32_t rider, uint32_t look, char* name)
{
    // The name must not be empty, since its last character is overwritten. Look 0 gives '1' and
    // look 8 gives '9'; look 9 would give ':', which is why callers keep look below kLooks.
    std::strcpy(name, lmifModelsRider(rider));
    name[std::strlen(name) - 1] = char('1' + look);
}

// The tables are placeholders until matched to the game's data: each name
// the level's scene lacks is logged, once for the life of the process.
bool gMissingLogged[kQrollerRiders + kQrollerBikeModels];

void logMissingModels()
{
    for (int32_t r = 0; r < kQrollerRiders; r++) {
        char name[kLmifModelNameMax + 1];
        bool found = false;
        // One look is enough for a rider to count as present, so the search stops at the first
        // hit.
        for (uint32_t look = 0; look < kLooks && !found; look++) {
            riderModelName(r, look, name);
            found = sceneHasModel(name);
        }
        if (!found && !gMissingLogged[r]) {
            gMissingLogged[r] = true;
            vslLog("models: the level's scene has no look of rider %d (\"%s\", its last character 1 to 9)\n", int(r),
                   lmifModelsRider(r));
        }
    }
    for (uint32_t b = 0; b < kQrollerBikeModels; b++) {
        const char* name = lmifModelsBike(int32_t(b));
        // Riders and bikes share one flag array, with bikes after the riders: bike 3 uses entry 12
        // + 3 = 15.
        if (!sceneHasModel(name) && !gMissingLogged[kQrollerRiders + b]) {
            gMissingLogged[kQrollerRiders + b] = true;
            vslLog("models: the level's scene has no model of bike %u (\"%s\")\n", unsigned(b), name);
        }
    }
}

// The shadow object of a model: white, hidden, and kept in the shadow record.
void takeShadow(int slot, QObj* shadow)
{
    // Slot 0 holds the rider's shadow and slot 1 the bike's. Both callers hide the shadow
    // themselves through gOps, so a substituted table sees that call.
    gQrollerShadowGroup.objects[slot] = shadow;
    qtwModelSetColor(static_cast<QtwModel*>(qobjGetModel(shadow)), 0xFFFFFFFFu);
}
}  // namespace

void qrollerSetOps(const QrollerOps* ops) { gOps = ops ? ops : &kRealOps; }

int qrollerInit()
{
    gQrollerShadowGroup.kind       = 2;
    gQrollerShadowGroup.offsets[0] = {0.0f, -500.0f, 0.0f};
    gQrollerShadowGroup.offsets[1] = {0.0f, -5.0f, 0.0f};
    // The pools and the edge list are made only when absent, so a repeated call keeps the existing
    // ones. List B holds edges and list A holds faces.
    if (!gQresListB)
        gQresListB = qmemFreeListCreate(sizeof(QBspEdge), kQrollerEdgeRecords, nullptr);
    if (!gQresListA)
        gQresListA = qmemFreeListCreate(sizeof(QBspFace), kQrollerFaceRecords, nullptr);
    gQrollerShadowGroup.objects[0] = nullptr;
    gQrollerShadowGroup.objects[1] = nullptr;
    if (!gQrollerEdgesGroup)
        gQrollerEdgesGroup = qlistCreate(kQrollerEdgeList);
    return lmifqresInit() != 0 ? 1 : 0;
}

int qrollerStartup()
{
    gQrollerReserved = 0;
    // A failed reset returns before the callbacks and the player count are cleared, so both keep
    // their earlier values.
    if (lmifqresReset() != 0) {
        gQdebugPrint("QROLLER: Failed to intialize QRES\n");
        return 1;
    }
    // Draw callbacks do not survive a startup and have to be registered again after it.
    for (QrollerDrawCallback& c : gQrollerDrawCallbacks)
        c = nullptr;
    gQrollerSlotCount = 0;
    return 0;
}

int qrollerShutdown()
{
    // Only the resource layer is shut down; the pools and the edge list stay for a later
    // qrollerInit to reuse.
    lmifqresShutdown();
    return 0;
}

void qrollerFreeLists()
{
    // The list is emptied before the pools, so no edge record is freed while the list might still
    // point to it.
    if (gQrollerEdgesGroup)
        qlistClear(gQrollerEdgesGroup, nullptr, nullptr);
    freeAll(gQresListA);
    freeAll(gQresListB);
}

void qrollerFreeModelTable()
{
    for (OverlayMaterialRec& entry : gQrollerModels)
        if (entry.texture)
            // a handle whose material has gone already names nothing
            if (QtwMaterial* m = static_cast<QtwMaterial*>(vslSlot32Get(entry.texture)))
                qtwmatReleaseTexture(m);
    // Clearing the handles makes a second call harmless: it finds no texture to release.
    std::memset(gQrollerModels, 0, sizeof gQrollerModels);
}

int qrollerLoadAssets()
{
    gQdebugPrint("%s %d %s\n", __FILE__, __LINE__, "qrollerLoadAssets");
    logMissingModels();
    for (QtwListNode* n = qobjPropList()->first; n; n = n->next) {
        // The cast relies on the list node sitting at the very start of QpropInst.
        QpropInst* prop = reinterpret_cast<QpropInst*>(n);
        // user[1] holds the prop's collision object. It is built only when missing and read again
        // below, because the build may have filled it in.
        if (!prop->user[1].data)
            gOps->buildCollObject(prop);
        const uint8_t* info = static_cast<const uint8_t*>(prop->user[0].data);
        QBspProp*      coll = static_cast<QBspProp*>(prop->user[1].data);
        // Only props with bit 0 set in their first info byte and with a collision object add
        // edges.
        if (!info || !(info[0] & 1) || !coll)
            continue;
        QBspEdge*      edges[kPropEdgesMax] = {};
        // The builder is not told the array's size, so kPropEdgesMax must stay above the most
        // edges it can write. Edges are inserted without a duplicate check, so the list has to be
        // emptied between loads.
        const uint32_t count                = gOps->buildPropEdges(coll, edges);
        for (uint32_t i = 0; i < count && i < kPropEdgesMax; i++)
            qlistInsert(gQrollerEdgesGroup, edges[i]);
    }
    return 0;
}

QActor* qrollerCreatePlayerActor(const void* riderRecord)
{
    if (gQrollerSlotCount >= kQrollerPlayerDefs)
        QGE_FAIL("Out of player defs");
    const uint8_t* r = static_cast<const uint8_t*>(riderRecord);
    int16_t        rider;
    // Copied bytewise because the record arrives as an untyped pointer with no promised alignment.
    std::memcpy(&rider, r, 2);
    const uint8_t look = r[2];
    // Checked before a player slot is claimed, so a bad record does not use up one of the two.
    if (rider < 0 || rider >= kQrollerRiders || look >= kLooks) {
        gQdebugPrint("QROLLER: no model for rider %d look %u\n", rider, look);
        return nullptr;
    }
    PlayerDefRec& def = gQrollerSlots[gQrollerSlotCount++];
    // Four bytes starting at rider also fill look and bike; the static_asserts in the header pin
    // that layout.
    std::memcpy(&def.rider, r, 4);
    gOps->clearPoseTables();

    char name[kLmifModelNameMax + 1];
    riderModelName(rider, look, name);
    QObj* model  = findModel(name);
    // The shadow is sought only once the model is found, so the single null test below covers
    // both.
    QObj* shadow = model ? findModel("Rider Shadow") : nullptr;
    if (!shadow)
        return nullptr;
    takeShadow(0, shadow);
    qtwModelSetFlags(static_cast<QtwModel*>(qobjGetModel(model)), 8, 0);
    gOps->setVisible(shadow, 0);

    // Any earlier registration is dropped first, so creating another rider does not leave two
    // shadow updates running. The bike registers none; it only fills slot 1 of the same record.
    if (gLmRollerNode)
        qtwUnregisterUpdateFunction(gLmRollerNode);
    gLmRollerNode = qtwRegisterUpdateFunction(5, qrollerUpdateShadow, &gQrollerShadowGroup, 1);

    QActor* actor = gOps->actorCreate(1);
    if (!actor)
        return nullptr;
    actor->skeleton  = 0;
    actor->modelObj  = model;
    actor->shadowObj = shadow;
    // Runs last, when the actor already has its skeleton, model and shadow.
    gOps->setupRider(actor);
    return actor;
}

QActor* qrollerCreateBikeActor(const uint32_t* bikeModel)
{
    QActor* actor = gOps->actorCreate(1);
    if (!actor)
        return nullptr;
    if (*bikeModel >= kQrollerBikeModels)
        QGE_FAIL("Invalid bike selected!");
    QObj* model  = findModel(lmifModelsBike(int32_t(*bikeModel)));
    QObj* shadow = model ? findModel("Bike Shadow") : nullptr;
    if (!shadow) {
        qactorDestroy(actor);  // the slot goes back to the table
        return nullptr;
    }
    takeShadow(1, shadow);
    qtwModelSetFlags(static_cast<QtwModel*>(qobjGetModel(model)), 8, 0);
    gOps->setVisible(shadow, 0);
    actor->skeleton  = 1;
    actor->modelObj  = model;
    actor->shadowObj = shadow;
    gOps->setupBike(actor);
    return actor;
}

PlayerDefRec* qrollerGetRecord(int32_t i)
{
    return i >= 0 && i < gQrollerSlotCount ? &gQrollerSlots[i] : nullptr;
}

uint32_t qrollerReserve(uint32_t n)
{
    // Hands out consecutive ranges: after a reset, reserving 3 returns 0, then reserving 2 returns
    // 3 and leaves the counter at 5. No upper limit is checked.
    const uint32_t first = gQrollerReserved;
    gQrollerReserved += n;
    return first;
}

void qrollerResetReserve() { gQrollerReserved = 0; }

const QrollerBounds* qrollerGetWorldBounds()
{
    float b[8];
    qtwGetParameter(2, b, nullptr);
    // The parameter comes back as two groups of four floats; the fourth of each is ignored. The
    // result is shared storage that the next call overwrites.
    gQrollerBounds.min = {b[0], b[1], b[2]};
    gQrollerBounds.max = {b[4], b[5], b[6]};
    return &gQrollerBounds;
}

int32_t qrollerGetPlayerStartPos(uint32_t n, QVec3* position, QAngle* angles)
{
    // Callers count players from 0 while markers count from 1.
    const QScenePoint* player = qtwcamFindMarker(qstrHash("Player"), n + 1);
    const QScenePoint* target = qtwcamFindMarker(qstrHash("PlayerT"), n + 1);
    if (!player) {
        // the level's scene file lacks it, whatever file was read last
        if (const QSceneNode* scene = qsceneOpenScene())
            vslTrapDataFile(scene->file);
        QGE_FAIL("Player start point not found - Using default value");
    }
    *position = player->position;
    QVec3       d      = {};
    float       length = 0.0f;
    if (target) {
        d      = {target->position.x - player->position.x, 0.0f, target->position.z - player->position.z};
        length = std::sqrt(d.x * d.x + d.z * d.z);
    }
    // a target straight above or below the start gives no heading: the marker's own turn does
    if (length > 0.0f) {
        d.x /= length;
        d.z /= length;
        // acos gives only the size of the turn, so the sign comes from z: a target along +z gives
        // minus a quarter turn, one along -z plus a quarter turn.
        QAngle yaw = qmathAcos(d.x);
        if (d.z >= 0.0f)
            yaw = QAngle(-yaw);
        angles[0] = 0;
        angles[1] = yaw;
        angles[2] = 0;
        return yaw;
    }
    QMatrix m;
    qmatrixIdentity(&m);
    const QVec3* rows[3] = {&player->a, &player->b, &player->c};
    for (int r = 0; r < 3; r++) {
        m.m[r][0] = rows[r]->x;
        m.m[r][1] = rows[r]->y;
        m.m[r][2] = rows[r]->z;
    }
    m.m[3][0] = player->position.x;
    m.m[3][1] = player->position.y;
    m.m[3][2] = player->position.z;
    QQuat q;
    qquatFromMatrix(&q, &m);
    // Both branches turn the rotation into its inverse. Negating w equals negating x, y and z
    // together, so (0, 0.7, 0, 0.7) becomes the opposite turn about y. With y near zero, flipping
    // x and z is enough.
    if (std::fabs(q.y) < 0.01f) {
        q.x = -q.x;
        q.z = -q.z;
    } else {
        q.w = -q.w;
    }
    qquatToMatrix(&m, &q);
    qmatrixToEuler(angles, &m);
    return angles[1];
}

void qrollerAddDrawCallback(QrollerDrawCallback callback)
{
    // Takes the first empty slot. The same callback added twice takes two slots and runs twice per
    // pass.
    for (QrollerDrawCallback& c : gQrollerDrawCallbacks)
        if (!c) {
            c = callback;
            return;
        }
    QGE_FAIL("registered too many draw callbacks to qroller");
}

int qrollerRunDrawCallbacks()
{
    for (QrollerDrawCallback c : gQrollerDrawCallbacks)
        if (c)
            c();
    return 0;
}

void qrollerFreeNode(void* node, QmemFreeList* pool) { qmemFreeListFree(pool, node); }
int  qrollerReturnZero() { return 0; }
void qrollerNop1() {}
void qrollerNop2() {}
