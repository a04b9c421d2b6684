#!/bin/sh
# The gdk-pixbuf loader inside gdk-pixbuf: registered with
# gdk-pixbuf-query-loaders into a cache of its own (GDK_PIXBUF_MODULE_FILE),
# with the MIME types in a database of their own (XDG_DATA_DIRS, made by
# update-mime-database), so that nothing installed is needed or touched;
# then the loader's tests (tests/test_pixbuf.cpp), and in the plain build
# the same under valgrind's memcheck.
#   check_pixbuf_loader.sh SOURCE_DIR MODULE QUERY_LOADERS TESTS WORK SANITIZED [SANITIZER_RUNTIME]
# MODULE is "none" when the build found no gdk-pixbuf to build it with.
. "$(dirname "$0")/skip.sh"
source_dir=$1
module=$2
query=$3
tests=$4
work=$5
sanitized=$6
runtime=${7:-}
if [ "$module" = none ]; then
  if [ "${CI:-}" = true ]; then
    echo "the gdk-pixbuf loader was not built (no libgdk-pixbuf-2.0-dev), and CI must run every test"
    exit 1
  fi
  echo "skipped: the gdk-pixbuf loader was not built (libgdk-pixbuf-2.0-dev is not installed)"
  exit 77
fi
skip_without update-mime-database
[ "$sanitized" = ON ] || skip_without valgrind
set -eu
rm -rf "$work"
mkdir -p "$work/data/mime/packages"
# The loader, registered as Debian's trigger registers it. A sanitized
# module needs the sanitizer's runtime in the program that loads it.
if [ -n "$runtime" ]; then
  LD_PRELOAD=$runtime ASAN_OPTIONS=detect_leaks=0 "$query" "$module" > "$work/loaders.cache"
else
  "$query" "$module" > "$work/loaders.cache"
fi
grep -q '"image/x-mda" "image/x-mdp"' "$work/loaders.cache" || { cat "$work/loaders.cache"; exit 1; }
cp "$source_dir/packaging/freedesktop/tessly.xml" "$work/data/mime/packages/"
XDG_DATA_DIRS="$work/data" update-mime-database "$work/data/mime"
export GDK_PIXBUF_MODULE_FILE="$work/loaders.cache"
export XDG_DATA_HOME="$work/data"
export XDG_DATA_DIRS="$work/data:/usr/share"
unset TESSLY_MAX_PIXELS
"$tests"
if [ "$sanitized" != ON ]; then
  # glib keeps its types and caches for the life of the process: only
  # memory errors and leaks that nothing points to count.
  valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    "$tests" --gtest_filter='-*BytesPastThePicture*:*ManyThreads*' > "$work/valgrind.log" 2>&1 ||
    { cat "$work/valgrind.log"; echo "valgrind found errors (above)"; exit 1; }
  grep -E '^\[  PASSED  \]' "$work/valgrind.log"
  echo "memcheck: clean"
fi
