#!/bin/sh
# Checks the guide's links where it stands: every relative link and
# picture in README.md and doc/*.md names a file that is there, and README
# links every page of doc/. Run on the source tree and on the guide as
# installed (the Debian package's /usr/share/doc/tessly, the Windows zip).
# In the Windows folder the front page is README.txt, plain text, which
# names each page as doc\NAME.md.
#   check_doc_links.sh ROOT [README.txt]
set -eu
root=$1
front=${2:-README.md}
failures=0
[ -f "$root/$front" ] || { echo "$root/$front is missing"; exit 1; }
markdown=$root/README.md
[ "$front" = README.md ] || markdown=
for page in $markdown "$root"/doc/*.md; do
  [ -f "$page" ] || { echo "no pages in $root/doc"; exit 1; }
  dir=$(dirname "$page")
  # The targets of [text](target) and ![alt](target), one a line.
  for target in $(grep -o '](\([^)]*\))' "$page" | sed 's/^](\(.*\))$/\1/'); do
    case $target in
      http://*|https://*|mailto:*|'#'*) continue ;;
    esac
    file=${target%%#*}
    if [ ! -f "$dir/$file" ]; then
      echo "${page#"$root"/}: the link $target leads nowhere"
      failures=$((failures + 1))
    fi
  done
done
for page in "$root"/doc/*.md; do
  if [ "$front" = README.md ]; then
    grep -q "](doc/$(basename "$page"))" "$root/README.md" ||
      { echo "README.md does not link doc/$(basename "$page")"; failures=$((failures + 1)); }
  else
    grep -qF "doc\\$(basename "$page")" "$root/$front" ||
      { echo "$front does not name doc\\$(basename "$page")"; failures=$((failures + 1)); }
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "$root: every link of $front and doc/*.md leads to a file"
