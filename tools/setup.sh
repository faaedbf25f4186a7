#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: does
# nothing (no apt-get at all) when every package is already installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine64
  xvfb xauth imagemagick fonts-wine fonts-wqy-microhei
  clang-format ripgrep time zip unzip
  nlohmann-json3-dev libcli11-dev
  libfuse3-dev fuse3
  # The guest system the 32-bit build's tests run in (tools/guest32).
  qemu-system-x86 qemu-utils debootstrap e2fsprogs
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
