#pragma once

// Starts the engine's core modules in their fixed order: 1, or 0 at the first
// module that fails (what started stays started).
int qgeInitializeSubsystems(const char* sceneName);
// The module whose start failed the last call, or null.
const char* qgeFailedStep();
