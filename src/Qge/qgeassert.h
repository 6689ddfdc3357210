#pragma once
#include "platform/vsltrap.h"

// A failed engine assertion: the fatal-error routine reports and ends the
// program.
#define QGE_FAIL(why) vslFatalError((why), __FILE__, __LINE__, 0)
#define QGE_ASSERT(cond, why) \
    do {                      \
        if (!(cond))          \
            QGE_FAIL(why);    \
    } while (0)
