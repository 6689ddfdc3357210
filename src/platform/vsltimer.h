#pragma once
#include "compat/vslwin32.h"

// WinMM multimedia timers: a thread per timer, at most eight at once.
UINT VSL_WINAPI vslStandTimeGetDevCaps(TIMECAPS* caps, UINT size);
UINT VSL_WINAPI vslStandTimeBeginPeriod(UINT ms);
UINT VSL_WINAPI vslStandTimeEndPeriod(UINT ms);
UINT VSL_WINAPI vslStandTimeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user,
                                     UINT flags);
UINT VSL_WINAPI vslStandTimeKillEvent(UINT id);

// Kills every live timer; at platform shutdown.
void vslTimerShutdown();
