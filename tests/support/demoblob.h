#pragma once
// Replay blobs as the replay library holds the attract demos: the header of
// an input-only replay (no snapshots) and its event stream.
#include <cstdint>
#include <string>
#include <vector>

struct DemoEvent {
    uint8_t  kind;  // 0 buttons (value: the XOR of the words), 1 stick A, 2 stick B
    uint8_t  wait;  // ticks after the previous event
    uint16_t value;
};

struct DemoBlobSpec {
    uint32_t               ticks = 0;
    std::vector<DemoEvent> events;
    uint32_t               capacity = 0;   // 0: the events' bytes rounded up to 4
    uint32_t               stream   = 64;  // rel offset of the stream
    uint8_t                config   = 0;
};

std::string demoBlob(const DemoBlobSpec& spec);
