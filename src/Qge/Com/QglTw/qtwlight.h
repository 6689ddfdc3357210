#pragma once

// Lights; the light module fills these in.
int qtwLightSystemInitialize();
int qtwLightShutdown();
