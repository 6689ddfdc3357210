/*
 * Runs the built program as a child process and gathers its exit code and output. runProgram
 * forks, sets up the child's environment, output file and folder, then polls until the child ends
 * or the time is up. The other functions build on it: programCopy supplies a program to run,
 * programEveryLevelSave drives the menus by scripted keys to get a save, and programRecordedRun
 * makes a recording or plays one back.
 */
#include "support/processrun.h"

#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/vsllog.h"
#include "support/fastclock.h"
#include "support/saveimage.h"
#include "support/tempdir.h"
#include "support/waitfor.h"

ProcessRun runProgram(const std::string& exe, const std::string& cwd, const std::vector<std::string>& env,
                      const std::vector<std::string>& args, const char* termWhen, int limitMs,
                      const std::function<void()>& watch)
{
    ProcessRun         r;
    std::string out = cwd + "/.output";
    pid_t       pid = fork();
    if (pid == 0) {
        // scripts/coverage.sh: the program's own counters land apart from the tests'
        if (const char* dir = getenv("VSL_COVERAGE_PROGRAM"))
            setenv("GCOV_PREFIX", dir, 1);
        for (const std::string& e : env) {
            // Only the first '=' splits the entry, so "A=b=c" sets A to "b=c" and "A=" sets it
            // empty.
            size_t eq = e.find('=');
            if (eq == std::string::npos)
                unsetenv(e.c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
        }
        // Opened before the chdir, because a relative `cwd` inside `out` would no longer lead
        // there afterwards. A relative `exe`, though, is looked up from the new folder.
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        if (chdir(cwd.c_str()) != 0)
            _exit(120);
        std::vector<char*> argv = {(char*)exe.c_str()};
        for (const std::string& a : args)
            argv.push_back((char*)a.c_str());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(121);
    }
    int  status = 0;
    bool termed = false;
    // A waitpid error (-1) counts as ended too, so the poll does not go on waiting for a child
    // that cannot be waited for.
    auto ended  = [&] { return waitpid(pid, &status, WNOHANG) != 0; };
    bool done   = waitFor([&] {
        // Called before the exit check, so the poll that finds the child gone has still shown its
        // files to the watcher.
        if (watch)
            watch();
        if (ended())
            return true;
        if (termWhen && !termed && readFile(out).find(termWhen) != std::string::npos) {
            kill(pid, SIGTERM);
            termed = true;
        }
        return false;
    }, limitMs);
    if (!done) {
        // SIGKILL cannot be caught, so the blocking wait after it returns and fills in the status,
        // giving code -9.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // An exit with 3 gives 3; death by SIGTERM gives -15. A program that catches SIGTERM and exits
    // by itself gives its own code.
    r.code   = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    r.output = readFile(out);
    return r;
}

std::string programCopy(const std::string& dir)
{
    const std::string built = std::string(vslProgramDir()) + "../src/OpenVastrel";
    const std::string exe   = dir + "/OpenVastrel";
    std::error_code   e;
    // copy_file without options fails when the target exists, so `dir` must not hold a copy yet.
    if (!std::filesystem::exists(built, e) || !std::filesystem::copy_file(built, exe, e))
        return "";
    return exe;
}

std::string programEveryLevelSave(const std::string& exe, const std::string& gameDir, const std::string& ini,
                                  std::string* why)
{
    const std::string file = gameDir + "/save/SAVE.DAT";
    std::error_code   e;
    // Without this, a save from an earlier run could pass for this run's result.
    std::filesystem::remove(file, e);
    const ProcessRun r =
        runProgram(exe, gameDir,
                   withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=200", "VSL_KEYS=f6:up,f20:up,f34:enter,f100:esc",
                                  "VSL_GPU=null", "VSL_SIM_HASH", "VSL_RECORD", "VSL_REPLAY", "DISPLAY",
                                  "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"}));
    std::string save = readFile(file);
    if (r.code != 0 || save.size() != SaveImage::kSize) {
        *why = "the options wrote no save (exit " + std::to_string(r.code) + ")\n" + r.output;
        return "";
    }
    save[SaveImage::career(0, 4)] = 12;
    return save;
}

ProcessRun programRecordedRun(const std::string& exe, const std::string& gameDir, const std::string& ini,
                              const std::string& keys, int frames, const std::string& rec, const std::string& hash,
                              bool replay)
{
    // Each variable of the mode not in use is named without '=', which removes it, so a value in
    // the test's own environment cannot mix recording with playback.
    return runProgram(exe, gameDir,
                      withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=" + std::to_string(frames),
                                     "VSL_TIME_BASE=0x40000000", replay ? std::string("VSL_KEYS") : "VSL_KEYS=" + keys,
                                     replay ? "VSL_RECORD" : "VSL_RECORD=" + rec,
                                     replay ? "VSL_REPLAY=" + rec : std::string("VSL_REPLAY"), "VSL_SIM_HASH=" + hash,
                                     "VSL_SIM_TRACE=1", "VSL_GPU=null"}));
}
