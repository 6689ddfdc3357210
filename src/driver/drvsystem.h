#pragma once

// The device dialog stand-in; not built yet: it reports itself like a trap.
void vslStandDialogBoxParamA();
