#pragma once
// The in-game shell's entry points as the application calls them, in their
// least forms until the shell itself exists: motions opened and the save
// defaults made at start-up, a level that starts and ticks without riders
// and leaves for the menus on a press of pause, and a hook through which a
// caller can end the level from its tick.
#include <cstdint>

struct QActor;

int32_t actionOpenMotions();  // 0; a missing motion library is fatal
int32_t actionInitialize();   // 0 ok, 1 failure
int32_t actionUpdate();       // 0
void    actionShutdown();
int32_t actionPickDemo();     // the demo count / 3; sets the demo's level
// The action mode (riderleast): 0 play, 2 and 3 replay viewing, 4 the demo.
extern uint8_t gActionMode;
int32_t        cameraPlaybackActive();  // the action mode
QActor* actionRiderActor(int32_t player);  // the player's rider actor, or null

// Run by every actionUpdate when set (tests and tools: a level that asks for
// the menus).
extern void (*gActionTickHook)();
