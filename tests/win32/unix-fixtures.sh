#!/bin/sh
# unix-fixtures.sh EMULATOR TEST_EXE: runs the Win32 layer's tests that need
# objects a Windows program cannot make under Wine: symbolic links, a FIFO,
# and a small file system to fill (mounted only where we may mount; the
# test skips itself otherwise).
set -u
emulator=$1 exe=$2
work=$(mktemp -d /tmp/veltrane-fixtures.XXXXXX) || exit 1
full="$work/full"
mounted=
cleanup() {
  [ -n "$mounted" ] && umount "$full" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

winpath() { printf 'Z:%s\\' "$(printf %s "$1" | tr / '\\\\')"; }

mkdir -p "$work/links/real" "$full"
echo "Tag_SC" > "$work/links/real/f.c"
ln -s real "$work/links/dirlink"
ln -s real/f.c "$work/links/filelink"
ln -s .. "$work/links/up"
ln -s nowhere "$work/links/dangling"
mkfifo "$work/links/fifo"

VELTRANE_UNIX_FIXTURES=$(winpath "$work/links")
export VELTRANE_UNIX_FIXTURES
# Four 900 KB copies fit, the fifth does not.
if mount -t tmpfs -o size=4m veltrane-full "$full" 2>/dev/null; then
  mounted=1
  VELTRANE_FULL_DISK=$(winpath "$full")
  export VELTRANE_FULL_DISK
fi
"$emulator" "$exe" --gtest_brief=1 --gtest_filter='Win32UnixFixtureTest.*'
