#pragma once

// Makes the game folder (the one with Scene.Txt) the working folder: 0, else -1.
int vslGameDirPrepare();
