/*
 * Keeps the profiler's settings and its free list of entries, and counts updates so that the
 * entries' peaks go back to zero every 60 of them. Initialization registers the update function,
 * which does nothing while the ready flag is clear.
 */
#include "Qge/QgeMods/qprofile.h"

#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Pc/pcprofile.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"

namespace {
constexpr int32_t kPeakPeriod = 60;  // drawn frames between peak resets

struct ProfileState {
    uint32_t      ready;
    float         barX, barY, barWidth, barHeight;
    QmemFreeList* entries;
    int32_t       framesLeft;
    int32_t       peakPeriod;
};
ProfileState   gQProfile;
QtwUpdateNode* gNode;  // registered once for the process

void pcProfileDestroyEntry(void* payload) { *static_cast<QprofileEntry*>(payload) = QprofileEntry{}; }
}  // namespace

int qprofileInitialize()
{
    QGE_ASSERT(!gQProfile.ready, "Already initialized");
    // ready is set before the counter is tried, so after a return of 0 a shutdown is still needed
    // before the next initialization.
    gQProfile       = ProfileState{};
    gQProfile.ready = 1;
    if (!pcProfileInitialize())
        return 0;
    gQProfile.barX       = 32.0f;
    gQProfile.barY       = 32.0f;
    gQProfile.barWidth   = 256.0f;
    gQProfile.barHeight  = 6.0f;
    gQProfile.peakPeriod = kPeakPeriod;
    gQProfile.framesLeft = kPeakPeriod;
    gQProfile.entries    = qmemFreeListCreate(sizeof(QprofileEntry), 32, pcProfileDestroyEntry);
    // The node outlives a shutdown and is reused by the next initialization, so the update is not
    // registered twice.
    if (!gNode)
        gNode = qtwRegisterUpdateFunction(4, qprofileUpdate, nullptr, 0);
    return 1;
}

int qprofileShutdown()
{
    if (gQProfile.entries)
        qmemFreeListDestroy(gQProfile.entries);
    if (gQProfile.ready)
        pcProfileShutdown();
    // Clears ready and the entries pointer too, so a second shutdown releases nothing again.
    gQProfile = ProfileState{};
    return 1;
}

// Bars would be drawn here, one per entry; no operation makes an entry, so
// a frame only counts towards the next peak reset.
int32_t qprofileUpdate(void*)
{
    if (!gQProfile.ready)
        return 1;
    if (--gQProfile.framesLeft <= 0) {
        gQProfile.framesLeft = gQProfile.peakPeriod;
        for (QmemFreeNode* n = gQProfile.entries ? qmemFreeListFirst(gQProfile.entries) : nullptr; n;
             n = qmemFreeNodeNext(n))
            static_cast<QprofileEntry*>(qmemFreeNodePayload(n))->peak = 0;
    }
    return 1;
}

int32_t qprofileFramesLeft() { return gQProfile.framesLeft; }
