#!/bin/sh
# Lints a manual page: any warning fails. Exit 77 (skip) without a linter.
page=$1
if command -v mandoc >/dev/null 2>&1; then
  out=$(mandoc -T lint -W warning "$page" 2>&1)
elif command -v groff >/dev/null 2>&1; then
  out=$(groff -man -ww -z "$page" 2>&1)
else
  echo "neither mandoc nor groff is installed"
  exit 77
fi
if [ -n "$out" ]; then
  printf '%s\n' "$out"
  exit 1
fi
echo "clean"
