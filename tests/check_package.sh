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
doc=./usr/share/doc/tessly
expected=$(printf '%s\n' ./usr/bin/tessly ./usr/bin/tessly-encode ./usr/bin/tessly-png ./usr/bin/tessly-disk \
  ./usr/bin/tessly-thumbnailer ./usr/share/man/man1/tessly-thumbnailer.1.gz \
  $doc/changelog.gz $doc/copyright $doc/README.md $doc/examples/pcw-screen.png \
  $doc/doc/batch.md $doc/doc/building.md $doc/doc/converting.md $doc/doc/development.md $doc/doc/discs.md \
  $doc/doc/encoding.md $doc/doc/limits.md $doc/doc/page.md $doc/doc/windows.md \
  $doc/doc/dithering-gamma.png $doc/doc/dithering.png $doc/doc/page.png $doc/doc/page-make.png \
  ./usr/share/man/man1/tessly-encode.1.gz ./usr/share/man/man1/tessly-png.1.gz \
  ./usr/share/man/man1/tessly.1.gz ./usr/share/man/man1/tessly-disk.1.gz | sort)
if [ "$contents" != "$expected" ]; then
  echo "unexpected package contents:"
  echo "$contents"
  exit 1
fi
echo "$(basename "$deb"): $(echo "$contents" | tr '\n' ' ')"
# The guide's links work where the package puts it.
dpkg-deb -x "$deb" "$work/unpacked"
sh "$(dirname "$0")/check_doc_links.sh" "$work/unpacked/$doc"
# lintian refuses to run as root unless told to.
as_root=
[ "$(id -u)" -eq 0 ] && as_root=--allow-root
lintian $as_root --fail-on error,warning --tag-display-limit 0 "$deb"
echo "lintian: no error and no warning"
