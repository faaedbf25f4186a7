#!/bin/sh
# interrupt.sh COLLECT_EXE [EMULATOR]: Ctrl+C (SIGINT) during a long copy
# stops the console host at once: exit status 130, a word on standard error,
# no temporary and no partial copy left in the mirror. With EMULATOR
# (wine64), the Windows program gets the console's Ctrl+C event.
set -u
exe=$1 emulator=${2:-}
work=$(mktemp -d /tmp/veltrane-interrupt.XXXXXX) || exit 1
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "interrupt: $*" >&2
  exit 1
}

mkdir -p "$work/src"
printf 'Tag_SC a\n' > "$work/src/a.c"
# Tagged at its start and long enough that its copy is caught under way:
# allocated, unwritten, where the file system can (a sparse file's copy
# skips its holes), else sparse.
# At most 8 GiB and a quarter of the free space: its copy takes as much
# again, and a run of this test beside it (under another code page) the
# same; a file system filled by a half-made allocation fails every copy.
free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
size_kib=$((free_kib / 4))
[ "$size_kib" -le $((8 * 1024 * 1024)) ] || size_kib=$((8 * 1024 * 1024))
printf 'Tag_SC big\n' > "$work/src/big.txt"
fallocate -o 4096 -l "${size_kib}K" "$work/src/big.txt" 2>/dev/null ||
  truncate -s "${size_kib}K" "$work/src/big.txt" || fail "cannot make a large file"

# Starts the run with ARGS, their absolute paths made Windows ones under
# the emulator.
start() {
  if [ -n "$emulator" ]; then
    for arg; do
      case $arg in /*) arg=$(printf 'Z:%s' "$arg" | tr / '\\') ;; esac
      set -- "$@" "$arg"
      shift
    done
    "$emulator" "$exe" "$@" > "$work/out" 2> "$work/err" &
  else
    "$exe" "$@" > "$work/out" 2> "$work/err" &
  fi
  pid=$!
}
# Waits until COMMAND holds, the run still going; fails with WHAT when it
# does not come.
wait_until() {
  what=$1
  shift
  tries=0
  until "$@"; do
    tries=$((tries + 1))
    [ $tries -gt 1200 ] && fail "$what"
    kill -0 "$pid" 2>/dev/null ||
      fail "the run ended before it could be interrupted (stdout: $(cat "$work/out"); stderr: $(cat "$work/err"))"
    sleep 0.05
  done
}
temporary() { ls "$work/labz" 2>/dev/null | grep -E '^~vtn-[0-9a-f]{24}\.partial$'; }
copying() { temporary > /dev/null; }
walked() { grep -q '[.]Done' "$work/out"; }

start "$work/src"
wait_until "no copy was seen under way" copying
kill -INT "$pid"
status=0
wait "$pid" || status=$?
pid=

[ "$status" -eq 130 ] || fail "exit status $status, not 130 (stderr: $(cat "$work/err"))"
grep -q 'interrupted' "$work/err" || fail "nothing said on standard error"
leftover=$(temporary)
[ -z "$leftover" ] || fail "left a temporary: $leftover"
[ ! -e "$work/labz/big.txt" ] || fail "left a copy of the file being copied"

# Ctrl+C once the walk is done, while the report compares a refused copy
# with its source, a comparison that would outlast any test: the same
# status, and neither a report nor its temporary.
printf 'Tag_SC big\n' > "$work/labz/big.txt"
truncate -s 2T "$work/src/big.txt" "$work/labz/big.txt" || fail "cannot make a huge sparse copy"
start --no-index --report "$work/report.csv" "$work/src"
wait_until "the walk did not end" walked
kill -INT "$pid"
# Ended for it by a minute's watchdog when the Ctrl+C goes unheard.
(sleep 60; kill -KILL "$pid") > /dev/null 2>&1 &
watchdog=$!
status=0
wait "$pid" || status=$?
pid=
kill "$watchdog" 2>/dev/null
[ "$status" -ne 137 ] || fail "comparing: Ctrl+C did not stop the run"
[ "$status" -eq 130 ] || fail "comparing: exit status $status, not 130 (stderr: $(cat "$work/err"))"
[ ! -e "$work/report.csv" ] || fail "comparing: a report was written"
leftover=$(ls "$work" | grep -E '^~vtn-')
[ -z "$leftover" ] || fail "comparing: left a temporary: $leftover"
echo "interrupt: stopped with 130, nothing partial left, no report"
