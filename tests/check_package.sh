#!/bin/sh
# Builds the Debian package from a finished build, checks what it holds,
# and has lintian check it: no error and no warning.
#   check_package.sh BUILD WORK
. "$(dirname "$0")/skip.sh"
skip_without cpack dpkg-deb lintian
set -eu
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/tessly_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
expected=$(printf '%s\n' ./usr/bin/tessly ./usr/bin/tessly-encode ./usr/bin/tessly-png ./usr/bin/tessly-disk \
  ./usr/share/doc/tessly/changelog.gz ./usr/share/doc/tessly/copyright \
  ./usr/share/man/man1/tessly-encode.1.gz ./usr/share/man/man1/tessly-png.1.gz \
  ./usr/share/man/man1/tessly.1.gz ./usr/share/man/man1/tessly-disk.1.gz | sort)
if [ "$contents" != "$expected" ]; then
  echo "unexpected package contents:"
  echo "$contents"
  exit 1
fi
echo "$(basename "$deb"): $(echo "$contents" | tr '\n' ' ')"
# lintian refuses to run as root unless told to.
as_root=
[ "$(id -u)" -eq 0 ] && as_root=--allow-root
lintian $as_root --fail-on error,warning --tag-display-limit 0 "$deb"
echo "lintian: no error and no warning"
