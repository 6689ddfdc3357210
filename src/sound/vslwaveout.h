#pragma once

// The waveOut stand-ins; not built yet: each reports itself like a trap.
void vslStandWaveOutOpen();
void vslStandWaveOutPrepareHeader();
void vslStandWaveOutUnprepareHeader();
void vslStandWaveOutWrite();
void vslStandWaveOutPause();
void vslStandWaveOutRestart();
void vslStandWaveOutReset();
void vslStandWaveOutClose();
void vslStandSndPlaySoundA();
