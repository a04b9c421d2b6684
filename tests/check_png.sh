#!/bin/sh
# tessly-png's pictures read back by independent readers, Pillow and
# ImageMagick, hold the pixels of tessly's PBM for the same input and
# options; Pillow finds the PCW's tall pixels (pHYs: 2 pixels per unit
# across, 1 down, no unit) without -d, and no pHYs with -d.
#   check_png.sh SOURCE_DIR BUILD_DIR WORK
. "$(dirname "$0")/skip.sh"
skip_without convert
set -eu
source_dir=$1
build=$2
work=$3
skip_without_pillow
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# A picture 8 pixels wide and one whose width is no multiple of 64, as well
# as the sample in both encodings.
printf 'P4 8 3\n\201\030\377' | "$build/tessly-encode" > narrow.mda
printf 'P1 12 2\n101010101010\n000011110000\n' | "$build/tessly-encode" -2 > odd.mda
cp "$source_dir/examples/pcw-screen.mda" "$source_dir/examples/pcw-screen.mdp" .

failures=0
for file in pcw-screen.mda pcw-screen.mdp narrow.mda odd.mda; do
  for opts in "" "-d" "-i" "-d -i"; do
    # shellcheck disable=SC2086 # the options are meant to split
    "$build/tessly-png" $opts "$file" > out.png
    # shellcheck disable=SC2086
    "$build/tessly" $opts "$file" > out.pbm
    case $opts in *-d*) aspect=None ;; *) aspect="(2, 1)" ;; esac
    pillow=$("$python" -c '
import sys
from PIL import Image
png, pbm = Image.open("out.png"), Image.open("out.pbm")
png.load()
aspect = str(png.info.get("aspect"))
ok = png.format == "PNG" and png.mode == "1" and png.size == pbm.size and png.tobytes() == pbm.tobytes()
ok = ok and aspect == sys.argv[1] and "dpi" not in png.info
print("same" if ok else "different: %s %s %s, aspect %s" % (png.mode, png.size, pbm.size, aspect))' "$aspect")
    convert out.png -depth 1 gray:magick.png.bits
    convert out.pbm -depth 1 gray:magick.pbm.bits
    magick=$(cmp -s magick.png.bits magick.pbm.bits && echo same || echo different)
    if [ "$pillow" = same ] && [ "$magick" = same ]; then
      echo "same pixels: tessly-png $opts $file (Pillow and ImageMagick)"
    else
      echo "DIFFERENT: tessly-png $opts $file: Pillow $pillow, ImageMagick $magick"
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ] || { echo "$failures pictures differ"; exit 1; }
echo "tessly-png's pictures hold tessly's pixels"
