#pragma once
// What the toolkit's files share among themselves.
#include <cstdint>

#include "com/menu/gui/gui.h"

extern int32_t gGuiScreenLoaded;
extern int32_t gGuiReloadPending;
extern int32_t gGuiReloadCount;
extern int32_t gGuiSkipUpdate;  // set by every screen load: the next update skips the deferred load
extern int32_t gGuiSliding;
extern const char* gGuiAssetFile;

// The text of an element locked for reading until guiTextUnlock; null when none.
const char* guiTextLock(const GuiElement* e);
void        guiTextUnlock(const GuiElement* e);

// Focus taken or given back as the button does it.
void guiFocusTake(GuiElement* e);
void guiFocusLose(GuiElement* e);

// A backdrop that no longer lies where it was loaded (its group went) is none.
QPrimAsset* guiBackdropValid();
void        guiBackdropFree();
