/*
 * Lets a test run itself again in a child process and there call the program's main loop directly.
 * runProgramChild starts this same executable filtered to the current test and passes the log
 * folder in an environment variable. That variable is also the mark by which programChild() tells
 * the child from the parent, so the folder must not be empty.
 */
#include "support/programchild.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/vsllog.h"
#include "platform/vslmain.h"
#include "support/fastclock.h"

namespace {
constexpr const char* kChildVariable = "VSL_PROGRAM_CHILD";  // the log folder
}

bool programChild()
{
    const char* v = getenv(kChildVariable);
    return v && v[0];
}

std::string programChildLogDir() { return programChild() ? getenv(kChildVariable) : ""; }

ProcessRun runProgramChild(const std::string& cwd, const std::string& logDir, std::vector<std::string> env,
                           int limitMs)
{
    char    self[1024];
    // readlink adds no terminating 0, hence the byte kept free for it. On failure the result keeps
    // its default code, -1000.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    self[n]                           = 0;
    // Null outside a running test, so this may be called only from within one.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    env.push_back(std::string(kChildVariable) + "=" + logDir);
    // the parent may be running a test that is off by default
    return runProgram(self, cwd, withFastClock(std::move(env)), {filter, "--gtest_also_run_disabled_tests"}, nullptr,
                      limitMs);
}

void programChildMain(const std::vector<std::string>& args)
{
    vslLogOpenIn((programChildLogDir() + "/").c_str());
    std::vector<char*> argv = {const_cast<char*>("OpenVastrel")};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int code = vslMain(int(argv.size() - 1), argv.data());
    // _exit does not flush stdio, so buffered output would be lost without this.
    fflush(nullptr);
    _exit(code);
}
