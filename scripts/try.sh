#!/usr/bin/env bash
# Builds, writes the tests' synthetic game folder into a scratch folder and
# runs OpenVastrel in it, in a window, with the arguments given
# ([DATABASE] [-rW.H.D], as scripts/run.sh takes them): a way to see the
# program without the game's data.
#
# The folder ($VSL_TRY_DIR, else try-game/ in the build folder) is kept
# between runs, with its save and settings; its game data is written again
# whenever the writer has been rebuilt. The settings file there starts as a
# window of 800 x 600.
#
# Without a display it says how to run under one, unless asked to run
# headless: VSL_GPU=null or VSL_KEYS set runs with the null GPU (scripted
# keys, when given, drive the menus) and stops after VSL_QUIT_FRAMES frames
# (600 when not given), so that it never waits for a window nobody sees.
# VSL_TRY_BUILD=0 skips the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VSL_BUILD_DIR:-$root/build}
if [ "${VSL_TRY_BUILD:-1}" != "0" ]; then
  bash "$root/scripts/build.sh"
fi
writer="$build/tests/writegamefolder"
program="$build/src/OpenVastrel"
for f in "$writer" "$program"; do
  if [ ! -x "$f" ]; then echo "try.sh: $f is not built" >&2; exit 1; fi
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  if [ "${VSL_GPU:-}" != "null" ] && [ -z "${VSL_KEYS:-}" ]; then
    cat >&2 <<EOF
try.sh: no display to open the window on. Run it under one, for example
  xvfb-run -a -s "-screen 0 1280x1024x24" scripts/try.sh $*
or headless, with the null GPU and scripted keys (see VSL_KEYS in the README):
  VSL_GPU=null VSL_KEYS=f6:up,f20:up,f34:enter VSL_QUIT_FRAMES=300 scripts/try.sh $*
EOF
    exit 2
  fi
  export VSL_GPU=null SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
  if [ -z "${VSL_QUIT_FRAMES:-}" ]; then
    echo "try.sh: headless: stopping after 600 frames (VSL_QUIT_FRAMES)" >&2
    export VSL_QUIT_FRAMES=600
  fi
fi

dir=${VSL_TRY_DIR:-$build/try-game}
game="$dir/game"
stamp="$dir/writer.stamp"
mkdir -p "$game"
if [ ! -f "$stamp" ] || [ "$writer" -nt "$stamp" ] || [ ! -f "$game/Scene.Txt" ]; then
  # the game data afresh; the save stays
  find "$game" -mindepth 1 -maxdepth 1 ! -name save -exec rm -rf {} +
  "$writer" "$game"
  touch "$stamp"
  echo "try.sh: synthetic game folder written to $game" >&2
fi
config=${VSL_CONFIG:-$dir/OpenVastrel.ini}
if [ -z "${VSL_CONFIG:-}" ] && [ ! -f "$config" ]; then
  printf '[video]\nfullscreen = 0\nwidth = 800\nheight = 600\n' >"$config"
fi
cd "$game"
# the program's first word names the scene database
if [ $# -gt 0 ] && [ "${1#-}" != "$1" ]; then set -- Scene.Txt "$@"; fi
VSL_CONFIG="$config" exec "$program" "$@"
