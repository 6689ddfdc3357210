/*
 * Holds one fixed table of names, riders first and bikes after them, filled with placeholders and
 * then overwritten from a text file. Loading resets the table, then hands the file line by line to
 * a parser that writes a name once the whole line has passed its checks; rejected lines are logged
 * and skipped. The lookups check their range and fill in the placeholders if nothing has done so
 * yet, so they work without a load. The pointers they return lead into the table, so a later load
 * changes the text behind them.
 */
#include "com/qge/LmIF/lmifmodels.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "com/qge/LmIF/lmifqroller.h"
#include "platform/vsllog.h"

namespace {
constexpr int32_t kNames   = kQrollerRiders + int32_t(kQrollerBikeModels);
constexpr int32_t kLineMax = 256;

char gNames[kNames][kLmifModelNameMax + 1];  // riders, then bikes
bool gReady;
char gPath[512];

// The placeholders: the level data's own names are not known here.
void takePlaceholders()
{
    for (int32_t i = 0; i < kQrollerRiders; i++)
        std::snprintf(gNames[i], sizeof gNames[i], "Rider%02d ", int(i));
    // Four bikes to a rider: entry 5 becomes "Bike01_1". The loop stops one short because the last
    // bike entry is the special one.
    for (int32_t i = 0; i + 1 < int32_t(kQrollerBikeModels); i++)
        std::snprintf(gNames[kQrollerRiders + i], sizeof gNames[0], "Bike%02d_%d", int(i / 4), int(i % 4));
    std::snprintf(gNames[kNames - 1], sizeof gNames[0], "BikeSpecial");
    gReady = true;
}

const char* name(int32_t at)
{
    if (!gReady)
        takePlaceholders();
    return gNames[at];
}

// One entry line: `rider N "name"` or `bike N "name"`. Null, or why not.
const char* takeLine(char* line, int* taken)
{
    char* p = line + std::strspn(line, " \t");
    if (!*p || *p == '#' || *p == '\n' || *p == '\r')
        return nullptr;
    int32_t first = 0, count = 0;
    if (std::strncmp(p, "rider", 5) == 0 && (p[5] == ' ' || p[5] == '\t')) {
        count = kQrollerRiders;
        p += 5;
    } else if (std::strncmp(p, "bike", 4) == 0 && (p[4] == ' ' || p[4] == '\t')) {
        first = kQrollerRiders;
        count = int32_t(kQrollerBikeModels);
        p += 4;
    } else {
        return "neither a rider nor a bike";
    }
    p += std::strspn(p, " \t");
    char*      end   = nullptr;
    const long index = std::strtol(p, &end, 10);
    if (end == p || (*end != ' ' && *end != '\t'))
        return "no number";
    if (index < 0 || index >= count)
        return "number out of range";
    p = end + std::strspn(end, " \t");
    char* close = *p == '"' ? std::strchr(p + 1, '"') : nullptr;
    if (!close)
        return "no name in double quotes";
    const size_t length = size_t(close - p - 1);
    if (length == 0 || length > size_t(kLmifModelNameMax))
        return "a name of 1 to 31 characters is wanted";
    if (close[1 + std::strspn(close + 1, " \t\r\n")])
        return "text after the name";
    // Reached only when the checks above have passed, so a bad line leaves the old name. A second
    // line for the same number wins, and both count as taken.
    char* slot = gNames[first + index];
    std::memcpy(slot, p + 1, length);
    slot[length] = 0;
    (*taken)++;
    return nullptr;
}
}  // namespace

const char* lmifModelsDefaultPath()
{
    std::snprintf(gPath, sizeof gPath, "%sOpenVastrelModels.txt", vslProgramDir());
    return gPath;
}

int lmifModelsLoad(const char* path)
{
    // Reset first, so that names from an earlier load do not survive into this one.
    takePlaceholders();
    FILE* f = path ? std::fopen(path, "r") : nullptr;
    if (!f) {
        vslLog("models: cannot read %s: the built-in placeholder model names stay\n", path ? path : "(none)");
        return 0;
    }
    char line[kLineMax];
    int  number = 0, taken = 0;
    while (std::fgets(line, sizeof line, f)) {
        number++;
        const size_t n = std::strlen(line);
        if (n == sizeof line - 1 && line[n - 1] != '\n' && !std::feof(f)) {
            vslLog("models: %s line %d: longer than %d characters; the line is ignored\n", path, number,
                   kLineMax - 2);
            // Read off the rest of the long line, or its tail would be parsed as a line of its
            // own.
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
            continue;
        }
        if (const char* why = takeLine(line, &taken))
            vslLog("models: %s line %d: %s; the line is ignored\n", path, number, why);
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        // A read error part way drops the names already taken, so the table is not left half
        // filled.
        takePlaceholders();
        vslLog("models: cannot read %s: the built-in placeholder model names stay\n", path);
        return 0;
    }
    vslLog("models: %d model names from %s\n", taken, path);
    return 1;
}

const char* lmifModelsRider(int32_t rider) { return rider >= 0 && rider < kQrollerRiders ? name(rider) : nullptr; }

const char* lmifModelsBike(int32_t bike)
{
    return bike >= 0 && bike < int32_t(kQrollerBikeModels) ? name(kQrollerRiders + bike) : nullptr;
}
