/*
 * Fills a device's table with one generated function per standard, because the index is not among
 * the arguments a table function gets. Each call is logged, then answered by its hook or by the
 * stored answer.
 */
#include "support/recordingstandards.h"

#include <utility>

namespace {
RecordingStandards* gStandards;

template <int32_t I>
int32_t recorded(void* out, void* in, int32_t n) {
    StandardCall call = {I, out, in, n};
    gStandards->calls.push_back(call);
    // A hook can do its work and return -1 to keep the stored answer; 0 counts as an answer.
    if (gStandards->hook[I]) {
        int32_t r = gStandards->hook[I](call);
        if (r >= 0) return r;
    }
    return gStandards->answer[I];
}

template <int32_t... I>
void fill(TwStandardFunc* table, std::integer_sequence<int32_t, I...>) {
    ((table[I] = recorded<I>), ...);
}
}  // namespace

RecordingStandards::RecordingStandards() : answer{}, hook{} {
    for (int32_t& a : answer) a = 1;
}

std::vector<StandardCall> RecordingStandards::callsTo(int32_t index) const {
    std::vector<StandardCall> out;
    for (const StandardCall& c : calls) {
        if (c.index == index) out.push_back(c);
    }
    return out;
}

void recordingStandardsInstall(FakeDevice& device, RecordingStandards* standards) {
    // The pointer is kept, so the standards must outlive the device's use of them.
    gStandards = standards;
    fill(device.standards, std::make_integer_sequence<int32_t, kTwNumStandards>{});
}
