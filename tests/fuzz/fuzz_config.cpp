// Random text as the settings file: parsed as the loader parses it, then every
// known key looked up as text, integer and option.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/vslconfig.h"

namespace {
const char* const kKeys[] = {
    "general.vanilla",     "general.game_dir",  "input.dpad_steering", "input.stick_8way", "audio.smooth_resample",
    "audio.music_dir",     "audio.mute",        "video.width",         "video.height",     "video.depth",
    "video.fullscreen",    "ui.confirm_quit",   "video.widescreen",    "video.aspect",     "video.fov_scale",
    "video.max_hfov",      "video.hud",         "video.hud_aspect",    "video.menus",      "video.movies",
    "video.scale_filter",  "video.ui_filter",   "video.interpolate",   "video.max_fps",    "video.vsync",
    "video.backend",       "video.full_draw_distance", "unknown.key"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);  // ends at the first zero byte, as a file's text would
    vslConfigLoadText(text.c_str(), "fuzz.ini");
    for (const char* key : kKeys) {
        if (const char* value = vslConfigString(key))
            if (std::strlen(value) > 511)
                std::abort();
        vslConfigInt(key, 7);
        vslConfigOption(key, 1, 0);
    }
    return 0;
}
