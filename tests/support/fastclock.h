#pragma once
// The fast clock for whole-program tests: the built program run with
// fastClockEnv() added to its environment never waits. Its clock moves only
// when its main thread reads it or sleeps (support/fastclockpreload.cpp, a
// library preloaded in place of SDL's time functions), so a level runs as
// fast as the processor allows while every tick still comes 34 ms of the
// game's clock after the last, as in a real-time run: the simulation hash
// lines are those of a real-time run of the same keys.
//
//   ProcessRun r = runProgram(exe, dir, withFastClock({"VSL_KEYS=...", "VSL_SIM_HASH=" + out}));
//
// The program's standard error then begins with the line "fastclock: ...",
// which a test can look for to know the clock was taken. Millisecond-stamped
// scripted keys ("t500:...") count the fast clock's milliseconds.
#include <string>
#include <vector>

// "LD_PRELOAD=<the library>" and what a sanitizer build needs beside it.
std::vector<std::string> fastClockEnv();

// The environment changes given, with fastClockEnv() appended.
std::vector<std::string> withFastClock(std::vector<std::string> env);
