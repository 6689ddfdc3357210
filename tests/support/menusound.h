#pragma once
// The menus' sound events heard while it lives, in order, and the menus'
// texts read back.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct GuiElement;

class MenuSoundLog {
public:
    MenuSoundLog();   // listens in place of the sound front
    ~MenuSoundLog();  // the sound front again
    std::vector<int> events;
    struct Heard {
        int      type;
        intptr_t a;
        int32_t  b;
    };
    std::vector<Heard> heard;  // the same events with their first two arguments
    // Only the menu's own events (2000-2009): volumes and states left out.
    std::vector<int> menu() const;
};

// An element's text, "" when it has none.
std::string guiTestText(GuiElement* e);

// A string set of the texts from id `first` on.
std::string stringSetBytes(unsigned first, const std::vector<std::string>& texts);

// The string sets of languages 0 to 3 in the misc library (its handle
// replaced): text n of language l reads "L<l>S<n>", ids 0-699; language 0
// registered. False when a step failed.
// Texts in `overrides` (id, text) replace those of language 0.
class GuiTestMode;
bool menuTestLanguages(GuiTestMode& gui, const std::vector<std::pair<int, std::string>>& overrides = {});
