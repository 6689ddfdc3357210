#pragma once
// Channel operations for the sequencer, the 3-D sources and the sound front
// that record every call as a line of text ("tick op handle value"; a one-shot
// as "tick play voice cents volume pan pPriority") and hand out handles from a
// pool of a chosen size, in place of the channel manager.
#include <cstdint>
#include <string>
#include <vector>

#include "Pc/qge/sound/winload.h"

struct ChanRecorder {
    int                      tick = 0;      // written at the head of each line
    int                      channels = 24; // handles that can be held at once
    std::vector<std::string> calls;
    const QsdVoice*          voiceOf[64] = {};  // what getVoice answers; a test may change it
    bool                     held[64] = {};
    const QsdVoice*          voiceBase = nullptr;  // alloc lines name voices by index from here
    std::string (*voiceName)(const QsdVoice*) = nullptr;  // or by this, when set

    std::vector<std::string> take();  // the calls so far, emptied
};

// Installs the recorder in place of the channel manager; null puts it back.
void chanRecorderInstall(ChanRecorder* recorder);
