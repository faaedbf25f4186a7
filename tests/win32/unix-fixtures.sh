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
# Links named like the program's temporaries (the first like a real one:
# the test checks that it is TemporaryName(1)), and a dangling link where a
# copy would go.
echo precious > "$work/links/outside.txt"
mkdir -p "$work/links/sweep" "$work/links/mirror"
ln -s ../outside.txt "$work/links/sweep/~vtn-0000000000000001a8991e54.partial"
ln -s ../outside.txt "$work/links/sweep/~vtn-l.partial"
ln -s /nowhere "$work/links/mirror/a.c"
# A link named like a temporary that leads to a file of that very name
# outside the mirror, and a mirror folder that is a link to a folder
# holding one: the test checks that it is TemporaryName(2).
same='~vtn-0000000000000002ab99230d.partial'
mkdir -p "$work/links/sweep/a" "$work/links/elsewhere"
echo precious > "$work/links/elsewhere/$same"
ln -s "../../elsewhere/$same" "$work/links/sweep/a/$same"
ln -s ../elsewhere "$work/links/sweep/via"

VELTRANE_UNIX_FIXTURES=$(winpath "$work/links")
export VELTRANE_UNIX_FIXTURES
# Four 900 KB copies fit, the fifth does not.
if mount -t tmpfs -o size=4m veltrane-full "$full" 2>/dev/null; then
  mounted=1
  VELTRANE_FULL_DISK=$(winpath "$full")
  export VELTRANE_FULL_DISK
fi
"$emulator" "$exe" --gtest_brief=1 --gtest_filter='Win32UnixFixtureTest.*'
status=$?
# What a Windows program cannot see under Wine: the links are still links.
for link in sweep/~vtn-0000000000000001a8991e54.partial sweep/~vtn-l.partial mirror/a.c \
  "sweep/a/$same" sweep/via; do
  if [ ! -L "$work/links/$link" ]; then
    echo "unix-fixtures: $link is no longer a link" >&2
    status=1
  fi
done
exit $status
