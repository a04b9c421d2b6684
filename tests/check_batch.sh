#!/bin/sh
# Runs README's batch recipe on a folder of good, broken, oversized,
# upper-case, space- and dash-named files, and checks that the manual page
# shows the same recipe.
#   check_batch.sh SOURCE_DIR BUILD_DIR WORK
set -eu
source_dir=$1
build=$2
work=$3

# The recipe: the sh block after the marker in README.md, and the block
# after the marker in the manual page with its escapes undone.
recipe=$(awk '/^<!-- The batch recipe/ {found = 1; next}
              found && /^```sh$/ {inside = 1; next}
              inside && /^```$/ {exit}
              inside {print}' "$source_dir/README.md")
from_page=$(awk '/^\.\\" The batch recipe/ {found = 1; next}
                 found && /^\.EX$/ {inside = 1; next}
                 inside && /^\.EE$/ {exit}
                 inside {print}' "$source_dir/doc/tessly.1" |
            sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g')
if [ -z "$recipe" ]; then
  echo "no batch recipe found in README.md"
  exit 1
fi
if [ "$recipe" != "$from_page" ]; then
  echo "the manual page shows another recipe than README.md:"
  printf '%s\n' "$from_page"
  exit 1
fi

rm -rf "$work"
mkdir -p "$work/disk/sub dir"
cd "$work/disk"
cp "$source_dir/examples/pcw-screen.mda" good.mda
cp "$source_dir/examples/pcw-screen.mda" SCREEN.MDA
cp "$source_dir/examples/pcw-screen.mdp" "with space.mdp"
cp "$source_dir/examples/pcw-screen.mda" -- -dash.mda
cp "$source_dir/examples/pcw-screen.mdp" "sub dir/Nested.Mdp"
head -c 300 "$source_dir/examples/pcw-screen.mda" > broken.mda
# 4096 rows of 32767 bytes, a fill and then repeats: 4.2 KB that asks for
# a 2 GB plane with -d.
{
  printf '.MDA'; head -c 17 /dev/zero; printf '3'; head -c 106 /dev/zero
  printf '\000\020\377\177\000\377'; head -c 4095 /dev/zero | tr '\000' '\003'
} > huge.mda
echo "not a picture" > notes.txt

status=0
PATH="$build:$PATH" sh -c "$recipe" > ../out 2> ../err || status=$?
fail() {
  echo "$1"
  echo "-- standard error:"; cat ../err
  echo "-- files:"; find . -type f | sort
  exit 1
}
[ "$status" -ne 0 ] || fail "the recipe ended with status 0 although two files failed"
[ ! -s ../out ] || fail "the recipe wrote on standard output"
for name in good SCREEN "with space" -dash "sub dir/Nested"; do
  src=$(ls -- "$name".* | grep -iv '\.pbm$')
  [ -f "$name.pbm" ] || fail "$name.pbm is missing"
  "$build/tessly" -d -- "$src" | cmp -s - "./$name.pbm" || fail "$name.pbm is not tessly -d of $src"
done
for name in broken huge; do
  [ ! -e "$name.pbm" ] || fail "$name.pbm was left behind"
  grep -qx "not converted: ./$name.mda" ../err || fail "the failure of $name.mda is not named"
done
grep -qx "tessly: Unexpected end of MDA file" ../err || fail "tessly's message for broken.mda is missing"
grep -qx "tessly: Not enough memory for conversion." ../err || fail "tessly's memory message for huge.mda is missing"
[ -z "$(find . -name '*.part')" ] || fail "a temporary file was left behind"
[ "$(find . -name '*.pbm' | wc -l)" -eq 5 ] || fail "not exactly five images were written"

# Without the bad files the recipe succeeds.
rm broken.mda huge.mda
PATH="$build:$PATH" sh -c "$recipe" 2> ../err || fail "the recipe failed on good files only"
echo "batch recipe: good files converted, failures named and left no file"
