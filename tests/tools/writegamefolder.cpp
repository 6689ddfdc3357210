// Writes the tests' synthetic game folder into the folder given, so that the
// program can be tried without the game's data.
#include <cstdio>

#include "support/gamefolder.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    gameFolderWrite(argv[1]);
    return 0;
}
