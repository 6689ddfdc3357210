#!/usr/bin/env bash
# Builds and runs OpenVastrel with the given arguments: [DATABASE] [-rW.H.D].
# The program takes the scene database as its first word, so an option given
# alone gets the game's own, Scene.Txt, before it. VSL_RUN_BUILD=0 skips the
# build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${VSL_RUN_BUILD:-1}" != "0" ]; then
  bash "$root/scripts/build.sh"
fi
if [ $# -gt 0 ] && [ "${1#-}" != "$1" ]; then set -- Scene.Txt "$@"; fi
exec "${VSL_BUILD_DIR:-$root/build}/src/OpenVastrel" "$@"
