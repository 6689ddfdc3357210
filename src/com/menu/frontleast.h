#pragma once
// The screens of the front end not built yet, in their least forms: each
// goes back to the main menu.
#include <cstdint>

void extrasMenuInit();
