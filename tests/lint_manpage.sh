#!/bin/sh
# Lints manual pages with mandoc: any warning fails.
. "$(dirname "$0")/skip.sh"
skip_without mandoc
status=0
for page in "$@"; do
  out=$(mandoc -T lint -W warning "$page" 2>&1)
  if [ -n "$out" ]; then
    printf '%s\n' "$out"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "clean: $*"
exit "$status"
