#pragma once
// The program's own start and main loop inside the test process, for runs
// that need the test's hands in them (an SDL virtual pad, a table of the
// test's own): the running test is run again alone, as a child of the test
// with the fast clock preloaded (support/fastclock.h); there programChild()
// holds, and the test makes what the run needs and calls programChildMain.
#include <string>
#include <vector>

#include "support/processrun.h"

bool programChild();
// The child's folder for the log, as the parent gave it.
std::string programChildLogDir();

// The running test again in a child, in the folder given, its environment
// changed as runProgram does; the program's log goes to logDir.
ProcessRun runProgramChild(const std::string& cwd, const std::string& logDir, std::vector<std::string> env,
                           int limitMs = 60000);

// The program's start-up and main loop with these arguments; ends the process.
[[noreturn]] void programChildMain(const std::vector<std::string>& args = {});
