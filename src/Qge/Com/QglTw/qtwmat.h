#pragma once

// Materials; the material module fills these in.
int qtwmatInitialize();
int qtwmatShutdown();
