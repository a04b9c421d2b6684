#!/bin/sh
# Builds the Windows programs with MinGW-w64, packs the zip, and runs a
# representative set of process cases under Wine, each beside the Linux
# build: the same bytes on standard output, the same messages, the same
# exit status. Then names Windows treats specially, the batch file, and
# discs made and changed by tessly-disk.exe (-n, -w, -r) byte for byte as
# on Linux; and the WIC decoder and the installer (check_wic.sh).
#   check_windows.sh SOURCE_DIR BUILD_DIR WORK [PAGE]
# PAGE is the page the packages carry (the native build's TESSLY_PAGE);
# without it they carry a stand-in, except under CI, which builds the page.
. "$(dirname "$0")/skip.sh"
skip_without x86_64-w64-mingw32-g++-posix wine wineserver
set -eu
source_dir=$1
build=$2
work=$3
page=${4:-}
win=$work/build-win
rm -rf "$work"
mkdir -p "$work/files"
if [ -z "$page" ] || [ ! -f "$page" ]; then
  if [ "${CI:-}" = true ]; then
    echo "no page (TESSLY_PAGE is \"$page\"): CI builds it first and configures the build with -DTESSLY_PAGE"
    exit 1
  fi
  page=$work/stand-in/tessly.html
  mkdir -p "$work/stand-in"
  echo '<!doctype html><title>tessly</title><p>A stand-in for the page.' > "$page"
  echo "no page configured (TESSLY_PAGE): the zip and the installer carry a stand-in tessly.html"
fi

