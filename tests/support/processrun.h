#pragma once
// The built program run as a process, for whole-program tests.
#include <functional>
#include <string>
#include <vector>

struct ProcessRun {
    int         code = -1000;  // exit code, or -signal
    std::string output;
};

// Runs the program with the environment changes given ("NAME=value" sets,
// "NAME" removes) in the folder given; sends SIGTERM once its output holds
// termWhen when that is given, and ends it after `limitMs`. `watch`, when
// given, looks at the run's files at every poll while it runs.
ProcessRun runProgram(const std::string& exe, const std::string& cwd, const std::vector<std::string>& env,
                      const std::vector<std::string>& args = {}, const char* termWhen = nullptr, int limitMs = 60000,
                      const std::function<void()>& watch = {});

// The built program copied into `dir`, so that its log and settings files land
// there: its path, or "" when it is not built or cannot be copied.
std::string programCopy(const std::string& dir);

// The save a first start's own options write (up twice to them, in and out
// again), with every level open to the first rider: its bytes, or "" with
// *why set. The game folder's old save is removed first.
std::string programEveryLevelSave(const std::string& exe, const std::string& gameDir, const std::string& ini,
                                  std::string* why);

// One headless run on the fast clock, from the game folder, with the settings
// ini, `frames` long, its simulation hash into `hash`: the keys recorded into
// `rec`, or with `replay` that recording played back without keys.
ProcessRun programRecordedRun(const std::string& exe, const std::string& gameDir, const std::string& ini,
                              const std::string& keys, int frames, const std::string& rec, const std::string& hash,
                              bool replay);
