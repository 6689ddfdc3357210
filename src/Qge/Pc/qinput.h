#pragma once
#include <cstdint>

// The engine's input: the pad pool and DirectInput.
int qinputCreate();
// Destroys every pad and forgets DirectInput, so that qinputCreate may run again.
int qinputDestroy();
