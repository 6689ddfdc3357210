// Random bytes as a motion bank: every motion its index names is found, its
// markers read, and it is played, mirrored, blended and skimmed.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "com/qge/qmotion.h"
#include "fuzzcatch.h"

namespace {
// Registers the bytes as the sole bank and steps through its entries, sending each motion through
// lookup, markers, playing, blending and skimming on one actor whose pose carries over from motion
// to motion.
void run(const uint8_t* data, size_t size)
{
    static std::unique_ptr<QActorPose> pose(new QActorPose);
    // The static pose outlives the call, so it is zeroed here; otherwise a result could depend on
    // earlier inputs.
    std::memset(pose.get(), 0, sizeof(QActorPose));
    QActor actor{};
    actor.type  = 1;
    actor.flags = 0x05;
    actor.scale = {1.0f, 1.0f, 1.0f};
    actor.pose  = pose.get();

    const std::string bank(reinterpret_cast<const char*>(data), size);  // a bank of exactly these bytes
    gMotionBankCount = 0;
    // A copy serves as the cursor, so stepping does not alter the entry that the add returned.
    QMotionBank  walk = *qmotionBankAdd(bank.data(), uint32_t(bank.size()), 1);
    QMotion      previous = nullptr;
    int          n        = 0;
    while (QMotionEntry* e = qmotionBankNext(&walk)) {
        if (++n > 16)
            break;
        QMotion m = e->motion;
        qmotionFind(e->id);
        QMotionMarker markers[64];
        // The array holds 64 markers; a motion that counts more skips this read and only has its
        // first marker fetched.
        if (qmotionMarkerCount(m) <= 64)
            qmotionGetMarkers(m, markers);
        qmotionGetFirstMarker(m, markers);
        // Odd turns mirror: the first motion is mirrored, the second is not.
        const uint32_t mirror = (n & 1) ? uint32_t(kMotionMirror) : 0u;
        qactorPlayMotion(&actor, m, 0.0f, kMotionRestart | mirror);
        for (int i = 0; i < 8; i++)
            qactorPlayMotion(&actor, m, 1.5f, mirror);
        const uint32_t flags[2] = {kMotionRestart, kMotionRestart | kMotionMirror};
        // The first motion has no predecessor and is blended with itself.
        qactorBlendMotions(&actor, m, previous ? previous : m, flags, 0.3f);
        const uint8_t mask[19] = {1, 0, 1};
        qactorBlendMotionsMasked(&actor, m, previous ? previous : m, flags, mask);
        float scale[19];
        qactorSampleScaled(&actor, m, kMotionRestart, scale);
        QActorPoseRec skim{};
        qactorMotionSkim(&skim, m, 5, mirror);
        previous = m;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The comma expression builds the tables once, on the first input.
    static const int maths = (qmathInitTables(), 0);
    (void)maths;
    if (size > (1u << 16))
        return 0;
    fuzzCatching([&] { run(data, size); });
    return 0;
}
