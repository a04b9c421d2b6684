#!/bin/sh
# Runs README's batch recipe, and its PNG form, on a folder of good,
# broken, oversized, twin, upper-case, space- and dash-named files, and
# checks that the manual page shows the same recipe.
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

# The recipe for PNG: tessly-png in place of tessly, .png in place of .pbm.
recipe_png=$(printf '%s\n' "$recipe" | sed -e 's/timeout 60 tessly -d/timeout 60 tessly-png -d/' -e 's/\.pbm/.png/g')
case $recipe_png in *tessly-png*) ;; *) echo "the recipe has no 'timeout 60 tessly -d' to change"; exit 1 ;; esac

# run_recipe KIND RECIPE: runs a recipe on a fresh folder of good, broken,
# oversized, twin, upper-case, space- and dash-named files, and checks what
# it leaves. KIND is pbm or png, the program tessly or tessly-png.
run_recipe() {
  kind=$1
  program=tessly
  [ "$kind" = png ] && program=tessly-png
  rm -rf "$work/disk"
  mkdir -p "$work/disk/sub dir"
  cd "$work/disk"
  cp "$source_dir/examples/pcw-screen.mda" good.mda
  cp "$source_dir/examples/pcw-screen.mda" SCREEN.MDA
  cp "$source_dir/examples/pcw-screen.mdp" SCREEN.MDP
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
  # A folder where an image would go: that picture fails, and is named.
  cp "$source_dir/examples/pcw-screen.mda" blocked.mda
  mkdir "blocked.$kind"

  status=0
  PATH="$build:$PATH" sh -c "$2" > ../out 2> ../err || status=$?
  [ "$status" -ne 0 ] || fail "the $kind recipe ended with status 0 although three files failed"
  [ ! -s ../out ] || fail "the $kind recipe wrote on standard output"
  for pair in good:good.mda SCREEN.MDA:SCREEN.MDA SCREEN.MDP:SCREEN.MDP "with space:with space.mdp" \
              -dash:-dash.mda "sub dir/Nested:sub dir/Nested.Mdp"; do
    name=${pair%%:*}
    src=${pair#*:}
    [ -f "$name.$kind" ] || fail "$name.$kind is missing"
    "$build/$program" -d -- "$src" | cmp -s - "./$name.$kind" || fail "$name.$kind is not $program -d of $src"
  done
  [ ! -e "SCREEN.$kind" ] || fail "SCREEN.$kind was written although SCREEN.MDA and SCREEN.MDP share the name"
  for name in broken huge; do
    [ ! -e "$name.$kind" ] || fail "$name.$kind was left behind"
    grep -qx "not converted: ./$name.mda" ../err || fail "the failure of $name.mda is not named"
  done
  grep -qx "not converted: ./blocked.mda" ../err || fail "blocked.mda, whose image could not take its place, is not named"
  [ -z "$(ls -A "blocked.$kind")" ] || fail "the image of blocked.mda went into the folder blocked.$kind"
  rmdir "blocked.$kind"
  grep -qx "$program: Unexpected end of MDA file" ../err || fail "$program's message for broken.mda is missing"
  grep -qx "$program: Not enough memory for conversion." ../err || fail "$program's memory message for huge.mda is missing"
  [ -z "$(find . -name '*.part')" ] || fail "a temporary file was left behind"
  [ "$(find . -name "*.$kind" | wc -l)" -eq 6 ] || fail "not exactly six images were written"

  # Without the bad files the recipe succeeds, and runs again over its own
  # results.
  rm broken.mda huge.mda blocked.mda
  PATH="$build:$PATH" sh -c "$2" 2> ../err || fail "the $kind recipe failed on good files only"
  PATH="$build:$PATH" sh -c "$2" 2> ../err || fail "the $kind recipe failed when run again"
  [ "$(find . -name "*.$kind" | wc -l)" -eq 6 ] || fail "a second run changed the images written"
}

fail() {
  echo "$1"
  echo "-- standard error:"; cat "$work/err"
  echo "-- files:"; (cd "$work/disk" && find . -type f | sort)
  exit 1
}

run_recipe pbm "$recipe"
run_recipe png "$recipe_png"
echo "batch recipes (PBM and PNG): good files converted, twins kept apart, failures named and left no file"