echo "== cross build and zip"
cmake -S "$source_dir" -B "$win" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTESSLY_PAGE="$page" > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$win" -j2 > "$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
(cd "$win" && cpack -G ZIP > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
zip=$(ls "$win"/tessly-*-win64.zip)
# One folder, tessly, which the guide's examples put at C:\tessly.
folders=$(cd "$work" && cmake -E tar tf "$zip" | sed 's|/.*||' | sort -u | tr '\n' ' ')
if [ "$folders" != "tessly " ]; then
  echo "$(basename "$zip") unpacks into: $folders, not the one folder tessly"
  exit 1
fi
listing=$(cd "$work" && cmake -E tar tf "$zip" | grep -v '/$' | sed 's|^tessly/||' | sort | tr '\n' ' ')
expected="LICENSE.txt README.txt convert-all.bat doc/batch.md doc/building.md doc/converting.md doc/delegates.mgk doc/delegates.xml \
doc/desktop.md doc/development.md doc/discs.md doc/dithering-gamma.png doc/dithering.png doc/encoding.md doc/limits.md \
doc/page-make.png doc/page.md doc/page.png doc/python.md doc/tessly.magic doc/windows.md \
examples/pcw-screen.mda examples/pcw-screen.mdp examples/pcw-screen.png install-thumbnails.bat \
tessly-disk.1.html tessly-disk.exe tessly-encode.1.html tessly-encode.exe tessly-png.1.html \
tessly-png.exe tessly-wic.dll tessly.1.html tessly.exe tessly.html uninstall-thumbnails.bat "
if [ "$listing" != "$expected" ]; then
  echo "$(basename "$zip") holds: $listing"
  exit 1
fi
echo "$(basename "$zip"): $listing"
elsewhere=$(cat "$source_dir/README.md" "$source_dir"/doc/*.md | grep -o '[A-Z]:\\[^ ]*\\\(tessly[-a-z]*\.exe\|convert-all\.bat\)' |
            grep -v '^C:\\tessly\\' || true)
if [ -n "$elsewhere" ]; then
  echo "the guide runs the programs from elsewhere than C:\\tessly, where the zip's folder goes: $elsewhere"
  exit 1
fi
for exe in "$win/tessly.exe" "$win/tessly-png.exe" "$win/tessly-encode.exe" "$win/tessly-disk.exe" "$win/tessly-wic.dll"; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | tr '\n' ' ')
  for dll in $dlls; do
    case $dll in
      KERNEL32.dll|msvcrt.dll) ;;
      # The decoder: the registry, COM and the shell's notice of new types.
      ADVAPI32.dll|ole32.dll|SHELL32.dll) [ "$exe" = "$win/tessly-wic.dll" ] ||
        { echo "$(basename "$exe") needs $dll"; exit 1; } ;;
      *) echo "$(basename "$exe") needs $dll, which Windows does not have"; exit 1 ;;
    esac
  done
  echo "$(basename "$exe") needs only: $dlls"
  [ "$exe" != "$win/tessly-wic.dll" ] || continue
  if ! grep -q '<ws2:longPathAware>true</ws2:longPathAware>' "$exe"; then
    echo "$(basename "$exe") carries no manifest that declares long paths"
    exit 1
  fi
done
cmake --build "$win" --target windows_platform_tests wic_open > "$work/build-tests.log" 2>&1 ||
  { cat "$work/build-tests.log"; exit 1; }

echo "== under Wine"
# The Wine prefix, about 700 MB, in a temporary folder removed at the end,
# not in the build folder.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/tessly-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
wineserver -p # one server for all the runs below: a fraction of a second each
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
wine "$win/tessly.exe" --version > /dev/null 2>&1 # fills the prefix

echo "== maplib's Windows code"
(cd "$work" && wine "$win/tests/windows/windows_platform_tests.exe") | tr -d '\r'

cd "$work/files"
cp "$source_dir/examples/pcw-screen.mda" sample.mda
cp "$source_dir/examples/pcw-screen.mdp" "café ß.mdp"
head -c 300 sample.mda > broken.mda
# Bytes that a text-mode stream would change: 0x1A, 0x0A and 0x0D in the
# MDA body and in the PBM output.
printf 'P4 32 2\n\032\012\015\032\012\015\032\012' | "$build/tessly-encode" -2 -i > ctrlz.mda
"$build/tessly" -d sample.mda > sample.pbm
printf 'P5 1 1 255\n\177' > grey.pgm
# Grey and colour ramps for the dithering, the colour one in 16-bit samples.
awk 'BEGIN { print "P2 64 40 255"; for (y = 0; y < 40; y++) for (x = 0; x < 64; x++) print (x * 4 + y * 3) % 256 }' > ramp.pgm
awk 'BEGIN { print "P3 50 31 65535"; for (y = 0; y < 31; y++) for (x = 0; x < 50; x++) print x * 1300, y * 2000, (x * y * 40) % 65536 }' > ramp.ppm
# And one with alpha, at an odd maxval, for light over white and --fit.
LC_ALL=C awk 'BEGIN { print "P7\nWIDTH 45\nHEIGHT 33\nDEPTH 4\nMAXVAL 1000\nTUPLTYPE RGB_ALPHA\nENDHDR"; for (y = 0; y < 33; y++) for (x = 0; x < 45; x++) printf "%c%c%c%c%c%c%c%c", int(x * 22 / 256), (x * 22) % 256, int(y * 30 / 256), (y * 30) % 256, int((x * y) % 1000 / 256), (x * y) % 1000 % 256, int((x + y) * 12 / 256), (x + y) * 12 % 256 }' > alpha.pam
: > empty
# A disc with pictures, files named as Windows devices (CON.MDA, AUX.MDA,
# NUL, LPT1.TXT) and names no file system takes as they stand.
"$build/testkit/make_disk" disc.dsk

failures=0
# Standard error stays in text mode on Windows, so its lines end in CR LF,
# as every Windows program's messages do; the words are compared.
crlf() {
  tr -d '\r' < "$1" > "$1.lf" && mv "$1.lf" "$1"
}
# same PROGRAM INPUT ARGS...: the Linux program and the .exe under Wine,
# standard input from INPUT, compared. The usage line names the program as
# it was started, which differs; it is compared without that name.
# A difference is run again under Wine once: Wine has been seen, rarely,
# to lose a program's standard error. One that comes back is a fault; one
# that does not is reported as such.
usage_without_name() {
  sed 's/^Usage: [^ ]*\(tessly[-a-z]*\)\(\.exe\)\{0,1\} /Usage: \1 /' "$1" > "$1.usage" && mv "$1.usage" "$1"
}
run_wine_side() {
  status=0
  wine "$win/$program.exe" "$@" < "$input" > wine.out 2> wine.err || status=$?
  echo "$status" > wine.status
  usage_without_name wine.out
  crlf wine.err
}
same_as_linux() {
  cmp -s linux.out wine.out && cmp -s linux.err wine.err && cmp -s linux.status wine.status
}
same() {
  program=$1
  input=$2
  shift 2
  status=0
  "$build/$program" "$@" < "$input" > linux.out 2> linux.err || status=$?
  echo "$status" > linux.status
  usage_without_name linux.out
  run_wine_side "$@"
  if ! same_as_linux; then
    first="status $(cat wine.status), $(wc -c < wine.out) bytes out, error: $(cat wine.err)"
    run_wine_side "$@"
    ! same_as_linux || echo "once different under Wine, then the same: $program $* < $input (the first run: $first)"
  fi
  if same_as_linux; then
    echo "same: $program $* < $input (status $(cat linux.status))"
  else
    echo "DIFFERENT: $program $* < $input"
    echo "  Linux: status $(cat linux.status), $(wc -c < linux.out) bytes out, error: $(cat linux.err)"
    echo "  Wine:  status $(cat wine.status), $(wc -c < wine.out) bytes out, error: $(cat wine.err)"
    failures=$((failures + 1))
  fi
}

same tessly empty sample.mda
same tessly empty -a sample.mda
same tessly empty -d -i sample.mda
same tessly sample.mda -d
same tessly empty "café ß.mdp"
same tessly ctrlz.mda -i
same tessly empty -i ctrlz.mda
same tessly empty broken.mda
same tessly empty "no such file é.mda"
same tessly empty .
same tessly empty -h
same tessly empty sample.mda -- --version
same tessly-png empty sample.mda
same tessly-png empty -d -i "café ß.mdp"
same tessly-png ctrlz.mda -i
same tessly-png empty broken.mda
same tessly-png empty -h
same tessly-encode sample.pbm -d
same tessly-encode empty -2 -d sample.pbm
same tessly-encode sample.pbm -d -
same tessly-encode grey.pgm
same tessly-encode ramp.pgm -s
same tessly-encode ramp.pgm --dither=atkinson
same tessly-encode ramp.ppm -s --dither=ordered
same tessly-encode ramp.ppm --threshold=40 -2
same tessly-encode ramp.ppm --light=gamma --dither=atkinson
same tessly-encode ramp.ppm --fit=24x24 -s --brightness=-10 --contrast=30
same tessly-encode alpha.pam
same tessly-encode alpha.pam --fit=16x16 --dither=ordered --contrast=-40
same tessly-encode alpha.pam --light=gamma --fit=20x9 --brightness=15
same tessly-encode empty --dither=blue
same tessly-encode empty
same tessly-encode empty -x
same tessly-encode empty --version
same tessly-disk empty disc.dsk
same tessly-disk empty disc.dsk 3:page.mdp
same tessly-disk empty disc.dsk con.mda
same tessly-disk empty disc.dsk SCREEN.MDA
same tessly-disk empty disc.dsk NONE
same tessly-disk empty sample.mda
same tessly-disk empty "no such file é.dsk"
same tessly-disk empty -x
same tessly-disk empty --version
# The pixel limit from the environment, and its refusals' 64-bit numbers.
export TESSLY_MAX_PIXELS=100000
same tessly empty -d sample.mda
same tessly-png empty sample.mda
same tessly-encode sample.pbm
same tessly-disk empty disc.dsk
TESSLY_MAX_PIXELS=12x
same tessly empty sample.mda
unset TESSLY_MAX_PIXELS

# written ARGS...: tessly-disk ARGS... DIR disc.dsk on Linux and under
# Wine: the same files written, with the same bytes, and the same messages
# and exit status.
written() {
  for side in linux wine; do
    rm -rf "out-$side"
    status=0
    if [ "$side" = linux ]; then
      "$build/tessly-disk" "$@" "out-$side" disc.dsk 2> "$side.err" || status=$?
    else
      wine "$win/tessly-disk.exe" "$@" "out-$side" disc.dsk 2> "$side.err" || status=$?
    fi
    echo "status $status" >> "$side.err"
  done
  crlf wine.err
  files=$(cd out-wine 2> /dev/null && find . -type f | sort | tr '\n' ' ')
  if cmp -s linux.err wine.err && diff -r out-linux out-wine > /dev/null; then
    echo "same: tessly-disk $* DIR disc.dsk: $files($(tr '\n' ' ' < linux.err))"
  else
    echo "DIFFERENT: tessly-disk $* DIR disc.dsk"
    echo "  Linux: $(tr '\n' ' ' < linux.err) $(cd out-linux 2> /dev/null && find . -type f | sort | tr '\n' ' ')"
    echo "  Wine:  $(tr '\n' ' ' < wine.err) $files"
    failures=$((failures + 1))
  fi
}
# Names of Windows devices are written as ordinary files.
written -x
for f in CON.MDA AUX.MDA NUL LPT1.TXT; do
  [ -f "out-wine/$f" ] || { echo "DIFFERENT: tessly-disk.exe -x wrote no file $f"; failures=$((failures + 1)); }
done
written -d -c
for f in CON.pbm AUX.pbm; do
  [ -f "out-wine/$f" ] || { echo "DIFFERENT: tessly-disk.exe -c wrote no file $f"; failures=$((failures + 1)); }
done
written -p -c
# The output limit: what fits is written, the pictures left are named.
written --max-output=3K --max-pixels=150000 -c

# changed START ARGS...: tessly-disk ARGS in a folder of its own holding a
# copy of START as DISC.DSK (none for no image), standard input from
# ctrlz.mda, on Linux and under Wine: the same output, messages and exit
# status, the same image bytes after, and no other file left.
changed() {
  start=$1
  shift
  for side in linux wine; do
    rm -rf "change-$side"
    mkdir "change-$side"
    [ "$start" = none ] || cp "$start" "change-$side/DISC.DSK"
    status=0
    if [ "$side" = linux ]; then
      (cd "change-$side" && "$build/tessly-disk" "$@" < ../ctrlz.mda > ../linux.out 2> ../linux.err) || status=$?
    else
      (cd "change-$side" && wine "$win/tessly-disk.exe" "$@" < ../ctrlz.mda > ../wine.out 2> ../wine.err) || status=$?
      # The lock file that stays beside a changed image on Windows.
      rm -f "change-$side/.DISC.DSK.lock"
    fi
    echo "status $status; $(cd "change-$side" && ls | tr '\n' ' ')" >> "$side.err"
  done
  crlf wine.err
  if cmp -s linux.out wine.out && cmp -s linux.err wine.err && diff -r change-linux change-wine > /dev/null; then
    echo "same: tessly-disk $*: $(tr '\n' ' ' < linux.out)$(tr '\n' ' ' < linux.err)"
  else
    echo "DIFFERENT: tessly-disk $* on $start"
    echo "  Linux: $(tr '\n' ' ' < linux.out)$(tr '\n' ' ' < linux.err)"
    echo "  Wine:  $(tr '\n' ' ' < wine.out)$(tr '\n' ' ' < wine.err)"
    failures=$((failures + 1))
  fi
}
# A disc of three files; disc.dsk, whose user area 5 holds a damaged file,
# is refused for writing.
"$build/testkit/make_disk" clean.dsk SCREEN.MDA=sample.mda CON.MDA=sample.mda NOTES.TXT=broken.mda
changed none -n DISC.DSK
changed none --format=pcw720 -n DISC.DSK
changed clean.dsk -n DISC.DSK
changed clean.dsk -w DISC.DSK ../sample.mda "3:CAFE.MDP=../café ß.mdp" CTRLZ.MDA=-
changed clean.dsk -w -f -u 3 DISC.DSK SCREEN.MDA=../sample.mda
changed clean.dsk -w DISC.DSK SCREEN.MDA=../sample.mda
changed clean.dsk -w DISC.DSK "../café ß.mdp"
changed clean.dsk -w DISC.DSK ../none.mda
changed clean.dsk -r DISC.DSK con.mda notes.txt
changed clean.dsk -r DISC.DSK NONE
changed disc.dsk -w DISC.DSK ../sample.mda
# A read-only image is refused, and left as it was.
cp clean.dsk readonly.dsk
chmod a-w readonly.dsk
status=0
wine "$win/tessly-disk.exe" -w readonly.dsk sample.mda > /dev/null 2> wine.err || status=$?
crlf wine.err
if [ "$status" -eq 1 ] && cmp -s clean.dsk readonly.dsk &&
   [ "$(cat wine.err)" = "tessly-disk: readonly.dsk: Permission denied; the image is unchanged" ]; then
  echo "as expected: tessly-disk.exe refuses a read-only image: $(cat wine.err)"
else
  echo "DIFFERENT: tessly-disk.exe -w on a read-only image: status $status, $(cat wine.err)"
  failures=$((failures + 1))
fi

# ---------------------------------------------------------------------------
# tessly-disk.exe's lock and replace (disc_store's Windows code): the lock
# file, a wait that runs out or ends, a reader that holds the image open,
# writers in threads (windows_disc_tests), then 8 tessly-disk.exe -w at
# once on one image. Not tested under Wine: the console handler (Ctrl+C,
# Ctrl+Break, the console closed), and that FlushFileBuffers and
# MOVEFILE_WRITE_THROUGH reach the device.
echo "== tessly-disk.exe: its lock, and writers at once"
cmake --build "$win" --target windows_disc_tests > "$work/build-disc-tests.log" 2>&1 ||
  { cat "$work/build-disc-tests.log"; exit 1; }
rm -rf disc-store && mkdir disc-store
status=0
(cd disc-store && wine "$win/tests/windows/windows_disc_tests.exe" > ../disc-tests.out 2>&1) || status=$?
crlf disc-tests.out
cat disc-tests.out
if [ "$status" -ne 0 ] || grep -q '^FAILED' disc-tests.out; then
  echo "DIFFERENT: disc_store's Windows code under Wine (status $status)"
  failures=$((failures + 1))
fi
rm -rf together && mkdir together
"$build/tessly-disk" -n together/DISC.DSK > /dev/null
pids=
for n in 1 2 3 4 5 6 7 8; do
  head -c $((n * 1500)) /dev/urandom > "together/f$n"
  (cd together && wine "$win/tessly-disk.exe" -w DISC.DSK "F$n=f$n" > "out.$n" 2> "err.$n") &
  pids="$pids $!"
done
bad=0
for pid in $pids; do wait "$pid" || bad=$((bad + 1)); done
listed=$("$build/tessly-disk" together/DISC.DSK | awk '{ print $1 }' | tr '\n' ' ')
back=0
for n in 1 2 3 4 5 6 7 8; do
  "$build/tessly-disk" together/DISC.DSK "F$n" | cmp -s - "together/f$n" && back=$((back + 1))
done
if [ "$bad" -eq 0 ] && [ "$back" -eq 8 ] && [ -z "$(cd together && find . -name '*.part')" ]; then
  echo "as expected: 8 tessly-disk.exe -w at once: every file on the disc ($listed)"
else
  echo "DIFFERENT: 8 tessly-disk.exe -w at once: $bad failed, $back of 8 read back: $listed $(cat together/err.*)"
  failures=$((failures + 1))
fi
# ---------------------------------------------------------------------------

# README's pipe, in a Command Prompt: one picture off the disc, converted.
wine cmd /c "$(winepath -w "$win/tessly-disk.exe") disc.dsk 3:page.mdp | $(winepath -w "$win/tessly.exe") -d > piped.pbm" \
  2> /dev/null || true
if "$build/tessly-disk" disc.dsk 3:page.mdp | "$build/tessly" -d | cmp -s - piped.pbm; then
  echo "same: tessly-disk.exe disc.dsk 3:page.mdp | tessly.exe -d, in cmd"
else
  echo "DIFFERENT: tessly-disk.exe disc.dsk 3:page.mdp | tessly.exe -d, in cmd"
  failures=$((failures + 1))
fi

# Names that Windows takes for devices, or trims, or that pass its 260
# characters: each opens as an ordinary file.
mkdir -p names
deep=names
while [ ${#deep} -lt 300 ]; do deep="$deep/a folder with a long name"; done
mkdir -p "$deep"
for name in aux.mda com1.mda CON.mda NUL.mda "ends in a dot." "ends in a space " "$deep/SCREEN.MDA"; do
  case $name in */*) target=$name ;; *) target=names/$name ;; esac
  cp sample.mda "$target"
  status=0
  timeout 60 wine "$win/tessly.exe" -d "$target" > wine.out 2> wine.err || status=$?
  crlf wine.err
  if [ "$status" -eq 0 ] && cmp -s wine.out sample.pbm && [ ! -s wine.err ]; then
    echo "same: tessly -d '$(basename "$target")' opens as a file$( [ "$target" = "$name" ] && echo " (a path of ${#target} characters)")"
  else
    echo "DIFFERENT: tessly -d '$target' under Wine: status $status, $(cat wine.err)"
    failures=$((failures + 1))
  fi
done

# The round trip through both .exe files gives the sample's picture again.
wine "$win/tessly.exe" -d sample.mda | wine "$win/tessly-encode.exe" -d > round.mda
if wine "$win/tessly.exe" round.mda | cmp -s - "$("$build/tessly" sample.mda > linux.pbm; echo linux.pbm)"; then
  echo "same: tessly.exe -d | tessly-encode.exe -d | tessly.exe gives the sample back"
else
  echo "DIFFERENT: the round trip through the .exe files changed the picture"
  failures=$((failures + 1))
fi

# A full disk, and a pipe whose reader has gone (SIGPIPE ignored on the
# Linux side, since Windows has no such signal): the same message.
for program in tessly tessly-encode; do
  input=sample.mda
  [ "$program" = tessly ] || input=sample.pbm
  "$build/$program" "$input" > /dev/full 2> linux.err || true
  wine "$win/$program.exe" "$input" > /dev/full 2> wine.err || true
  # The reader (true) is gone before the program writes.
  (trap '' PIPE; sleep 0.5; s=0; "$build/$program" "$input" 2>> linux.err || s=$?; echo "status $s" >> linux.err) | true
  (trap '' PIPE; sleep 0.5; s=0; wine "$win/$program.exe" "$input" 2>> wine.err || s=$?; echo "status $s" >> wine.err) | true
  crlf wine.err
  if cmp -s linux.err wine.err; then
    echo "same: $program on a full disk and a closed pipe: $(tr '\n' ' ' < linux.err)"
  else
    echo "DIFFERENT: $program on a full disk and a closed pipe"
    echo "  Linux: $(tr '\n' ' ' < linux.err)"
    echo "  Wine:  $(tr '\n' ' ' < wine.err)"
    failures=$((failures + 1))
  fi
done

# convert-all.bat from the zip, run by Wine's cmd in a folder of pictures
# whose names hold every character cmd treats specially.
mkdir -p unzipped pictures/sub
(cd unzipped && cmake -E tar xf "$zip")
# The guide's links work in the zip's folder too.
sh "$source_dir/tests/check_doc_links.sh" unzipped/tessly README.txt
batch=$(winepath -w unzipped/tessly/convert-all.bat)
grep -q '^set "TESSLY_MAX_PIXELS=67108864"' unzipped/tessly/convert-all.bat ||
  { echo "convert-all.bat does not set TESSLY_MAX_PIXELS=67108864 for the programs it runs"; exit 1; }
# Wine's cmd has no CMDCMDLINE; a variable of that name stands for it, as
# on Windows: the command line of a Command Prompt, or that of Explorer
# starting the batch file (a double click, or files dropped on it).
prompt='C:\windows\system32\cmd.exe'
explorer="C:\\windows\\system32\\cmd.exe /c \"\"$batch\" \""
# CON.MDA and aux.mda are named as Windows devices, and so would be any
# name made by adding to theirs (CON.MDA.png.part).
good="SCREEN.MDA|sub/a b.mdp|100% sure.mda|a & b.mda|x).mdp|(y).mda|up^caret.mda|bang!.mda|semi;colon.mda|%PATH%.mda|CON.MDA|sub/aux.mda"
old_ifs=$IFS
IFS='|'
for name in $good; do cp "café ß.mdp" "pictures/$name"; done
IFS=$old_ifs
cp sample.mda pictures/TWIN.MDA
cp "café ß.mdp" pictures/TWIN.MDP
cp broken.mda "pictures/broken & (odd) 50%!.mda"
cp sample.mda "pictures/BLOCKED.MDA"
mkdir "pictures/BLOCKED.png"
mkdir -p "pictures/sub/disks"
cp disc.dsk "pictures/sub/disks/DISK 1 & co.dsk"
rm -rf expected-disk
"$build/tessly-disk" -c expected-disk -p -d disc.dsk 2> expected-disk.err || true
"$build/tessly-png" -d "café ß.mdp" > expected.png
"$build/tessly-png" -d sample.mda > expected-twin.png
status=0
(cd pictures && CMDCMDLINE=$prompt wine cmd /c "$batch" < /dev/null > ../batch.out 2> ../batch.err) || status=$?
crlf batch.err
crlf batch.out
batch_ok=1
# converted_good: each good picture has its image beside it.
converted_good() {
  IFS='|'
  for name in $good; do
    if ! cmp -s expected.png "pictures/${name%.*}.png"; then
      echo "convert-all.bat did not convert '$name'"
      batch_ok=0
    fi
  done
  IFS=$old_ifs
}
converted_good
cmp -s expected-twin.png pictures/TWIN.MDA.png && cmp -s expected.png pictures/TWIN.MDP.png ||
  { echo "convert-all.bat: TWIN.MDA and TWIN.MDP did not keep their whole names"; batch_ok=0; }
[ ! -e pictures/TWIN.png ] || { echo "convert-all.bat wrote TWIN.png although two pictures share the name"; batch_ok=0; }
[ -z "$(find pictures -name '*.part')" ] || { echo "convert-all.bat left a temporary file"; batch_ok=0; }
[ ! -e "pictures/broken & (odd) 50%!.png" ] || { echo "convert-all.bat kept a failed picture"; batch_ok=0; }
grep -q '^not converted: .*\\broken & (odd) 50%!\.mda$' batch.err ||
  { echo "convert-all.bat did not name the failed file exactly"; batch_ok=0; }
grep -q '^not converted: .*\\BLOCKED\.MDA$' batch.err ||
  { echo "convert-all.bat did not name BLOCKED.MDA, whose image a folder kept from its place"; batch_ok=0; }
[ -z "$(ls -A pictures/BLOCKED.png)" ] || { echo "convert-all.bat put an image into the folder BLOCKED.png"; batch_ok=0; }
[ "$(grep -c 'not converted' batch.err)" -eq 2 ] || { echo "convert-all.bat named other files as failed"; batch_ok=0; }
# The disk image's pictures, in a folder named after it, as tessly-disk
# -c -p -d writes them on Linux; its damaged pictures named by tessly-disk.
if [ "$(cd expected-disk && find . -type f | sort)" != "$(cd "pictures/sub/disks/DISK 1 & co" 2>/dev/null && find . -type f | sort)" ]; then
  echo "convert-all.bat did not write the disk image's pictures into 'DISK 1 & co'"
  batch_ok=0
else
  for f in $(cd expected-disk && find . -type f); do
    cmp -s "expected-disk/$f" "pictures/sub/disks/DISK 1 & co/$f" || { echo "convert-all.bat: $f differs"; batch_ok=0; }
  done
fi
while IFS= read -r line; do
  grep -qxF "$line" batch.err || { echo "convert-all.bat did not pass on: $line"; batch_ok=0; }
done < expected-disk.err
grep -q '^not all converted: .*\\DISK 1 & co\.dsk$' batch.err ||
  { echo "convert-all.bat did not name the disk image with a damaged picture"; batch_ok=0; }
# Its standard error holds those messages and nothing else (no complaint
# from cmd about the batch file itself).
pictures_win=$(winepath -w pictures)
{
  cat expected-disk.err
  "$build/tessly-png" -d broken.mda 2>&1 > /dev/null || true
  printf '%s\n' "not converted: $pictures_win\\broken & (odd) 50%!.mda"
  printf '%s\n' "not converted: $pictures_win\\BLOCKED.MDA"
  printf '%s\n' "not all converted: $pictures_win\\sub\\disks\\DISK 1 & co.dsk"
} > batch.expected-err
if grep -vxF -f batch.expected-err batch.err > batch.unexpected-err; then
  echo "convert-all.bat said more on its standard error: $(tr '\n' ' ' < batch.unexpected-err)"
  batch_ok=0
fi
# It ends by saying what it did: how many pictures, in which folder, what
# failed; from a Command Prompt it waits for no key.
for line in "convert-all: 14 pictures converted, each into a PNG image beside it, and 1 disk image converted into a folder named after it, in:" \
            "  $pictures_win and the folders below it" "convert-all: 3 not converted:" \
            "  $pictures_win\\broken & (odd) 50%!.mda" "  $pictures_win\\BLOCKED.MDA" \
            "  $pictures_win\\sub\\disks\\DISK 1 & co.dsk (not all of its pictures: see the messages above)"; do
  grep -qxF "$line" batch.out || { echo "convert-all.bat's report lacks: $line"; batch_ok=0; }
done
! grep -q 'Press any key' batch.out || { echo "convert-all.bat waited for a key in a Command Prompt"; batch_ok=0; }
if [ "$status" -eq 1 ] && [ "$batch_ok" -eq 1 ]; then
  echo "same: convert-all.bat converted every good picture whatever its name and those on a disk image, named the broken ones, said what it did and ended with 1"
else
  echo "DIFFERENT: convert-all.bat (exit $status): $(tr '\n' ' ' < batch.err) $(tr '\n' ' ' < batch.out)"
  find pictures -type f
  failures=$((failures + 1))
fi

# Run again over the same folder, now without its failures, as a user would
# from Wine's own cmd (which has no CMDCMDLINE): every image made before is
# replaced, nothing is reported on standard error, and it ends with 0.
rm -rf "pictures/broken & (odd) 50%!.mda" pictures/BLOCKED.MDA pictures/sub/disks
for f in SCREEN.png CON.png sub/aux.png TWIN.MDA.png; do echo "an older image" > "pictures/$f"; done
status=0
(cd pictures && env -u CMDCMDLINE wine cmd /c "$batch" < /dev/null > ../again.out 2> ../again.err) || status=$?
crlf again.err
crlf again.out
batch_ok=1
converted_good
cmp -s expected-twin.png pictures/TWIN.MDA.png || { echo "convert-all.bat did not replace TWIN.MDA.png"; batch_ok=0; }
[ ! -s again.err ] || { echo "convert-all.bat said on its standard error: $(tr '\n' ' ' < again.err)"; batch_ok=0; }
[ -z "$(find pictures -name '*.part')" ] || { echo "convert-all.bat left a temporary file"; batch_ok=0; }
grep -qxF "convert-all: 14 pictures converted, each into a PNG image beside it, in:" again.out ||
  { echo "convert-all.bat did not report the 14 pictures converted again"; batch_ok=0; }
! grep -q 'Press any key' again.out || { echo "convert-all.bat waited for a key in cmd"; batch_ok=0; }
if [ "$status" -eq 0 ] && [ "$batch_ok" -eq 1 ]; then
  echo "same: convert-all.bat run again replaced every image, said nothing on standard error and ended with 0"
else
  echo "DIFFERENT: convert-all.bat run again (exit $status): $(tr '\n' ' ' < again.err) $(tr '\n' ' ' < again.out)"
  failures=$((failures + 1))
fi

# batch_run NAME EXPECTED_STATUS CMDCMDLINE ARGS...: convert-all.bat from
# the folder cwd, a key waiting on its standard input; its output in
# NAME.out and NAME.err. Prints what differs and counts it.
batch_run() {
  name=$1 expected_status=$2 line=$3
  shift 3
  status=0
  (cd cwd && echo x | CMDCMDLINE=$line wine cmd /c "$batch" "$@" > "../$name.out" 2> "../$name.err") || status=$?
  crlf "$name.out"
  crlf "$name.err"
  if [ "$status" -ne "$expected_status" ]; then
    echo "DIFFERENT: convert-all.bat ($name) ended with $status, not $expected_status: $(tr '\n' ' ' < "$name.out")"
    failures=$((failures + 1))
  fi
}
# expect NAME LINE...: each line is in NAME.out.
expect() {
  name=$1
  shift
  for line do
    grep -qxF "$line" "$name.out" ||
      { echo "DIFFERENT: convert-all.bat ($name) did not say: $line"; failures=$((failures + 1)); }
  done
}
rm -rf cwd dropped
mkdir -p cwd "dropped/a folder & (more)/sub"
cp sample.mda "dropped/a folder & (more)/sub/S & T.mda"
cp sample.mda cwd/UNTOUCHED.MDA
cp "café ß.mdp" "dropped/loose (1).MDP"
cp disc.dsk "dropped/DISC 2.DSK"
echo "notes" > dropped/notes.txt
cp sample.mda dropped/CON.MDA
"$build/testkit/make_disk" dropped/ONE.DSK SCREEN.MDA=sample.mda
dropped_win=$(winepath -w dropped)
# Started from Explorer with nothing dropped: it says what to do and waits.
batch_run double-click 1 "$explorer"
expect double-click "Drop a folder of MDA and MDP pictures or .dsk disk images on" "Press any key to continue... "
# Folders and files dropped on it: each converted, the others named; it
# waits for a key before its window closes.
batch_run dropped 1 "$explorer" "$dropped_win\\a folder & (more)" "$dropped_win\\loose (1).MDP" \
  "$dropped_win\\DISC 2.DSK" "$dropped_win\\notes.txt" "$dropped_win\\gone.mda" "$dropped_win\\CON.MDA"
# A picture named as a device reaches the batch file as the device: it is
# named, with what to do, never skipped without a word.
expect dropped \
  "convert-all: 2 pictures converted, each into a PNG image beside it, and 1 disk image converted into a folder named after it, in:" \
  "  $dropped_win\\a folder & (more) and the folders below it" "  $dropped_win\\" "convert-all: 4 not converted:" \
  "  $dropped_win\\DISC 2.DSK (not all of its pictures: see the messages above)" \
  "  $dropped_win\\notes.txt (not an .mda, .mdp or .dsk file)" "  $dropped_win\\gone.mda (not found)" \
  "  $dropped_win\\CON.MDA (not read as named: drop the folder that holds it)" \
  "Press any key to continue... "
{
  cat expected-disk.err
  printf '%s\n' "not all converted: $dropped_win\\DISC 2.DSK"
  printf '%s\n' "not converted: $dropped_win\\notes.txt (not an .mda, .mdp or .dsk file)"
  printf '%s\n' "not converted: $dropped_win\\gone.mda (not found)"
  printf '%s\n' "not converted: $dropped_win\\CON.MDA (not read as named: drop the folder that holds it)"
} > dropped.expected-err
if grep -vxF -f dropped.expected-err dropped.err > dropped.unexpected-err; then
  echo "DIFFERENT: convert-all.bat (dropped) said more on its standard error: $(tr '\n' ' ' < dropped.unexpected-err)"
  failures=$((failures + 1))
fi
cmp -s expected-twin.png "dropped/a folder & (more)/sub/S & T.png" ||
  { echo "DIFFERENT: convert-all.bat did not convert the picture in the folder dropped on it"; failures=$((failures + 1)); }
cmp -s expected.png "dropped/loose (1).png" ||
  { echo "DIFFERENT: convert-all.bat did not convert the picture dropped on it"; failures=$((failures + 1)); }
[ "$(cd expected-disk && find . -type f | sort)" = "$(cd "dropped/DISC 2" 2> /dev/null && find . -type f | sort)" ] ||
  { echo "DIFFERENT: convert-all.bat did not convert the disk image dropped on it"; failures=$((failures + 1)); }
[ ! -e cwd/UNTOUCHED.png ] || { echo "DIFFERENT: convert-all.bat converted its own folder too"; failures=$((failures + 1)); }
# A disk image alone: its report starts with it.
batch_run disc-only 0 "$prompt" "$dropped_win\\ONE.DSK"
expect disc-only "convert-all: 1 disk image converted into a folder named after it, in:" "  $dropped_win\\"
[ -f dropped/ONE/SCREEN.png ] || { echo "DIFFERENT: convert-all.bat did not convert ONE.DSK"; failures=$((failures + 1)); }
# A Command Prompt in a folder with nothing to convert: it says so, and
# neither waits nor fails.
rm -f cwd/UNTOUCHED.MDA
batch_run nothing 0 "$prompt"
expect nothing "convert-all: found no .mda, .mdp or .dsk file to convert."
for name in disc-only nothing; do
  [ ! -s "$name.err" ] || { echo "DIFFERENT: convert-all.bat ($name) said: $(tr '\n' ' ' < "$name.err")"; failures=$((failures + 1)); }
done
! grep -q 'Press any key' nothing.out || { echo "DIFFERENT: convert-all.bat waited for a key in a Command Prompt"; failures=$((failures + 1)); }
echo "convert-all.bat: dropped folders and files, a double click with none, a disk image alone, an empty folder: $(grep -h '^convert-all:' dropped.out disc-only.out nothing.out | tr '\n' ' ')"

# The WIC decoder and the installer, in the same prefix.
sh "$source_dir/tests/check_wic.sh" "$source_dir" "$build" "$win" "$work/wic" "$zip" || failures=$((failures + 1))

if [ "$failures" -ne 0 ]; then
  echo "$failures cases differ between Linux and Windows"
  exit 1
fi
echo "the Windows programs behave as the Linux ones in every case"
