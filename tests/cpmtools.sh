# shellcheck shell=sh
# Sourced by the checks against cpmtools (check_disk_oracle.sh and
# check_disk_write_oracle.sh): a count of failed checks, what cpmls lists,
# and the verdict at the end.
failures=0

# fail WHAT: one check failed; the script goes on to the others.
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# cpm_names DEF TYPE IMAGE: the files cpmls lists, as "U:NAME" in upper
# case, sorted.
cpm_names() {
  cpmls -f "$1" -T "$2" "$3" | awk '/^[0-9]+:$/ { user = $1; next } NF { print user toupper($0) }' | sort
}

# finish VERDICT: exit status 1 with the count when any check failed, else
# the verdict.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed"
    exit 1
  fi
  echo "$1"
}
