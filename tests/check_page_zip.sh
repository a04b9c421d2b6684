#!/bin/sh
# The page's ZIP writer and entry names (web/zip.js), run in Node.js
# (web/test/zip.test.mjs), its ZIP read back by Python's zipfile.
#   check_page_zip.sh SOURCE_DIR WORK
. "$(dirname "$0")/skip.sh"
skip_without node python3
set -eu
node "$1/web/test/zip.test.mjs" "$1/web/zip.js" "$2"
