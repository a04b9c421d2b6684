#!/bin/sh
# A write that a signal stops leaves no temporary file: strace delivers
# SIGTERM, SIGINT or SIGHUP to tessly-disk in the middle of its write (as
# it flushes the temporary image of -w, -r and -n, or as -x renames a
# copied file, which strace then fails), and the program must end by that
# signal, the image as it was and no temporary file beside it. Then a
# temporary file that a killed writer left (SIGKILL, which no handler
# sees) is removed by the next write.
#   check_disk_signals.sh BUILD_DIR WORK
. "$(dirname "$0")/skip.sh"
skip_without strace
set -eu
build=$1
work=$2
disk=$build/tessly-disk
# In the sanitized build: LeakSanitizer cannot run under ptrace.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
export ASAN_OPTIONS
rm -rf "$work"
mkdir -p "$work"
cd "$work"
failures=0
head -c 3000 /dev/urandom > file
"$disk" -n clean.dsk > /dev/null
"$disk" -w clean.dsk A.DAT=file > /dev/null

# stopped SIGNAL NUMBER SYSCALL INJECTION ARGS...: tessly-disk ARGS in the
# folder run/ holding a copy of clean.dsk, SIGNAL delivered at its first
# SYSCALL (INJECTION adds what strace does to that call).
stopped() {
  signal=$1 number=$2 call=$3 injection=$4
  shift 4
  rm -rf run
  mkdir run
  cp clean.dsk run/DISC.DSK
  status=0
  (cd run && strace -f -o /dev/null -e trace="$call" -e inject="$call:signal=$signal$injection:when=1" \
     "$disk" "$@" > ../run.out 2> ../run.err) || status=$?
  left=$(cd run && find . -name '*.part' | tr '\n' ' ')
  if [ "$status" -eq $((128 + number)) ] && [ -z "$left" ] && cmp -s clean.dsk run/DISC.DSK; then
    echo "stopped by $signal at $call: tessly-disk $*: no temporary file left"
  else
    echo "FAILED: $signal at $call: tessly-disk $*: status $status, left: $left, $(cat run.err)"
    failures=$((failures + 1))
  fi
}

for s in TERM:15 INT:2 HUP:1; do
  stopped "SIG${s%:*}" "${s#*:}" fsync "" -w DISC.DSK B.DAT=../file
done
stopped SIGTERM 15 fsync "" -r DISC.DSK A.DAT
stopped SIGTERM 15 fsync "" -n NEW.DSK
[ ! -e run/NEW.DSK ] || { echo "FAILED: -n stopped left NEW.DSK"; failures=$((failures + 1)); }
stopped SIGTERM 15 rename ":error=EIO" -x out DISC.DSK

# A writer killed outright leaves its temporary file; the next one, which
# holds the lock, removes it.
rm -rf run
mkdir run
cp clean.dsk run/DISC.DSK
status=0
(cd run && strace -f -o /dev/null -e trace=fsync -e inject=fsync:signal=SIGKILL:when=1 \
   "$disk" -w DISC.DSK B.DAT=../file > /dev/null 2>&1) || status=$?
stale=$(cd run && find . -name '.DISC.DSK.*.part' | wc -l)
(cd run && "$disk" -w DISC.DSK C.DAT=../file > /dev/null)
if [ "$status" -eq 137 ] && [ "$stale" -eq 1 ] && [ -z "$(cd run && find . -name '*.part')" ]; then
  echo "a temporary file left by a killed writer is removed by the next"
else
  echo "FAILED: killed writer: status $status, $stale temporary files, then: $(cd run && find . -name '*.part')"
  failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures cases failed"
  exit 1
fi
echo "no signal leaves a temporary file"
