#include "support/fastclock.h"

#include <cstdlib>

std::vector<std::string> fastClockEnv()
{
    // A sanitizer runtime wants to come first among the program's libraries;
    // the preloaded clock comes before it, which changes nothing it checks.
    const char* asan = getenv("ASAN_OPTIONS");
    return {std::string("LD_PRELOAD=") + VSL_FASTCLOCK_LIBRARY,
            std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                "verify_asan_link_order=0"};
}

std::vector<std::string> withFastClock(std::vector<std::string> env)
{
    for (std::string& e : fastClockEnv())
        env.push_back(std::move(e));
    return env;
}
