/*
 * Touches a sound bank's tables through the winload accessors, so that a bad offset or size shows
 * up as a bad read. fuzzQsdMixer brings up the offline mixer, and fuzzQsdWalk adds what it reads
 * from one slot into a sum that ends in gFuzzQsdSink. Each table is walked for at most 4096
 * records.
 */
#pragma once
// A registered sound bank read as the mixer and the sequencer read it: every
// record of every table, sample data and event data to their last byte.
#include <cstdint>

#include "Pc/qge/sound/winchan.h"
#include "Pc/qge/sound/winload.h"
#include "sound/vsldsound.h"

// Once per process: unloading cuts a bank's voices on the mixer.
inline void fuzzQsdMixer()
{
    // Stays false when winchanInit fails, so the next call tries again.
    static bool mixer = false;
    if (!mixer) {
        vslSoundSetOfflineRate(22050);
        WinchanInitParams p = { (HWND)1, 0, 22050, 0, 0.0f };
        mixer               = winchanInit(&p) == 0;
    }
}

// Volatile, so the compiler has to keep the sum and the reads behind it.
inline volatile uint32_t gFuzzQsdSink;

// Sample bytes are read only when whole is set; the other tables are read either way.
inline void fuzzQsdWalk(uint16_t slot, bool whole)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < winloadGetVoiceCount(slot) && i < 4096; i++) {
        const QsdVoice* v = winloadGetVoice(slot, i);
        sum += v->sample + v->pitch + v->bankSlot;
    }
    for (uint32_t i = 0; i < winloadGetSampleFileCount(slot) && i < 4096; i++) {
        const WinloadSampleFile* f = winloadGetSampleFile(slot, i);
        sum += f->offset + f->size;
    }
    for (uint32_t i = 0; i < winloadGetSampleCount(slot) && i < 4096; i++) {
        const WinloadSample* s = winloadGetSample(slot, i);
        if (!whole || s->sampleFile == 0xFFFF || !s->data)
            continue;
        uint32_t bytes = winloadGetSampleFile(slot, s->sampleFile)->size;
        // Steps through the data and then takes the last byte: of 100 bytes, 0, 61 and 99.
        for (uint32_t b = 0; b < bytes; b += 61)
            sum += s->data[b];
        if (bytes)
            sum += s->data[bytes - 1];
    }
    for (uint32_t i = 0; i < winloadGetPhraseCount(slot) && i < 4096; i++)
        sum += (uint32_t)(uintptr_t)winloadGetPhrase(slot, i);
    for (uint32_t i = 0; i < winloadGetTrackDefCount(slot) && i < 4096; i++) {
        const WinloadTrackDef* t = winloadGetTrackDef(slot, i);
        for (uint32_t b = 0; b < t->eventBytes; b += 37)
            sum += t->events[b];
        sum += t->events[t->eventBytes - 1];
    }
    for (uint32_t i = 0; i < winloadGetKeymapCount(slot) && i < 4096; i++) {
        const QsdKeymap* k = winloadGetKeymap(slot, i);
        for (uint32_t n = 0; n < k->count; n++)
            sum += qsdKeymapKeys(k)[n].voice + (uint32_t)qsdKeymapKeys(k)[n].semitones;
    }
    gFuzzQsdSink = sum;
}
