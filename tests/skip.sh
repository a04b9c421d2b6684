# Sourced by the test scripts: skip_without TOOL... ends the test as skipped
# (exit 77, with a line saying what is missing) unless every tool is on the
# PATH. Under CI=true nothing may be skipped, so a missing tool fails.
skip_without() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      if [ "${CI:-}" = true ]; then
        echo "$tool is not installed, and CI must run every test"
        exit 1
      fi
      echo "skipped: $tool is not installed"
      exit 77
    fi
  done
}
