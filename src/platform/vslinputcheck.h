#pragma once
// Repeats every stand-in device call on the real DirectInput and logs where the answers differ.
#include <cstdint>

#include "compat/vsldinputtypes.h"

struct InputMirror;
struct PadSample;

int          vslCheckEnabled();
void         vslCheckStart(HINSTANCE instance, DWORD version, const GUID* iid);
InputMirror* vslCheckOpen(int isKeyboard, const GUID* iid);
void         vslCheckRelease(InputMirror* mirror);
void         vslCheckReset();

void vslCheckSetDataFormat(InputMirror* m, const DIDATAFORMAT* format, HRESULT ours);
void vslCheckSetCooperativeLevel(InputMirror* m, HWND window, DWORD flags, HRESULT ours);
void vslCheckSetProperty(InputMirror* m, const GUID* property, const DIPROPHEADER* header, HRESULT ours);
void vslCheckAcquire(InputMirror* m, HRESULT ours);
void vslCheckUnacquire(InputMirror* m, HRESULT ours);
void vslCheckPoll(InputMirror* m, HRESULT ours);
void vslCheckDeviceInfo(InputMirror* m, const DIDEVICEINSTANCEA* ours, HRESULT result);
void vslCheckKeyboardState(InputMirror* m, HRESULT ours, const uint8_t* state);
void vslCheckJoyState(InputMirror* m, HRESULT ours, const DIJOYSTATE* state, const PadSample* sample);

void     vslCheckSummary();
uint64_t vslCheckDifferences();

// Test seam: where the real DirectInput is looked up (null restores the system's lookup).
void vslCheckSetRealProc(void* (*proc)(const char* dll, const char* function));
