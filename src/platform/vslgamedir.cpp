/*
 * Finds the folder that holds Scene.Txt and makes it the process's working folder, so that
 * relative file names resolve there. vslGameDirPrepare tries the current folder, the program's own
 * folder and the configured one in that order, and falls back to askUser. That shows a folder
 * dialog whose answer comes through the callback onPicked and the shared gPick variables, while
 * askUser waits on gPickState. A chosen folder is entered first and then written to the settings
 * file if it would survive the parser.
 */
#include "platform/vslgamedir.h"

#include <SDL3/SDL.h>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/vslconfig.h"
#include "platform/vslcstr.h"
#include "platform/vsldialog.h"
#include "platform/vsllog.h"

namespace {
// Filled before gPickState becomes 1, so a reader that has seen 1 may use it without a lock.
char             gPicked[1024];
std::atomic<int> gPickState;  // 0 pending, 1 chosen, -1 cancelled or failed
std::atomic<bool> gPickFailed; // set before the state: the dialog could not be shown

const char kAskText[] =
    "Choose the folder where the game is installed: the one with Scene.Txt and the Assets folder in it.\n\n"
    "You only need to do this once; the choice is saved in OpenVastrel.ini.";
const char kWrongText[] =
    "That folder does not contain the game (no Scene.Txt in it).\n\n"
    "Please choose the folder the game was installed to.";

// Tries the exact name first, then scans the folder for the name in another case.
bool hasSceneFile(const char* folder)
{
    size_t n = strlen(folder);
    // A folder that ends in a separator gets no second one: "/games/v" and "/games/v/" both give
    // "/games/v/Scene.Txt".
    const char* sep = (n && (folder[n - 1] == '/' || folder[n - 1] == '\\')) ? "" : "/";
    char path[1100];
    // snprintf returns the length it wanted, so a path that was cut is refused instead of testing
    // some other file. The longest folder enter() takes, 1023 characters, still fits.
    if ((size_t)snprintf(path, sizeof path, "%s%sScene.Txt", folder, sep) >= sizeof path)
        return false;
    struct stat st;
    if (stat(path, &st) == 0)
        return true;
    // Installed copies differ in the case of the name.
    DIR* dir = opendir(n ? folder : ".");
    if (!dir)
        return false;
    bool found = false;
    while (struct dirent* e = readdir(dir))
        if (vslAsciiStricmp(e->d_name, "Scene.Txt") == 0) {
            found = true;
            break;
        }
    closedir(dir);
    return found;
}

// The working folder belongs to the whole process, so relative paths in all threads change with
// it.
bool enter(const char* folder) { return strlen(folder) < 1024 && chdir(folder) == 0; }

// The settings parser cuts comments, blanks at either end and long values:
// a folder that would not come back whole is used for this run only.
bool survivesSettings(const char* folder)
{
    size_t n = strlen(folder);
    // The test for an empty string also protects folder[n - 1] below.
    if (n == 0 || n > 511)
        return false;
    if (strpbrk(folder, ";#\r\n"))
        return false;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return !blank(folder[0]) && !blank(folder[n - 1]);
}

// Without a dialog the settings file is the only way in: name it as the
// system knows it, so that the user can find it.
void tellTheSettingsFile(bool box)
{
    const char* path = vslConfigPath();
    char        real[PATH_MAX];
    // realpath fails for a file that does not exist; the path then stays as it was configured.
    if (path && realpath(path, real))
        path = real;
    char text[PATH_MAX + 300];
    if (path) {
        vslLog("game folder: no folder dialog: set game_dir under [general] in %s to the game's folder "
               "(the one with Scene.Txt)\n", path);
        snprintf(text, sizeof text,
                 "No folder dialog can be shown. Set game_dir under [general] in the settings file %s to the "
                 "folder where the game is installed (the one with Scene.Txt in it), for example:\n\n"
                 "[general]\ngame_dir = /home/me/Vastrel",
                 path);
    } else {
        vslLog("game folder: no folder dialog and no settings file: start the program in the game's folder, or "
               "set game_dir under [general] in a file named by VSL_CONFIG\n");
        snprintf(text, sizeof text,
                 "No folder dialog can be shown, and there is no settings file: start the program inside the "
                 "folder where the game is installed (the one with Scene.Txt in it), or name a settings file "
                 "with VSL_CONFIG and set game_dir under [general] in it.");
    }
    // askUser passes false when the video subsystem did not start, which leaves the log as the
    // only place for the message.
    if (box)
        vslDialogMessageBox(MB_OK | MB_ICONERROR, "Open Vastrel", text);
}

// The state is stored last in each branch, because askUser reads the other variables as soon as it
// is no longer 0.
void onPicked(void*, VslPickResult result, const char* folder)
{
    if (result == kVslPickFailed) {
        vslLog("game folder: the folder dialog failed: %s\n", SDL_GetError());
        gPickFailed.store(true);
        gPickState.store(-1);
    } else if (result == kVslPickCancelled || !folder) {
        // A cancel leaves gPickFailed false, so the user gets no advice about the settings file.
        gPickState.store(-1);
    } else {
        snprintf(gPicked, sizeof gPicked, "%s", folder);
        gPickState.store(1);
    }
}

int askUser()
{
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        vslLog("game folder: no video subsystem for the folder dialog: %s\n", SDL_GetError());
        tellTheSettingsFile(false);
        vslLog("game folder: none chosen, quitting\n");
        return -1;
    }
    vslDialogMessageBox(MB_OK | MB_ICONINFORMATION, "Open Vastrel", kAskText);
    for (;;) {
        // Both are reset before the dialog opens; a reset after it could wipe out an answer that
        // had already come, and the wait below would not end.
        gPickState.store(0);
        gPickFailed.store(false);
        vslDialogPickFolder(onPicked, nullptr);
        // The timeout makes the loop look at the state again at least about every 100 ms, even if
        // no event arrives with the answer.
        while (gPickState.load() == 0)
            SDL_WaitEventTimeout(nullptr, 100);
        if (gPickState.load() < 0) {
            if (gPickFailed.load())
                tellTheSettingsFile(true);
            vslLog("game folder: none chosen, quitting\n");
            return -1;
        }
        // A wrong folder opens the dialog again; cancelling is the user's way out of the loop.
        if (!gPicked[0] || !hasSceneFile(gPicked)) {
            vslDialogMessageBox(MB_OK | MB_ICONWARNING, "Open Vastrel", kWrongText);
            continue;
        }
        if (!enter(gPicked)) {
            vslLog("game folder: cannot enter %s\n", gPicked);
            vslLog("game folder: none chosen, quitting\n");
            return -1;
        }
        vslLog("game folder: %s\n", gPicked);
        // Saved only after enter() succeeded, so a folder that could not be entered is not stored.
        if (survivesSettings(gPicked))
            vslConfigAppend("general", "game_dir", gPicked);
        else
            vslLog("game folder: %s cannot be kept in the settings file (a ';' or '#', blanks at an end, "
                   "or over 511 characters); it is used for this run only\n", gPicked);
        return 0;
    }
}
}  // namespace

int vslGameDirPrepare()
{
    // Already in the right place: no chdir, and the settings are not consulted.
    if (hasSceneFile("."))
        return 0;

    const char* base = SDL_GetBasePath();
    if (base && base[0] && hasSceneFile(base)) {
        // Unlike a configured folder, one that cannot be entered here ends the search with -1.
        if (!enter(base)) {
            vslLog("game folder: cannot enter %s\n", base);
            return -1;
        }
        vslLog("game folder: %s\n", base);
        return 0;
    }

    // A configured folder that cannot be used does not stop the start; the user is asked next.
    const char* dir = vslConfigString("general.game_dir");
    if (dir) {
        if (hasSceneFile(dir)) {
            if (enter(dir)) {
                vslLog("game folder: %s\n", dir);
                return 0;
            }
            vslLog("game folder: cannot enter %s\n", dir);
        }
        vslLog("game folder: [general] game_dir = %s has no Scene.Txt\n", dir);
    }
    return askUser();
}
