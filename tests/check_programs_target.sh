#!/bin/sh
# The first of README's two commands builds the `programs` target: in a
# freshly configured folder (tests on, as a fresh clone configures), that
# target must link the five programs and nothing else (not the gdk-pixbuf
# loader either), and compile nothing of the tests, the test kit, the
# fuzzers or the benchmark. Ninja lists
# every command a target needs without running any.
#   check_programs_target.sh SOURCE_DIR CXX_COMPILER WORK
. "$(dirname "$0")/skip.sh"
skip_without ninja
set -eu
source_dir=$1
compiler=$2
work=$3
rm -rf "$work"
cmake -S "$source_dir" -B "$work" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" > "$work.log" 2>&1 ||
  { cat "$work.log"; exit 1; }
ninja -C "$work" -t commands programs > "$work/commands"
linked=$(grep -o ' -o [^ ]*' "$work/commands" | sed 's/^ -o //' | grep -v '\.o$' | sort | tr '\n' ' ')
if [ "$linked" != "tessly tessly-disk tessly-encode tessly-png tessly-thumbnailer " ]; then
  echo "the programs target links: $linked"
  exit 1
fi
if grep -E '(^| |/)(tests|testkit|fuzz|bench|web|pixbuf)/|gtest' "$work/commands"; then
  echo "the programs target builds more than the programs (above)"
  exit 1
fi
echo "the programs target links $linked and nothing else ($(wc -l < "$work/commands") commands)"
