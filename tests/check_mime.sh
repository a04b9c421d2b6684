#!/bin/sh
# MDA and MDP files known by type, as file managers know them: the
# package's MIME file (packaging/freedesktop/tessly.xml) beside
# shared-mime-info's own types in a database of their own
# (update-mime-database on a scratch data folder, the only one that
# XDG_DATA_HOME and XDG_DATA_DIRS name), asked with gio, by name and by
# the first bytes alike: a file renamed or without an extension is still
# known, and an extension in capitals is matched. A database of
# shared-mime-info's types alone, made alike, does not know them, whatever
# the system has installed.
#   check_mime.sh SOURCE_DIR WORK
. "$(dirname "$0")/skip.sh"
skip_without update-mime-database gio
set -eu
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work/data/mime/packages" "$work/without/mime/packages" "$work/files"
system_types=/usr/share/mime/packages/freedesktop.org.xml
[ -f "$system_types" ] || { echo "no $system_types: shared-mime-info's types are missing"; exit 1; }
cp "$system_types" "$work/without/mime/packages/"
cp "$system_types" "$source_dir/packaging/freedesktop/tessly.xml" "$work/data/mime/packages/"
XDG_DATA_DIRS="$work/data" update-mime-database "$work/data/mime"
XDG_DATA_DIRS="$work/without" update-mime-database "$work/without/mime"
area=$source_dir/examples/pcw-screen.mda
page=$source_dir/examples/pcw-screen.mdp
cp "$area" "$work/files/SCREEN.MDA"
cp "$area" "$work/files/noname"
cp "$area" "$work/files/renamed.bin"
cp "$page" "$work/files/page.mdp"
cp "$page" "$work/files/Page.Mdp"
cp "$page" "$work/files/page-renamed.bin"

# The type gio gives a file with the database in folder $2.
content_type() {
  XDG_DATA_HOME="$2" XDG_DATA_DIRS="$2" GIO_USE_VFS=local gio info -a standard::content-type "$1" |
    sed -n 's/^ *standard::content-type: //p'
}

failures=0
for pair in SCREEN.MDA:image/x-mda noname:image/x-mda renamed.bin:image/x-mda \
            page.mdp:image/x-mdp Page.Mdp:image/x-mdp page-renamed.bin:image/x-mdp; do
  name=${pair%%:*}
  want=${pair#*:}
  got=$(content_type "$work/files/$name" "$work/data")
  before=$(content_type "$work/files/$name" "$work/without")
  if [ "$got" = "$want" ] && [ "$before" != "$want" ]; then
    echo "$name: $got (without the package's types: $before)"
  else
    echo "WRONG: $name: $got, expected $want (without the package's types: $before)"
    failures=$((failures + 1))
  fi
done
# Each type's comment and its generic icon, as the database holds them.
if grep -q '<comment>Microdesign area picture</comment>' "$work/data/mime/image/x-mda.xml" &&
  grep -q '<comment>Microdesign page picture</comment>' "$work/data/mime/image/x-mdp.xml" &&
  grep -qx 'image/x-mda:image-x-generic' "$work/data/mime/generic-icons" &&
  grep -qx 'image/x-mdp:image-x-generic' "$work/data/mime/generic-icons"; then
  echo "the comments and the generic icons as the package gives them"
else
  echo "WRONG: the comments or the generic icons"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "MDA and MDP files are known by type, by name and by their first bytes"
