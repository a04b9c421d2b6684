#!/bin/sh
# The WIC decoder and the installer under Wine, through the system's own
# lookup (wic_open: the imaging factory, the decoder found by its
# registered patterns, WIC's format converter), never by the DLL's name.
# Run by check_windows.sh in its Wine prefix, its server running:
#   - the zip: README.txt names only files the zip holds, and cpack
#     refuses the zip without the page;
#   - install-thumbnails.bat (regsvr32) from the unzipped folder: the
#     pictures WIC gives are tessly -d's, a file without an extension is
#     found by its magic, damaged and hostile files and the pixel limit are
#     refused with their codes and without reading on, another format is
#     not claimed, every call answers as documented, threads decode at
#     once, the decoder is enumerated with its extensions and MIME types,
#     and values another program set under .mdp are kept; after
#     uninstall-thumbnails.bat nothing of it is left;
#   - tessly-setup.exe /S: the same folder in Program Files, the programs
#     on the PATH, the decoder registered, the Start menu, the Apps entry;
#     its uninstaller leaves the registry keys it touched and the PATH as
#     they were before and no file; a PATH too long for NSIS is left alone,
#     and /NOPATH leaves it too;
#   - the decoder built for 32-bit Windows, run where a 32-bit Wine is.
# Prints a line a case; ends with 1 when any failed.
#   check_wic.sh SOURCE_DIR BUILD_DIR WIN_BUILD WORK ZIP
set -eu
source_dir=$1
build=$2
win=$3
work=$4
zip=$5
rm -rf "$work"
mkdir -p "$work"
cd "$work"
failures=0
# Menu entries and file types stay inside the prefix: no desktop entries in
# the host's home.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};winemenubuilder.exe=d"

# ok STATUS TEXT: counts a failure unless STATUS is 0. The callers give
# $(CONDITION && echo 0 || echo 1), which set -e leaves alone.
ok() {
  if [ "$1" -eq 0 ]; then printf 'ok: %s\n' "$2"; else printf 'FAILED: %s\n' "$2"; failures=$((failures + 1)); fi
}
# zpath FILE: the Windows name of a file of the host (Wine's drive Z:).
zpath() {
  printf 'Z:%s' "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" | tr / '\\'
}
# wic MODE ARGS...: wic_open under Wine, its output without CRs and the
# peak memory it reports, and its exit status. wic_open always prints
# something; an empty output is Wine losing it under load, and is asked
# again a few times.
wic() {
  for _ in 1 2 3 4; do
    wic_status=0
    wic_out=$(wine "$win/tests/windows/wic_open.exe" "$@") || wic_status=$?
    [ -n "$wic_out" ] && break
    sleep 0.2
  done
  printf '%s\n' "$wic_out" | tr -d '\r' | sed 's/ peak [0-9]*$//'
  return "$wic_status"
}

echo "== the zip's README.txt, and no zip without the page"
mkdir unzipped
(cd unzipped && cmake -E tar xf "$zip")
named=$(grep -o '[A-Za-z0-9_:\\.-]*\.\(exe\|bat\|dll\|html\|txt\|md\|mda\|mdp\)\b' unzipped/tessly/README.txt |
        grep -v '^\.' | sed 's|^C:\\tessly\\||; s|\\|/|g' | sort -u)
missing=
for name in $named; do
  [ -f "unzipped/tessly/$name" ] || missing="$missing $name"
done
ok "$([ -z "$missing" ] && echo 0 || echo 1)" "README.txt names only files the zip holds: $(echo "$named" | tr '\n' ' ')${missing:+; not in it:$missing}"

