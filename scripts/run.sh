#!/usr/bin/env bash
# Builds and runs OpenVastrel with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
exec "${VSL_BUILD_DIR:-$root/build}/src/OpenVastrel" "$@"
