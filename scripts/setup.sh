#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12. Idempotent.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PREFIX="${VSL_DEPS_PREFIX:-/opt/openvastrel-deps}"
PKGS=(cmake ninja-build pkg-config g++ make libgtest-dev dpkg-dev
      libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxfixes-dev
      libxss-dev libxkbcommon-dev libasound2-dev libpulse-dev libudev-dev
      libdbus-1-dev libvulkan-dev mesa-vulkan-drivers glslang-tools spirv-cross xvfb xauth
      libflac-dev imagemagick libpng-dev libbenchmark-dev
      zenity  # SDL's folder dialog runs it, to pick the game folder
      liblzo2-dev  # test-only: the decompressor benchmark's peer
      libavcodec-dev  # test-only: the Cinepak benchmark's peer, decoding in the same process
      ffmpeg  # test-only: makes and decodes the reference movies, decodes the IMA ADPCM reference
      flac)  # test-only: encodes the music renderer's reference songs
if [ "${VSL_FUZZ:-0}" = "1" ]; then PKGS+=(clang); fi

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# SDL3 is not packaged for Debian 12: build the Debian 13 source package.
if [ ! -f "$PREFIX/lib/cmake/SDL3/SDL3Config.cmake" ]; then
  src_list=/etc/apt/sources.list.d/openvastrel-trixie-src.sources
  if [ ! -f "$src_list" ]; then
    uri=$( { cat /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null || true; } \
          | grep -E '^(URIs:|deb )' | grep -v security | grep -i debian | head -n1 \
          | sed -E 's/^URIs:[[:space:]]*//; s/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?//; s/[[:space:]].*$//' || true)
    if [ -z "$uri" ]; then echo "setup: no Debian source entry found" >&2; exit 1; fi
    printf 'Types: deb-src\nURIs: %s\nSuites: trixie\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' "$uri" \
      | $SUDO tee "$src_list" >/dev/null
  fi
  $SUDO apt-get update -qq
  work=$(mktemp -d)
  (cd "$work" && apt-get source -qq --download-only libsdl3 >/dev/null && dpkg-source -x --no-check ./*.dsc sdl3 >/dev/null)
  cmake -S "$work/sdl3" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
        -DSDL_SHARED=ON -DSDL_STATIC=OFF >/dev/null
  cmake --build "$work/build" >/dev/null
  $SUDO cmake --install "$work/build" >/dev/null
  rm -rf "$work"
fi
echo "setup: dependencies ready (SDL3 in $PREFIX)"
