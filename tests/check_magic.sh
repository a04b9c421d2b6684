#!/bin/sh
# The recipes of doc/desktop.md for file(1) and ImageMagick, as a user
# follows them. file: the magic fragment doc/tessly.magic with file -m,
# and appended to ~/.magic for one user, names both kinds of file by
# their bytes, with their MIME types and extensions. ImageMagick: the
# delegates of doc/delegates.xml (in a folder named by
# MAGICK_CONFIGURE_PATH, and in ~/.config/ImageMagick) make convert read
# SCREEN.MDA through tessly-png -d, with its pixels; a renamed file goes
# through them only with the prefix mda:, as the guide says. GraphicsMagick:
# likewise with doc/delegates.mgk in the folder MAGICK_CONFIGURE_PATH names
# (skipped, saying so, without gm; not under CI).
#   check_magic.sh SOURCE_DIR BUILD_DIR WORK
. "$(dirname "$0")/skip.sh"
skip_without file convert
set -eu
source_dir=$1
build=$2
work=$3
rm -rf "$work"
mkdir -p "$work/home" "$work/im"
cd "$work"
cp "$source_dir/examples/pcw-screen.mda" SCREEN.MDA
cp "$source_dir/examples/pcw-screen.mdp" page.mdp
cp "$source_dir/examples/pcw-screen.mdp" PAGE.MDP
cp "$source_dir/examples/pcw-screen.mda" noname
magic=$source_dir/doc/tessly.magic
failures=0
expect() { # expect WHAT GOT WANTED
  if [ "$2" = "$3" ]; then
    echo "$1: $2"
  else
    echo "WRONG: $1: $2, expected $3"
    failures=$((failures + 1))
  fi
}

expect "file -m, SCREEN.MDA" "$(file -b -m "$magic" SCREEN.MDA)" \
  "Microdesign area picture (Amstrad PCW), 256 rows of 90 bytes, byte runs"
expect "file -m, page.mdp" "$(file -b -m "$magic" page.mdp)" \
  "Microdesign page picture (Amstrad PCW), 256 rows of 90 bytes, row packets"
expect "file -m, noname" "$(file -b -m "$magic" noname | cut -d, -f1)" "Microdesign area picture (Amstrad PCW)"
expect "file -m --mime-type" "$(file -b -m "$magic" --mime-type SCREEN.MDA page.mdp | tr '\n' ' ')" "image/x-mda image/x-mdp "
expect "file -m --extension" "$(file -b -m "$magic" --extension SCREEN.MDA page.mdp | tr '\n' ' ')" "mda mdp "
# For one user, as the guide says: appended to ~/.magic; other files are
# known as before.
cat "$magic" >> "$work/home/.magic"
expect "the user's .magic, noname" "$(HOME="$work/home" file -b noname | cut -d, -f1)" "Microdesign area picture (Amstrad PCW)"
expect "the user's .magic, --mime-type" "$(HOME="$work/home" file -b --mime-type page.mdp)" "image/x-mdp"
expect "the user's .magic, a PNG" "$(HOME="$work/home" file -b --mime-type "$source_dir/doc/page.png")" "image/png"

# ImageMagick, with tessly-png on the PATH.
export PATH="$build:$PATH"
cp "$source_dir/doc/delegates.xml" "$work/im/"
"$build/tessly-png" -d SCREEN.MDA > expected-area.png
"$build/tessly-png" -d page.mdp > expected-page.png
convert expected-area.png -depth 8 gray:expected-area.gray
convert expected-page.png -depth 8 gray:expected-page.gray
same_picture() { # same_picture PNG EXPECTED_GRAY
  convert "$1" -depth 8 gray:got.gray && cmp -s got.gray "$2" &&
    [ "$(convert "$1" -format '%w x %h' info:)" = "720 x 512" ] && echo same || echo different
}
MAGICK_CONFIGURE_PATH="$work/im" convert SCREEN.MDA screen.png
expect "convert SCREEN.MDA (MAGICK_CONFIGURE_PATH)" "$(same_picture screen.png expected-area.gray)" same
MAGICK_CONFIGURE_PATH="$work/im" convert PAGE.MDP page-upper.png
expect "convert PAGE.MDP (MAGICK_CONFIGURE_PATH)" "$(same_picture page-upper.png expected-page.gray)" same
mkdir -p "$work/home/.config/ImageMagick"
cp "$source_dir/doc/delegates.xml" "$work/home/.config/ImageMagick/"
HOME="$work/home" convert page.mdp page.png
expect "convert page.mdp (~/.config/ImageMagick)" "$(same_picture page.png expected-page.gray)" same
# Refused without the delegates, and, with them, under another name.
refused() { # refused NAME: convert NAME fails
  if convert "$1" out.png 2> refused.log; then echo converted; else echo refused; fi
}
expect "convert SCREEN.MDA without the delegates" "$(HOME="$work/empty" refused SCREEN.MDA)" refused
expect "convert noname" "$(HOME="$work/home" MAGICK_CONFIGURE_PATH="$work/im" refused noname)" refused
MAGICK_CONFIGURE_PATH="$work/im" convert mda:noname renamed.png
expect "convert mda:noname" "$(same_picture renamed.png expected-area.gray)" same

# GraphicsMagick, with the folder that holds delegates.mgk named.
if command -v gm > /dev/null 2>&1; then
  mkdir -p "$work/gm"
  cp "$source_dir/doc/delegates.mgk" "$work/gm/"
  MAGICK_CONFIGURE_PATH="$work/gm" gm convert SCREEN.MDA gm-screen.png
  expect "gm convert SCREEN.MDA" "$(same_picture gm-screen.png expected-area.gray)" same
  MAGICK_CONFIGURE_PATH="$work/gm" gm convert PAGE.MDP -resize 50% gm-half.png
  expect "gm convert PAGE.MDP -resize 50%" "$(convert gm-half.png -format '%w x %h' info:)" "360 x 256"
  MAGICK_CONFIGURE_PATH="$work/gm" gm convert mdp:noname gm-renamed.png
  expect "gm convert mdp:noname" "$(same_picture gm-renamed.png expected-area.gray)" same
  expect "gm convert SCREEN.MDA without the delegates" \
    "$(if gm convert SCREEN.MDA out.png 2> refused.log; then echo converted; else echo refused; fi)" refused
elif [ "${CI:-}" = true ]; then
  echo "gm (graphicsmagick) is not installed, and CI must run every test"
  failures=$((failures + 1))
else
  echo "skipped: GraphicsMagick's recipe, gm (graphicsmagick) is not installed"
fi
[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "the file(1), ImageMagick and GraphicsMagick recipes work as the guide says"
