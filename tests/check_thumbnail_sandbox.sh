#!/bin/sh
# tessly-thumbnailer in GNOME's thumbnailer sandbox. First in a sandbox
# made here as libgnome-desktop makes it (bubblewrap: only /usr readable,
# the input read-only at a temporary path without its extension, the
# output in a fresh /tmp, no network), with the build's program: it must
# write the thumbnail and nothing else, and for a hostile file nothing at
# all. Then GNOME's own thumbnail factory (libgnome-desktop through
# python3-gi, which runs thumbnailers in that sandbox) on an MDA file,
# with the program and the entry installed in /usr: under CI=true, as
# root, this test installs the built packages itself; elsewhere it uses
# what is installed, and says so when nothing is. Where the machine
# forbids the sandbox's namespaces, the test says so and is skipped.
#   check_thumbnail_sandbox.sh SOURCE_DIR BUILD_DIR WORK
. "$(dirname "$0")/skip.sh"
skip_without bwrap
set -eu
source_dir=$1
build=$2
work=$3
rm -rf "$work"
mkdir -p "$work"

# Only /usr, as GNOME's sandbox sees the system.
sandbox() {
  bwrap --ro-bind /usr /usr --ro-bind-try /etc/ld.so.cache /etc/ld.so.cache \
    --symlink usr/bin /bin --symlink usr/lib /lib --symlink usr/lib64 /lib64 --symlink usr/sbin /sbin \
    --proc /proc --dev /dev --chdir / --unshare-all --die-with-parent "$@"
}
if ! sandbox /usr/bin/true 2> "$work/bwrap.log"; then
  echo "skipped: this machine forbids the sandbox's namespaces (bwrap: $(head -n 1 "$work/bwrap.log"))"
  exit 77
fi

# The build's program at /app, the output folder as /tmp and the input
# read-only in it, at GNOME's path for it (bwrap leaves an empty file
# there in the folder, as it does for GNOME).
in_sandbox() { # in_sandbox INPUT OUTPUT_FOLDER
  sandbox --ro-bind "$build/tessly-thumbnailer" /app/tessly-thumbnailer --setenv PATH /app:/usr/bin \
    --bind "$2" /tmp --ro-bind "$1" /tmp/gnome-desktop-file-to-thumbnail \
    tessly-thumbnailer -s 256 /tmp/gnome-desktop-file-to-thumbnail /tmp/gnome-desktop-thumbnailer.png
}
written() { # what the sandbox left in a folder, but for the input's mount point
  for f in "$1"/* "$1"/.[!.]*; do
    [ -e "$f" ] && [ "$(basename "$f")" != gnome-desktop-file-to-thumbnail ] && basename "$f"
  done
  true
}
mkdir "$work/out" "$work/refused"
in_sandbox "$source_dir/examples/pcw-screen.mda" "$work/out"
[ "$(written "$work/out")" = gnome-desktop-thumbnailer.png ] || { ls -la "$work/out"; echo "not just the thumbnail"; exit 1; }
head -c 8 "$work/out/gnome-desktop-thumbnailer.png" | od -An -c | grep -q 'P   N   G' || { echo "not a PNG"; exit 1; }
printf '.MDA%124s\377\177\377\177' '' > "$work/hostile.mda"
if in_sandbox "$work/hostile.mda" "$work/refused" 2> "$work/refused.log"; then
  echo "a hostile header was not refused"
  exit 1
fi
[ -z "$(written "$work/refused")" ] || { ls -la "$work/refused"; echo "a refused file left something"; exit 1; }
echo "in a sandbox as GNOME's: the thumbnail written, and nothing for a hostile file ($(cat "$work/refused.log"))"

# GNOME's own factory needs the program and its entry in /usr.
if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ] && command -v cpack > /dev/null && command -v dpkg > /dev/null; then
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" > "$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
  dpkg -i "$work"/package/*.deb > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
  echo "installed the built packages"
fi
if [ ! -x /usr/bin/tessly-thumbnailer ] || [ ! -f /usr/share/thumbnailers/tessly.thumbnailer ]; then
  if [ "${CI:-}" = true ]; then
    echo "tessly is not installed in /usr, and CI must run GNOME's thumbnail factory (run as root to install it)"
    exit 1
  fi
  # The sandbox check above passed; the factory itself did not run, so
  # the test as a whole is reported as skipped, not passed.
  echo "skipped: GNOME's thumbnail factory, since tessly is not installed in /usr (CI installs the package and runs it)"
  exit 77
fi
python=/usr/bin/python3
if ! "$python" -c 'import gi; gi.require_version("GnomeDesktop", "3.0")' 2> /dev/null; then
  if [ "${CI:-}" = true ]; then
    echo "python3-gi or gir1.2-gnomedesktop-3.0 is not installed, and CI must run every test"
    exit 1
  fi
  echo "skipped: python3-gi with gir1.2-gnomedesktop-3.0 is not installed"
  exit 77
fi
cp "$source_dir/examples/pcw-screen.mda" "$work/SCREEN.MDA"
# The factory's thumbnails go to a cache of this test's own; it reads the
# thumbnailers' entries from /usr/share.
HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data" XDG_DATA_DIRS=/usr/share \
  G_MESSAGES_DEBUG=all "$python" - "$work/SCREEN.MDA" > "$work/factory.log" 2>&1 <<'PY' || { cat "$work/factory.log"; exit 1; }
import os, sys
import gi
gi.require_version("GnomeDesktop", "3.0")
from gi.repository import GnomeDesktop, Gio
path = sys.argv[1]
uri = Gio.File.new_for_path(path).get_uri()
mtime = int(os.stat(path).st_mtime)
factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.LARGE)
if not factory.can_thumbnail(uri, "image/x-mda", mtime):
    sys.exit("the factory knows no thumbnailer for image/x-mda")
pixbuf = factory.generate_thumbnail(uri, "image/x-mda", None)
factory.save_thumbnail(pixbuf, uri, mtime, None)
print("thumbnail %d x %d" % (pixbuf.get_width(), pixbuf.get_height()))
PY
grep -q '^thumbnail 256 x 182$' "$work/factory.log" || { cat "$work/factory.log"; echo "not the thumbnail expected"; exit 1; }
# Its debugging messages show the command it ran: the sandbox first.
grep -q 'About to launch script: bwrap ' "$work/factory.log" ||
  { cat "$work/factory.log"; echo "the factory did not run the thumbnailer in its sandbox"; exit 1; }
find "$work/cache/thumbnails" -name '*.png' | grep -q . || { echo "no thumbnail saved"; exit 1; }
echo "GNOME's thumbnail factory made a 256 x 182 thumbnail of an MDA file in its bubblewrap sandbox"
