#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: does
# nothing (no apt-get at all) when every package is already installed, and
# makes the locales the tests run under.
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
  locales
  # The guest system the 32-bit build's tests run in (tools/guest32).
  qemu-system-x86 qemu-utils debootstrap e2fsprogs
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The Windows tests run a second time under code page 936, which Wine takes
# from this locale; localedef writes it once, beside the C.UTF-8 Debian has.
make_locale() {
  if ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
    echo "setup: making the zh_CN.UTF-8 locale" >&2
    $SUDO localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
  fi
}

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

if [ ${#missing[@]} -eq 0 ]; then
  make_locale
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
make_locale
