#pragma once
#include "platform/vsltrap.h"

// A failed engine assertion: the fatal-error routine reports and ends the
// program. The routine is reached through a slot so that a fuzz target can
// catch the end of a malformed input and go on with the next.
typedef void (*QgeFatalFn)(const char* message, const char* file, int line, int zero) __attribute__((noreturn));
extern QgeFatalFn gQgeFatal;

#define QGE_FAIL(why) gQgeFatal((why), __FILE__, __LINE__, 0)
#define QGE_ASSERT(cond, why) \
    do {                      \
        if (!(cond))          \
            QGE_FAIL(why);    \
    } while (0)
