#!/bin/sh
# The thumbnailer's entry (packaging/freedesktop/tessly.thumbnailer) run as
# a file manager runs it: its Exec line with %s, %i, %o and %u filled in,
# each word alone, for every size the freedesktop conventions name, on a
# file with no extension in a folder whose name has spaces. Pillow reads
# each thumbnail back: an 8-bit grey PNG of the picture as the PCW showed
# it, fitted and never enlarged, and each pixel the average light of the
# pixels it covers, pair by pair, worked out here independently of
# tessly's code from tessly -d's picture.
#   check_thumbnailer_entry.sh SOURCE_DIR BUILD_DIR WORK
. "$(dirname "$0")/skip.sh"
set -eu
source_dir=$1
build=$2
work=$3
skip_without_pillow
entry=$source_dir/packaging/freedesktop/tessly.thumbnailer
rm -rf "$work"
mkdir -p "$work/a folder"
[ "$(sed -n 1p "$entry")" = "[Thumbnailer Entry]" ] || { echo "no [Thumbnailer Entry] group first"; exit 1; }
grep -qx 'TryExec=tessly-thumbnailer' "$entry" || { echo "no TryExec=tessly-thumbnailer"; exit 1; }
grep -qx 'MimeType=image/x-mda;image/x-mdp;' "$entry" || { echo "not both types in MimeType"; exit 1; }
exec_line=$(sed -n 's/^Exec=//p' "$entry")
case $exec_line in *\"*|*\'*|*\\*) echo "the Exec line quotes: this test splits words alone"; exit 1 ;; esac
export PATH="$build:$PATH"

failures=0
for sample in pcw-screen.mda pcw-screen.mdp; do
  input="$work/a folder/file to thumbnail"
  cp "$source_dir/examples/$sample" "$input"
  "$build/tessly" -d "$input" > "$work/shown.pbm"
  for size in 128 256 512 1024; do
    output="$work/a folder/thumbnail $size.png"
    # The Exec line's words, each field code filled in as one argument.
    set -f
    set --
    for word in $exec_line; do
      case $word in
        %s) set -- "$@" "$size" ;;
        %i) set -- "$@" "$input" ;;
        %o) set -- "$@" "$output" ;;
        %u) set -- "$@" "file://$input" ;;
        *%*) echo "a field code this test does not know: $word"; exit 1 ;;
        *) set -- "$@" "$word" ;;
      esac
    done
    set +f
    "$@"
    verdict=$("$python" - "$output" "$work/shown.pbm" "$size" <<'PY'
import sys
from PIL import Image
thumb, shown, size = Image.open(sys.argv[1]), Image.open(sys.argv[2]), int(sys.argv[3])
thumb.load()
cols, rows = shown.size
# The fitted size: the picture's own when it fits, else the largest of its
# proportions (rounded to nearest) within size x size.
if cols <= size and rows <= size:
    fit = (cols, rows)
elif cols >= rows:
    fit = (size, max(1, (2 * rows * size + cols) // (2 * cols)))
else:
    fit = (max(1, (2 * cols * size + rows) // (2 * rows)), size)
if thumb.format != "PNG" or thumb.mode != "L" or thumb.size != fit or "aspect" in thumb.info:
    print("wrong: %s %s %s, expected L %s" % (thumb.format, thumb.mode, thumb.size, fit))
    sys.exit()
fc, fr = fit
white = [[1 if p else 0 for p in shown.convert("L").crop((0, y, cols, y + 1)).getdata()] for y in range(rows)]
# Made smaller, the pixels are first taken in pairs across and down (the
# white places of each 2 x 2 block, of 4; a lone last pixel counting for
# its block); each of those repeated a whole number of times to outnumber
# the thumbnail's; then the exact area average of each thumbnail pixel.
hx, hy = fc < cols, fr < rows
first_cols = (cols + 1) // 2 if hx else cols
first_rows = (rows + 1) // 2 if hy else rows
def places(n, halve):
    return [(min(2 * i, n - 1), min(2 * i + 1, n - 1)) if halve else (i, i) for i in range((n + 1) // 2 if halve else n)]
across_places, down_places = places(cols, hx), places(rows, hy)
first = [[sum(white[y][x] for y in ys for x in xs) for xs in across_places] for ys in down_places]
kx, ky = -(-fc // first_cols), -(-fr // first_rows)
uc, ur = first_cols * kx, first_rows * ky
# Overlaps in whole units: a repeated pixel is n_out units wide, a
# thumbnail pixel n_src units.
def spans(n_src, n_out):
    out = []
    for i in range(n_out):
        lo, hi = i * n_src, (i + 1) * n_src
        out.append([(x, min((x + 1) * n_out, hi) - max(x * n_out, lo))
                    for x in range(lo // n_out, min(n_src, -(-hi // n_out)))
                    if min((x + 1) * n_out, hi) > max(x * n_out, lo)])
    return out
across, down = spans(uc, fc), spans(ur, fr)
def srgb8(light):
    encoded = 12.92 * light if light <= 0.0031308 else 1.055 * light ** (1 / 2.4) - 0.055
    return min(255, int(encoded * 255 + 0.5))
got = list(thumb.getdata())
worst = 0
for j in range(fr):
    row_sums = [0] * uc
    for y, wy in down[j]:
        values = first[y // ky]
        for x in range(uc):
            row_sums[x] += values[x // kx] * wy
    for i in range(fc):
        total = sum(row_sums[x] * wx for x, wx in across[i])
        worst = max(worst, abs(got[j * fc + i] - srgb8(total / (4 * uc * ur))))
print("right" if worst <= 1 else "wrong: a pixel %d greys off" % worst)
PY
)
    if [ "$verdict" = right ]; then
      echo "$sample at $size: the thumbnail is the picture as shown, averaged in light"
    else
      echo "WRONG: $sample at $size: $verdict"
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ] || { echo "$failures thumbnails are wrong"; exit 1; }
