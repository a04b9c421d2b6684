#!/bin/sh
# Writers at once on one image: 16 tessly-disk -w started together, each
# putting its own file on a 720K disc, while a reader lists the disc again
# and again; then 8 -r and 8 -w mixed. Every process exits 0, every file
# is on the disc (cpmls) with its bytes (cpmcp), fsck.cpm finds nothing to
# mend, and every listing the reader made is a whole disc: one that some
# writer left, holding the files of the one before it.
#   check_disk_concurrency.sh BUILD_DIR WORK
. "$(dirname "$0")/skip.sh"
. "$(dirname "$0")/cpmtools.sh"
skip_without cpmls cpmcp fsck.cpm
set -eu
build=$1
work=$2
disk=$build/tessly-disk
rm -rf "$work"
mkdir -p "$work/files"
cd "$work"
CPM="-f cf2dd -T edsk"

# Files of 1K to 20K, their sizes differing.
n=1
while [ "$n" -le 16 ]; do
  head -c $((n * 1237)) /dev/urandom > "files/f$n"
  n=$((n + 1))
done

# together ARGS-LIST...: one tessly-disk per argument list (words split at
# spaces) started at once; prints how many did not exit 0, each with its
# messages.
together() {
  pids=
  i=0
  for args in "$@"; do
    i=$((i + 1))
    # shellcheck disable=SC2086 # the words of one list
    "$disk" $args > "out.$i" 2> "err.$i" &
    pids="$pids $!"
  done
  bad=0
  i=0
  for pid in $pids; do
    i=$((i + 1))
    wait "$pid" || { bad=$((bad + 1)); echo "FAILED: tessly-disk exit $?: $(cat "err.$i")" >&2; }
  done
  echo "$bad"
}

# reader: lists the disc until the file `done` is there; each listing that
# is not a whole disc, or lost a file the one before held, counts.
reader() {
  before=
  torn=0
  count=0
  while [ ! -e done ]; do
    if "$disk" disc.dsk > listing 2> listing.err && [ ! -s listing.err ]; then
      if [ -n "$before" ] && ! printf '%s\n' "$before" | awk 'NR == FNR { seen[$0] = 1; next } !seen[$0] { exit 1 }' listing -; then
        torn=$((torn + 1))
      fi
      before=$(cat listing)
    else
      torn=$((torn + 1))
    fi
    count=$((count + 1))
  done
  echo "$count $torn" > reader.result
}

# checked WHAT EXPECTED: cpmls lists exactly EXPECTED (U:NAME lines), each
# file reads back as files/ holds it, and fsck.cpm mends nothing.
checked() {
  cpm_names cf2dd edsk disc.dsk > listed
  if [ "$(cat listed)" != "$2" ]; then
    fail "$1: cpmls lists $(tr '\n' ' ' < listed)"
  fi
  rm -rf back && mkdir back
  # shellcheck disable=SC2086
  cpmcp $CPM disc.dsk "0:*" back/
  for name in $(sed 's/^0://' listed); do
    lower=$(echo "$name" | tr 'A-Z' 'a-z')
    cmp -s "back/$lower" "files/f${lower#[wf]}" || fail "$1: $name reads back otherwise"
  done
  cp disc.dsk fsck.dsk
  status=0
  # shellcheck disable=SC2086
  fsck.cpm $CPM fsck.dsk > fsck.log 2>&1 < /dev/null || status=$?
  if [ "$status" -ne 0 ] || ! cmp -s disc.dsk fsck.dsk ||
     grep -v -e '^Phase [12]:' -e '^fsck.dsk: ' fsck.log | grep -q .; then
    fail "$1: fsck.cpm (status $status): $(tr '\n' ' ' < fsck.log)"
  fi
}

echo "== 16 writers at once, a reader listing meanwhile"
"$disk" -n --format=pcw720 disc.dsk > /dev/null
rm -f done
reader &
reader_pid=$!
set --
n=1
while [ "$n" -le 16 ]; do
  set -- "$@" "-w disc.dsk F$n=files/f$n"
  n=$((n + 1))
done
bad=$(together "$@")
touch done
wait "$reader_pid"
[ "$bad" -eq 0 ] || fail "$bad of 16 writers did not exit 0"
checked "16 writers" "$(n=1; while [ "$n" -le 16 ]; do echo "0:F$n"; n=$((n + 1)); done | sort)"
read -r count torn < reader.result
[ "$torn" -eq 0 ] || fail "$torn of $count listings made during the writes were not a whole disc that grew"
echo "16 writers: every file on the disc, fsck.cpm clean; $count listings meanwhile, each a whole disc"

echo "== 8 removals and 8 writes at once"
"$disk" -r disc.dsk F9 F10 F11 F12 F13 F14 F15 F16 > /dev/null
set --
n=1
while [ "$n" -le 8 ]; do
  cp "files/f$n" "files/w$n"
  set -- "$@" "-r disc.dsk F$n" "-w disc.dsk W$n=files/w$n"
  n=$((n + 1))
done
bad=$(together "$@")
[ "$bad" -eq 0 ] || fail "$bad of the 16 removals and writes did not exit 0"
checked "8 removals and 8 writes" "$(n=1; while [ "$n" -le 8 ]; do echo "0:W$n"; n=$((n + 1)); done | sort)"
echo "8 removals and 8 writes: the disc holds exactly the 8 files written, fsck.cpm clean"

finish "writers at once take turns, and readers see whole discs"
