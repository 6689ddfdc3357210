#pragma once

// Stand-ins being built in other modules: each reports itself like a trap until
// its own module takes its place in the stand-in table.
void vslStandDirectInputCreateEx();
