#!/bin/sh
# tessly-disk's writes, durable: the system calls of -n, -w and -r as strace
# records them. The temporary image is flushed (fsync or fdatasync) before
# it is renamed over the image (-w, -r) or linked into place (-n), and the
# folder is flushed after that; -w and -r lock the image (flock) before
# they open the temporary file.
#   check_disk_durability.sh BUILD_DIR WORK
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
here=$(pwd -P)
failures=0
head -c 3000 /dev/urandom > file

# line PATTERN: the number of the first line of trace.log from `after` on
# that matches PATTERN (a grep -E expression), or 0.
line() {
  awk -v from="$after" -v re="$1" 'NR > from && $0 ~ re { print NR; found = 1; exit } END { if (!found) print 0 }' \
    trace.log
}

# traced WHAT PLACED ARGS...: tessly-disk ARGS under strace; PLACED is
# "rename" or "link", how the temporary file takes the image's name.
traced() {
  what=$1 placed=$2
  shift 2
  strace -f -y -o trace.log -e trace=fsync,fdatasync,rename,renameat,renameat2,link,linkat,unlink,unlinkat,openat,flock \
    "$disk" "$@" > /dev/null
  # The temporary file as a descriptor shows it, and as a name given.
  temporary="$here/\.DISC\.DSK\.[0-9]+\.part"
  given="($here/)?\.DISC\.DSK\.[0-9]+\.part"
  after=0
  locked=$(line "flock\([0-9]+<$here/DISC\.DSK>, LOCK_EX")
  opened=$(line "openat\(.*\"$given\", O_WRONLY.* = [0-9]+<$temporary>")
  after=$opened
  flushed=$(line "(fsync|fdatasync)\([0-9]+<$temporary>\) += 0")
  after=$flushed
  named=$(line "$placed(at)?2?\(.*\"$given\", .*\"($here/)?DISC\.DSK\"(, [0-9A-Z_]+)?\) += 0")
  after=$named
  folder=$(line "(fsync|fdatasync)\([0-9]+<$here>\) += 0")
  ok=1
  [ "$opened" -ne 0 ] && [ "$flushed" -ne 0 ] && [ "$named" -ne 0 ] && [ "$folder" -ne 0 ] || ok=0
  if [ "$placed" = rename ] && { [ "$locked" -eq 0 ] || [ "$locked" -gt "$opened" ]; }; then
    ok=0
  fi
  if [ "$ok" -eq 1 ]; then
    echo "durable: $what: the temporary file flushed (line $flushed), then given the name by $placed (line $named), then the folder flushed (line $folder)"
  else
    echo "FAILED: $what: locked at line $locked, temporary opened $opened, flushed $flushed, $placed $named, folder flushed $folder"
    grep -v -e '/lib' -e '/etc/' -e '/proc/' -e '/sys/' trace.log
    failures=$((failures + 1))
  fi
}

traced "-n" link -n DISC.DSK
traced "-w" rename -w DISC.DSK A.DAT=file
traced "-r" rename -r DISC.DSK A.DAT
# Through a link, the file it leads to is replaced and its folder flushed.
mkdir -p sub
ln -s "../DISC.DSK" sub/LINK.DSK
traced "-w through a link" rename -w sub/LINK.DSK B.DAT=file

if [ "$failures" -ne 0 ]; then
  echo "$failures cases failed"
  exit 1
fi
echo "every write flushes the new image before it takes the name, and the folder after"
