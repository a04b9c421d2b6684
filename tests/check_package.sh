#!/bin/sh
# Builds the Debian package from a finished build and checks what it holds.
#   check_package.sh BUILD WORK
. "$(dirname "$0")/skip.sh"
skip_without cpack dpkg-deb
set -eu
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" > "$work/cpack.log" || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/tessly_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
expected=$(printf '%s\n' ./usr/bin/tessly ./usr/bin/tessly-encode ./usr/share/man/man1/tessly-encode.1 ./usr/share/man/man1/tessly.1 | sort)
if [ "$contents" != "$expected" ]; then
  echo "unexpected package contents:"
  echo "$contents"
  exit 1
fi
echo "$(basename "$deb"): $(echo "$contents" | tr '\n' ' ')"
