#pragma once
// The menus' sound events heard while it lives, in order, and the menus'
// texts read back.
#include <string>
#include <vector>

struct GuiElement;

class MenuSoundLog {
public:
    MenuSoundLog();   // listens in place of the sound front
    ~MenuSoundLog();  // the sound front again
    std::vector<int> events;
    // Only the menu's own events (2000-2009): volumes and states left out.
    std::vector<int> menu() const;
};

// An element's text, "" when it has none.
std::string guiTestText(GuiElement* e);

// A string set of the texts from id `first` on.
std::string stringSetBytes(unsigned first, const std::vector<std::string>& texts);
