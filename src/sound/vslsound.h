/*
 * Declares argument-free sound entry points; vslAudioMuted returns 1 for muted, else 0.
 */
#pragma once

void vslSoundShutdown();
void vslMusicInstall();
int  vslAudioMuted();
