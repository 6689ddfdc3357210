#pragma once
#include <cstdint>

// The pads; the devices come with the pad module.
int qinputCreate();
int qinputDestroy();
