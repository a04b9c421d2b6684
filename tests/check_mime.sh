#!/bin/sh
# MDA and MDP files known by type, as file managers know them: the
# package's MIME file (packaging/freedesktop/tessly.xml) in a database of
# its own (update-mime-database on a scratch data folder, named by
# XDG_DATA_HOME and XDG_DATA_DIRS), asked with gio, by name and by the
# first bytes alike: a file renamed or without an extension is still
# known, and an extension in capitals is matched.
#   check_mime.sh SOURCE_DIR WORK
. "$(dirname "$0")/skip.sh"
skip_without update-mime-database gio
set -eu
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work/data/mime/packages" "$work/files"
cp "$source_dir/packaging/freedesktop/tessly.xml" "$work/data/mime/packages/"
XDG_DATA_DIRS="$work/data" update-mime-database "$work/data/mime"
area=$source_dir/examples/pcw-screen.mda
page=$source_dir/examples/pcw-screen.mdp
cp "$area" "$work/files/SCREEN.MDA"
cp "$area" "$work/files/noname"
cp "$area" "$work/files/renamed.bin"
cp "$page" "$work/files/page.mdp"
cp "$page" "$work/files/Page.Mdp"
cp "$page" "$work/files/page-renamed.bin"

# The type gio gives a file; with no argument after the file, with the
# system's database alone.
content_type() {
  if [ $# -gt 1 ]; then
    XDG_DATA_HOME="$work/data" XDG_DATA_DIRS="$work/data:/usr/share" GIO_USE_VFS=local \
      gio info -a standard::content-type "$1"
  else
    XDG_DATA_HOME="$work/none" XDG_DATA_DIRS=/usr/share GIO_USE_VFS=local gio info -a standard::content-type "$1"
  fi | sed -n 's/^ *standard::content-type: //p'
}

failures=0
for pair in SCREEN.MDA:image/x-mda noname:image/x-mda renamed.bin:image/x-mda \
            page.mdp:image/x-mdp Page.Mdp:image/x-mdp page-renamed.bin:image/x-mdp; do
  name=${pair%%:*}
  want=${pair#*:}
  got=$(content_type "$work/files/$name" with-types)
  before=$(content_type "$work/files/$name")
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
