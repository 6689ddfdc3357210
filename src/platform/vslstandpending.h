#pragma once

// Stand-ins being built in other modules: each reports itself like a trap until
// its own module takes its place in the stand-in table.
void vslStandPeekMessageA();
void vslStandTranslateMessage();
void vslStandDispatchMessageA();
void vslStandDefWindowProcA();
void vslStandPostQuitMessage();
void vslStandShowCursor();
void vslStandClipCursor();
void vslStandAdjustWindowRect();
void vslStandGetWindowLongA();
void vslStandSetWindowTextA();
void vslStandMessageBoxA();
void vslStandTimeSetEvent();
void vslStandTimeKillEvent();
void vslStandTimeGetDevCaps();
void vslStandTimeBeginPeriod();
void vslStandTimeEndPeriod();
void vslStandDirectInputCreateEx();
