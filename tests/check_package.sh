#!/bin/sh
# Builds the Debian packages from a finished build, checks what each holds
# and its control fields, and has lintian check them: no error and no
# warning. `tessly` holds the programs, the documents and the desktop's
# files and needs no GTK library; `tessly-pixbuf-loader` (when the build
# made the loader) holds the loader, Multi-Arch: same; and a package for
# each Qt the image plugin was built for (its section below).
# The page (/usr/share/tessly/tessly.html) is in `tessly` when the build
# was given it (PAGE), and the sample pictures always.
#   check_package.sh BUILD WORK LOADER_FOLDER PAGE [QT=PLUGIN_FOLDER...]
# LOADER_FOLDER is "none" when the loader was not built, PAGE empty when
# the build was given no page; each QT=FOLDER names a Qt the plugin was
# built for (5 or 6) and its imageformats folder relative to the prefix.
. "$(dirname "$0")/skip.sh"
skip_without cpack dpkg-deb lintian
set -eu
build=$1
work=$2
loader_folder=$3
page=
[ -z "${4:-}" ] || page=./usr/share/tessly/tessly.html
shift 3
[ $# -eq 0 ] || shift
rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }

# check_contents DEB EXPECTED...: the package holds exactly these files.
check_contents() {
  package=$1
  shift
  contents=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ {print $NF}' | sort)
  expected=$(printf '%s\n' "$@" | sort)
  if [ "$contents" != "$expected" ]; then
    echo "unexpected contents of $(basename "$package"):"
    echo "$contents"
    exit 1
  fi
  echo "$(basename "$package"): $(echo "$contents" | tr '\n' ' ')"
}
# field DEB NAME: a control field's value.
field() {
  dpkg-deb -f "$1" "$2"
}
# check_plugin DEB NAME FILE HOST_LIBRARY HOST: a plugin's package holds
# FILE and its notices, depends on its host's library (HOST_LIBRARY, a
# package name or its start) and on tessly (for the types), and is
# Multi-Arch: same; DEB joins the packages lintian checks.
check_plugin() {
  check_contents "$1" "$3" "./usr/share/doc/$2/changelog.gz" "./usr/share/doc/$2/copyright"
  depends=$(field "$1" Depends)
  case $depends in
    *"$4"*) ;;
    *) echo "$2 does not depend on $5: $depends"; exit 1 ;;
  esac
  echo "$depends" | tr ',' '\n' | grep -qx ' *tessly' || { echo "$2 does not depend on tessly: $depends"; exit 1; }
  [ "$(field "$1" Multi-Arch)" = same ] || { echo "$2 is not Multi-Arch: same"; exit 1; }
  echo "$2 depends on: $depends"
  debs="$debs $1"
}

deb=$(ls "$work"/tessly_*.deb)
doc=./usr/share/doc/tessly
check_contents "$deb" ./usr/bin/tessly ./usr/bin/tessly-encode ./usr/bin/tessly-png ./usr/bin/tessly-disk \
  ./usr/bin/tessly-thumbnailer ./usr/share/man/man1/tessly-thumbnailer.1.gz \
  ./usr/share/mime/packages/tessly.xml ./usr/share/thumbnailers/tessly.thumbnailer \
  $doc/changelog.gz $doc/copyright $doc/README.md $doc/examples/pcw-screen.png $page \
  $doc/examples/pcw-screen.mda $doc/examples/pcw-screen.mdp \
  $doc/doc/batch.md $doc/doc/building.md $doc/doc/converting.md $doc/doc/development.md $doc/doc/discs.md \
  $doc/doc/desktop.md $doc/doc/tessly.magic $doc/doc/delegates.xml $doc/doc/delegates.mgk \
  $doc/doc/encoding.md $doc/doc/limits.md $doc/doc/page.md $doc/doc/python.md $doc/doc/windows.md \
  $doc/doc/dithering-gamma.png $doc/doc/dithering.png $doc/doc/page.png $doc/doc/page-make.png \
  ./usr/share/man/man1/tessly-encode.1.gz ./usr/share/man/man1/tessly-png.1.gz \
  ./usr/share/man/man1/tessly.1.gz ./usr/share/man/man1/tessly-disk.1.gz
depends=$(field "$deb" Depends)
case $depends in
  *gtk*|*gdk*|*glib*|*gobject*) echo "tessly depends on GTK's libraries: $depends"; exit 1 ;;
esac
[ "$(field "$deb" Multi-Arch)" = foreign ] || { echo "tessly is not Multi-Arch: foreign"; exit 1; }
echo "tessly depends on: $depends"
debs=$deb

if [ "$loader_folder" != none ]; then
  check_plugin "$(ls "$work"/tessly-pixbuf-loader_*.deb)" tessly-pixbuf-loader \
    "./usr/$loader_folder/libpixbufloader-mda.so" libgdk-pixbuf-2.0-0 gdk-pixbuf
elif [ -n "$(ls "$work"/tessly-pixbuf-loader_*.deb 2> /dev/null)" ]; then
  echo "a loader package without a loader"
  exit 1
fi

# The Qt image plugin: for each Qt it was built for, a package holding the
# plugin in that Qt's imageformats folder (check_plugin); no package for a
# Qt it was not built for, and no Qt library among tessly's needs; the
# plugin exports nothing but its two entries.
case $(field "$deb" Depends) in
  *libqt*) echo "tessly depends on Qt: $(field "$deb" Depends)"; exit 1 ;;
esac
for qt in 5 6; do
  folder=
  for built in "$@"; do
    [ "${built%%=*}" = "$qt" ] && folder=${built#*=}
  done
  name=tessly-qt$qt-imageformat
  if [ -z "$folder" ]; then
    [ -z "$(ls "$work"/${name}_*.deb 2> /dev/null)" ] || { echo "a package $name for a plugin not built"; exit 1; }
    continue
  fi
  plugin=$(ls "$work"/${name}_*.deb)
  check_plugin "$plugin" "$name" "./usr/$folder/libtessly-mda.so" "libqt${qt}gui" "Qt $qt's GUI library"
  # The plugin shows Qt its instance and its metadata, and nothing more.
  dpkg-deb -x "$plugin" "$work/$name"
  exported=$(nm -D --defined-only "$work/$name/usr/$folder/libtessly-mda.so" | awk '{print $3}' | sort | tr '\n' ' ')
  case $exported in
    "qt_plugin_instance qt_plugin_query_metadata "|"qt_plugin_instance qt_plugin_query_metadata_v2 ") ;;
    *) echo "$name exports more than Qt's two entries: $exported"; exit 1 ;;
  esac
  debs="$debs $plugin"
done

# The guide's links work where the package puts it.
dpkg-deb -x "$deb" "$work/unpacked"
sh "$(dirname "$0")/check_doc_links.sh" "$work/unpacked/$doc"
# lintian refuses to run as root unless told to.
as_root=
[ "$(id -u)" -eq 0 ] && as_root=--allow-root
# shellcheck disable=SC2086 # one package or several
lintian $as_root --fail-on error,warning --tag-display-limit 0 $debs
echo "lintian: no error and no warning"
