#!/bin/sh
# Checks the guide's links where it stands: every relative link and
# picture in README.md and doc/*.md names a file that is there, and README
# links every page of doc/. Run on the source tree and on the guide as
# installed (the Debian package's /usr/share/doc/tessly, the Windows zip).
#   check_doc_links.sh ROOT
set -eu
root=$1
failures=0
[ -f "$root/README.md" ] || { echo "$root/README.md is missing"; exit 1; }
for page in "$root/README.md" "$root"/doc/*.md; do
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
  grep -q "](doc/$(basename "$page"))" "$root/README.md" ||
    { echo "README.md does not link doc/$(basename "$page")"; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ] || exit 1
echo "$root: every link of README.md and doc/*.md leads to a file"
