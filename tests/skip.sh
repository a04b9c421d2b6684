# shellcheck shell=sh
# Sourced by the test scripts: skip_without TOOL... ends the test as skipped
# (exit 77, with a line saying what is missing) unless every tool is on the
# PATH. Under CI=true nothing may be skipped, so a missing tool fails.
skip_without() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip_missing "$tool"
  done
}

# skip_without_pillow: sets python to a Python 3 that has Pillow (Debian's
# python3-pil is in /usr/bin), else skips as skip_without does.
skip_without_pillow() {
  python=
  for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import PIL' 2>/dev/null; then
      # shellcheck disable=SC2034 # for the script that sources this
      python=$candidate
      return
    fi
  done
  skip_missing Pillow python3-pil
}

# skip_missing WHAT [PACKAGE]: WHAT is not installed; fails under CI=true.
skip_missing() {
  if [ "${CI:-}" = true ]; then
    echo "$1 is not installed, and CI must run every test"
    exit 1
  fi
  echo "skipped: $1${2:+ ($2)} is not installed"
  exit 77
}
