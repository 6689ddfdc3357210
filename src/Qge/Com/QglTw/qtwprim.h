#pragma once

// Immediate primitives; the primitives module fills these in.
int qtwPrimSystemInitialize();
int qtwPrimSystemShutdown();