status=0
(cd "$win" && cpack -G ZIP -B "$work/no-page" -D CPACK_TESSLY_PAGE= > "$work/no-page.log" 2>&1) || status=$?
ok "$([ "$status" -ne 0 ] && grep -q 'emcmake' "$work/no-page.log" && [ -z "$(ls "$work/no-page"/*.zip 2> /dev/null)" ] && echo 0 || echo 1)" \
  "cpack refuses the zip without the page, saying how to build it: $(grep -o 'The zip and the installer hold.*' "$work/no-page.log" | head -n 1)"

echo "== the decoder, registered by install-thumbnails.bat"
cp "$source_dir/examples/pcw-screen.mda" sample.mda
cp "$source_dir/examples/pcw-screen.mdp" sample.mdp
cp sample.mda "no extension"
head -c 300 sample.mda > cut.mda
head -c 100 sample.mda > "cut header.mda"
"$build/tessly" -d sample.mda > sample.pbm
{ cat sample.mda; head -c 200000 /dev/zero; } > trailing.mda
# Headers alone: the largest picture a header can claim (32767 rows of
# 32767 bytes), negative rows, no rows.
header() {
  { printf '%s' "$1"; head -c 124 /dev/zero; printf "$2"; } > "$3"
}
header .MDA '\377\177\377\177' huge.mda
header .MDP '\377\377\001\000' negative.mdp
header .MDA '\000\000\132\000' empty.mda
# Another program's type for .mdp, which registering must keep.
wine reg add 'HKLM\Software\Classes\.mdp' /v "Content Type" /d application/x-other /f > /dev/null 2>&1
status=0
(cd unzipped/tessly && wine cmd /c install-thumbnails.bat < /dev/null > ../../install.out 2> ../../install.err) || status=$?
ok "$([ "$status" -eq 0 ] && [ ! -s install.err ] && grep -q 'now shows thumbnails' install.out && echo 0 || echo 1)" \
  "install-thumbnails.bat ended with $status: $(tr -d '\r' < install.out | head -n 1)$(tr -d '\r' < install.err)"

wic list > list.out || true
ok "$(grep -qxF 'tessly MDA and MDP decoder|.mda,.mdp|image/x-mda,image/x-mdp|{393E6D93-FB37-4277-A21C-0CC620F6AE3B}' list.out && echo 0 || echo 1)" \
  "WIC enumerates the decoder: $(grep tessly list.out || echo none)"
# same_pixels MODE FILE: the frame WIC gives is tessly -d's picture.
same_pixels() {
  line=$(wic "$1" "$(zpath "$2")" "$(zpath "$2.pbm")") || true
  ok "$(case $line in "ok 720x512"*) cmp -s sample.pbm "$2.pbm" && echo 0 || echo 1 ;; *) echo 1 ;; esac)" \
    "$1 $2 through WIC, grey, as tessly -d converts it: $line"
}
same_pixels file sample.mda
same_pixels file sample.mdp
same_pixels file "no extension"
same_pixels stream sample.mdp
# refused MODE FILE CODE [MOST_READ]: WIC's answer for the file is CODE,
# having read at most MOST_READ of its bytes.
refused() {
  line=$(wic "$1" "$(zpath "$2")" none) || true
  read_bytes=$(echo "$line" | sed -n 's/.* read \([0-9]*\)$/\1/p')
  ok "$(case $line in "$3"*) { [ -z "${4:-}" ] || [ "$read_bytes" -le "$4" ]; } && echo 0 || echo 1 ;; *) echo 1 ;; esac)" \
    "$2: $line${4:+ (at most $4 bytes read)}"
}
refused file cut.mda WINCODEC_ERR_BADIMAGE
refused file sample.pbm WINCODEC_ERR_COMPONENTNOTFOUND
refused stream "cut header.mda" WINCODEC_ERR_BADHEADER
refused stream negative.mdp WINCODEC_ERR_BADHEADER 132
refused stream empty.mda WINCODEC_ERR_IMAGESIZEOUTOFRANGE 132
refused stream huge.mda WINCODEC_ERR_IMAGESIZEOUTOFRANGE 132
# The most a 256 x 90 picture's conversion can read: 132 + 256 x (2 x 90 + 129).
refused stream trailing.mda "ok 720x512" 79236
export TESSLY_MAX_PIXELS=368639
refused stream sample.mda WINCODEC_ERR_IMAGESIZEOUTOFRANGE 132
TESSLY_MAX_PIXELS=368640
refused stream sample.mda "ok 720x512"
TESSLY_MAX_PIXELS=12x
refused stream sample.mda ERROR_BAD_ENVIRONMENT 132
unset TESSLY_MAX_PIXELS
wic details "$(zpath sample.mdp)" > details.out && status=0 || status=$?
sed 's/^/  /' details.out
ok "$status" "every call of the decoder and its frame answers as documented"
wic threads "$(zpath sample.mda)" "$(zpath sample.mdp)" "$(zpath "no extension")" > threads.out && status=0 || status=$?
cat threads.out
[ "$status" -eq 0 ] || failures=$((failures + 1))

# reg_query ARG...: what `wine reg query ARG...` prints, standard error
# included. It always prints something (the key, or that it is absent),
# but under load Wine now and then loses a child's output: an empty
# answer is asked again, a few times.
reg_query() {
  for _ in 1 2 3 4; do
    answer=$(wine reg query "$@" 2>&1 | tr -d '\r') || true
    [ -n "$answer" ] && break
    sleep 0.2
  done
  printf '%s\n' "$answer"
}

# query KEY...: each key as the registry holds it, with its subkeys, or
# that it is absent.
query() {
  for key do
    echo "[$key]"
    reg_query "$key" /s
  done
}
classes='HKLM\Software\Classes'
decoder_keys="$classes\\CLSID\\{185FDF1A-0F99-4C58-9734-EC53B3460B59} $classes\\CLSID\\{7ED96837-96F0-4812-B211-F13C24117ED3}\\Instance\\{185FDF1A-0F99-4C58-9734-EC53B3460B59} $classes\\.mda"
query $decoder_keys "$classes\\.mdp" > registered.out
ok "$(grep -q 'ThreadingModel *REG_SZ *Both' registered.out && grep -q 'PerceivedType *REG_SZ *image' registered.out &&
      grep -q 'Content Type *REG_SZ *image/x-mda' registered.out &&
      grep -q 'Content Type *REG_SZ *application/x-other' registered.out &&
      ! grep -q 'Content Type *REG_SZ *image/x-mdp' registered.out &&
      grep -q '(Default) *REG_SZ *{C7657C4A-9F68-40fa-A4DF-96BC08EB3551}' registered.out && echo 0 || echo 1)" \
  "the class (ThreadingModel Both), .mda's type and thumbnail handler, and .mdp's type left as another program set it"

status=0
(cd unzipped/tessly && wine cmd /c uninstall-thumbnails.bat < /dev/null > ../../uninstall.out 2> ../../uninstall.err) || status=$?
ok "$([ "$status" -eq 0 ] && [ ! -s uninstall.err ] && echo 0 || echo 1)" "uninstall-thumbnails.bat ended with $status: $(tr -d '\r' < uninstall.out)"
wic list > list.out || true
ok "$(! grep -q tessly list.out && echo 0 || echo 1)" "WIC no longer enumerates the decoder"
refused file sample.mda WINCODEC_ERR_COMPONENTNOTFOUND
query $decoder_keys "$classes\\.mdp" > unregistered.out
ok "$(grep -q 'Content Type *REG_SZ *application/x-other' unregistered.out && ! grep -q 'PerceivedType\|C7657C4A\|ShellEx' unregistered.out &&
      [ "$(grep -c 'Unable to find' unregistered.out)" -eq 3 ] && echo 0 || echo 1)" \
  "unregistered: the class, the instance and .mda are gone; .mdp keeps another program's type alone"
wine reg delete "$classes\\.mdp" /f > /dev/null 2>&1

echo "== the installer"
skip_installer=
if ! command -v makensis > /dev/null 2>&1; then
  if [ "${CI:-}" = true ]; then
    echo "FAILED: makensis (nsis) is not installed, and CI must run every test"
    failures=$((failures + 1))
  fi
  echo "skipped: the installer, makensis (nsis) is not installed"
  skip_installer=1
elif ! (cd "$win" && cpack -G NSIS > "$work/cpack-nsis.log" 2>&1); then
  cat "$work/cpack-nsis.log"
  echo "FAILED: cpack -G NSIS"
  failures=$((failures + 1))
  skip_installer=1
fi
if [ -z "$skip_installer" ]; then
  setup=$win/tessly-setup.exe
  echo "$(basename "$setup"): $(wc -c < "$setup") bytes"
  environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
  touched="$decoder_keys $classes\\.mdp HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tessly"
  installed="$WINEPREFIX/drive_c/Program Files/tessly"
  menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/tessly"
  # state: the keys the installer touches, the PATH, the install folder
  # and the Start menu's folder.
  state() {
    query $touched
    reg_query "$environment" /v Path
    echo "[folder]"
    (cd "$installed" 2> /dev/null && find . | sort) || true
    echo "[menu]"
    (cd "$menu" 2> /dev/null && find . | sort) || true
  }
  path_value() {
    reg_query "$environment" /v Path | sed -n 's/^ *Path *REG_EXPAND_SZ *//p'
  }
  state > before.out
  status=0
  wine "$setup" /S || status=$?
  listing=$(cd "$installed" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
  zip_listing=$(cd unzipped/tessly && { find . -type f | sed 's|^\./||'; echo uninstall.exe; } | sort | tr '\n' ' ')
  ok "$([ "$status" -eq 0 ] && [ "$listing" = "$zip_listing" ] && echo 0 || echo 1)" \
    "tessly-setup.exe /S ended with $status and installed the zip's files and uninstall.exe into Program Files\\tessly"
  ok "$(case $(path_value) in *';C:\Program Files\tessly') echo 0 ;; *) echo 1 ;; esac)" "the PATH ends in C:\\Program Files\\tessly"
  version=$(wine cmd /c "tessly-png -d sample.mda > installed.png && tessly --version" < /dev/null | tr -d '\r')
  ok "$([ "$version" = "$("$build/tessly" --version)" ] && "$build/tessly-png" -d sample.mda | cmp -s - installed.png && echo 0 || echo 1)" \
    "the programs run by name in a Command Prompt: $version"
  shortcuts=$(cd "$menu" && LC_ALL=C ls | tr '\n' '|')
  ok "$([ "$shortcuts" = 'tessly folder.lnk|tessly guide.lnk|tessly.lnk|' ] && echo 0 || echo 1)" "the Start menu: $shortcuts"
  entry=$(query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\tessly')
  ok "$(printf '%s\n' "$entry" | grep -q 'DisplayVersion *REG_SZ *[0-9]*\.[0-9]*\.[0-9]*$' &&
        printf '%s\n' "$entry" | grep -q 'EstimatedSize *REG_DWORD *0x[1-9a-f]' && printf '%s\n' "$entry" | grep -q 'UninstallString *REG_SZ *"C:\\Program Files\\tessly\\uninstall.exe"$' && echo 0 || echo 1)" \
    "the Apps entry: $(printf '%s\n' "$entry" | grep -o 'Display[A-Za-z]* *REG_SZ *.*\|EstimatedSize.*' | sed 's/ *REG_[A-Z_]* */ /' | tr '\n' ' ')"
  same_pixels file sample.mdp
  wic list | grep -q tessly && status=0 || status=1
  ok "$status" "the installed decoder is enumerated, with no regsvr32 run"

  # The uninstaller in place. _?= must come last and unquoted, and Wine
  # quotes an argument that holds a space: the folder goes as two words.
  wine "C:\\Program Files\\tessly\\uninstall.exe" /S '_?=C:\Program' 'Files\tessly' || true
  state > after.out
  # Run in place, an uninstaller cannot delete itself (NSIS): the caller does.
  grep -v '^\./uninstall\.exe$\|^\.$' after.out > after-without-uninstaller.out || true
  if diff before.out after-without-uninstaller.out > uninstall.diff && [ -f "$installed/uninstall.exe" ]; then
    ok 0 "uninstall.exe /S _?=C:\\Program Files\\tessly: the keys it touched and the PATH as before, the Start menu's folder gone, and only uninstall.exe, running, left in the folder"
  else
    ok 1 "uninstall.exe /S _?= left things other than before:"
    cat uninstall.diff
  fi
  rm -rf "$installed"

  # A PATH too long for NSIS's strings, with the default answer: left
  # alone; then the uninstaller as Apps runs it, from a copy of itself.
  long=$(path_value)
  while [ ${#long} -lt 1100 ]; do long="$long;C:\\a folder with a long name"; done
  wine reg add "$environment" /v Path /t REG_EXPAND_SZ /d "$long" /f > /dev/null 2>&1
  wine "$setup" /S
  ok "$([ "$(path_value)" = "$long" ] && echo 0 || echo 1)" "a PATH of ${#long} characters is left alone"
  wine "C:\\Program Files\\tessly\\uninstall.exe" /S
  for _ in $(seq 60); do [ -e "$installed" ] || break; sleep 0.5; done
  ok "$([ ! -e "$installed" ] && [ "$(path_value)" = "$long" ] && echo 0 || echo 1)" \
    "uninstall.exe /S, as Apps runs it: the folder gone, the long PATH as it was"
  wine reg add "$environment" /v Path /t REG_EXPAND_SZ /d "$(sed -n 's/^ *Path *REG_EXPAND_SZ *//p' before.out)" /f > /dev/null 2>&1

  # /NOPATH: no PATH entry, and none for the uninstaller to remove.
  wine "$setup" /S /NOPATH
  ok "$(grep -qxF "    Path    REG_EXPAND_SZ    $(path_value)" before.out && echo 0 || echo 1)" "/NOPATH leaves the PATH alone"
  wine "C:\\Program Files\\tessly\\uninstall.exe" /S '_?=C:\Program' 'Files\tessly' || true
  rm -rf "$installed"
  state > after-nopath.out
  ok "$(diff before.out after-nopath.out > /dev/null && echo 0 || echo 1)" "and its uninstaller leaves everything as before"
fi

echo "== the decoder for 32-bit Windows"
if ! command -v i686-w64-mingw32-g++-posix > /dev/null 2>&1; then
  echo "skipped: the 32-bit decoder, i686-w64-mingw32-g++-posix (g++-mingw-w64-i686-posix) is not installed"
else
  win32=$work/build-win32
  if cmake -S "$source_dir" -B "$win32" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-i686.cmake" \
       -DCMAKE_BUILD_TYPE=Release > "$work/configure-win32.log" 2>&1 &&
     cmake --build "$win32" -j2 --target tessly-wic wic_open > "$work/build-win32.log" 2>&1; then
    warnings=$(grep -c 'warning:' "$work/build-win32.log" || true)
    ok "$([ "$warnings" -eq 0 ] && echo 0 || echo 1)" "tessly-wic.dll and wic_open.exe built for 32-bit Windows, $warnings warnings"
    if wine "$win32/tests/windows/wic_open.exe" list > /dev/null 2>&1; then
      wine 'C:\windows\syswow64\regsvr32.exe' /s "$(zpath "$win32/tessly-wic.dll")"
      line=$(wine "$win32/tests/windows/wic_open.exe" file "$(zpath sample.mdp)" "$(zpath win32.pbm)" | tr -d '\r')
      ok "$(cmp -s sample.pbm win32.pbm && echo 0 || echo 1)" "the 32-bit decoder, through 32-bit WIC: $line"
      wine 'C:\windows\syswow64\regsvr32.exe' /s /u "$(zpath "$win32/tessly-wic.dll")"
    else
      echo "skipped: running the 32-bit decoder, this Wine runs no 32-bit program (Debian: wine32, with the i386 architecture)"
    fi
  else
    tail -n 30 "$work/build-win32.log" "$work/configure-win32.log"
    ok 1 "the 32-bit build"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures cases of the decoder and the installer failed"
  exit 1
fi
echo "the decoder and the installer behave as they should in every case"
