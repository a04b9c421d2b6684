#!/bin/sh
# Lints every manual page in a folder (the build's doc/) with mandoc: any
# warning fails.
#   lint_manpage.sh FOLDER
. "$(dirname "$0")/skip.sh"
skip_without mandoc
status=0
for page in "$1"/*.1; do
  out=$(mandoc -T lint -W warning "$page" 2>&1)
  if [ -n "$out" ]; then
    printf '%s\n' "$out"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "clean:" "$1"/*.1
exit "$status"
