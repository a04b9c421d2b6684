#!/bin/sh
# Runs the guide's batch recipe (doc/batch.md), and its PNG form, on a
# folder of good, broken, oversized, twin, upper-case, space- and
# dash-named files, and checks that the manual page shows the same recipe;
# then the guide's disc recipe on a folder of disc images of every case,
# some damaged.
#   check_batch.sh SOURCE_DIR BUILD_DIR WORK
set -eu
source_dir=$1
build=$2
work=$3

# block MARKER FILE: the sh block after the line that begins MARKER.
block() {
  awk -v marker="$1" 'index($0, marker) == 1 {found = 1; next}
                      found && /^```sh$/ {inside = 1; next}
                      inside && /^```$/ {exit}
                      inside {print}' "$2"
}

# The recipe: the sh block after the marker in the guide, and the block
# after the marker in the manual page with its escapes undone.
guide=$source_dir/doc/batch.md
recipe=$(block '<!-- The batch recipe' "$guide")
disc_recipe=$(block '<!-- The disc recipe' "$guide")
from_page=$(awk '/^\.\\" The batch recipe/ {found = 1; next}
                 found && /^\.EX$/ {inside = 1; next}
                 inside && /^\.EE$/ {exit}
                 inside {print}' "$source_dir/doc/tessly.1" |
            sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g')
if [ -z "$recipe" ] || [ -z "$disc_recipe" ]; then
  echo "no batch recipe or no disc recipe found in $guide"
  exit 1
fi
if [ "$recipe" != "$from_page" ]; then
  echo "the manual page shows another recipe than $guide:"
  printf '%s\n' "$from_page"
  exit 1
fi
# Both bound every picture for the programs they run.
for r in "$recipe" "$disc_recipe"; do
  case $r in
    *"export TESSLY_MAX_PIXELS=67108864"*) ;;
    *) echo "a recipe does not set TESSLY_MAX_PIXELS=67108864:"; printf '%s\n' "$r"; exit 1 ;;
  esac
done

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
  # a 2 GB plane with -d, past the recipe's TESSLY_MAX_PIXELS.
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
  grep -qx "$program: Picture too large: 262136 x 8192 pixels, more than the limit of 67108864 pixels" ../err ||
    fail "$program's refusal of huge.mda by the pixel limit is missing"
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

# The disc recipe on discs named in every case, with spaces, a leading dash
# and nothing before the dot, in folders, and two that fail: one damaged
# (whose good pictures are still converted), one no disc at all. Each good
# disc's folder holds what tessly-disk -c -p -d writes for it.
rm -rf "$work/disk" "$work/expected"
mkdir -p "$work/disk/sub dir" "$work/expected"
cd "$work/disk"
make_disk="$build/testkit/make_disk"
"$make_disk" good.dsk SCREEN.MDA="$source_dir/examples/pcw-screen.mda" PAGE.MDP="$source_dir/examples/pcw-screen.mdp"
for name in -720.dsk "with space.Dsk" UPPER.DSK "sub dir/Nested.dSk" .dsk; do
  cp -- good.dsk "$name"
done
"$make_disk" "b damaged.dsk" # pictures cut short and past the end of the disc
echo "not a disc" > "c notes.dsk"
mkdir folder.dsk # a folder is no disc
"$build/tessly-disk" -c "$work/expected/good" -p -d good.dsk
status=0
"$build/tessly-disk" -c "$work/expected/damaged" -p -d "b damaged.dsk" 2> ../expected-damaged.err || status=$?
[ "$status" -eq 1 ] || fail "tessly-disk -c on the damaged disc ended with $status, not 1"

status=0
PATH="$build:$PATH" sh -c "$disc_recipe" > ../out 2> ../err || status=$?
[ "$status" -ne 0 ] || fail "the disc recipe ended with status 0 although two discs failed"
[ ! -s ../out ] || fail "the disc recipe wrote on standard output"
same_folder() { # same_folder EXPECTED GOT
  [ "$(cd "$1" && find . | sort)" = "$(cd "$2" 2> /dev/null && find . | sort)" ] || return 1
  for f in $(cd "$1" && find . -type f); do
    cmp -s "$1/$f" "$2/$f" || return 1
  done
}
for folder in good -720 "with space" UPPER "sub dir/Nested" _.dsk; do
  same_folder "$work/expected/good" "./$folder" || fail "the folder '$folder' is not what tessly-disk -c -p -d writes"
done
same_folder "$work/expected/damaged" "b damaged" || fail "the damaged disc's good pictures are not all converted"
for name in "b damaged.dsk" "c notes.dsk"; do
  grep -qxF "not all converted: ./$name" ../err || fail "the failure of $name is not named"
done
while IFS= read -r line; do
  grep -qxF "$line" ../err || fail "tessly-disk's message is not passed on: $line"
done < ../expected-damaged.err
[ "$(grep -c '^not all converted: ' ../err)" -eq 2 ] || fail "the disc recipe named other discs as failed"
[ -z "$(ls -A folder.dsk)" ] || fail "the disc recipe wrote into the folder folder.dsk"

# With good discs alone it succeeds, in any case and with nothing to match
# in some, and again over its own results.
rm -rf "b damaged.dsk" "c notes.dsk" "b damaged"
PATH="$build:$PATH" sh -c "$disc_recipe" 2> ../err || fail "the disc recipe failed on good discs only"
PATH="$build:$PATH" sh -c "$disc_recipe" 2> ../err || fail "the disc recipe failed when run again"
same_folder "$work/expected/good" UPPER || fail "a second run changed what the disc recipe wrote"
find . -mindepth 1 -delete
PATH="$build:$PATH" sh -c "$disc_recipe" 2> ../err || fail "the disc recipe failed in a folder with no disc"
echo "disc recipe: discs of every name and case converted as tessly-disk -c does, each failing disc named, status 1"
