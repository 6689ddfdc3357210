#pragma once

// Models; the model module fills these in.
int qtwModelSystemInitialize();
int qtwModelSystemShutdown();

// The engine's clump plugin on the library's clumps: 1, or 0 when refused.
int qtwMdlRegisterPlugin();
