#!/bin/sh
# Builds the page with Emscripten and runs its browser tests in headless
# Chromium (web/test/page.test.mjs) against the command-line programs, with
# axe-core's accessibility checks.
#   check_web.sh SOURCE_DIR BUILD_DIR WORK
. "$(dirname "$0")/skip.sh"
skip_without emcmake chromium node npm
set -eu
source_dir=$1
build=$2
work=$3
mkdir -p "$work"

echo "== the page (emcmake)"
emcmake cmake -S "$source_dir" -B "$work/build-web" > "$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build-web" > "$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
echo "$work/build-web/tessly.html: $(wc -c < "$work/build-web/tessly.html") bytes"

echo "== the test tools (puppeteer-core, axe-core), as the lockfile pins them"
node_dir=$work/node
mkdir -p "$node_dir"
cp "$source_dir"/web/test/*.mjs "$node_dir/"
if ! cmp -s "$source_dir/web/test/package-lock.json" "$node_dir/package-lock.json" || [ ! -d "$node_dir/node_modules" ]; then
  cp "$source_dir/web/test/package.json" "$source_dir/web/test/package-lock.json" "$node_dir/"
  if ! (cd "$node_dir" && npm ci --no-audit --no-fund > npm.log 2>&1); then
    cat "$node_dir/npm.log"
    rm -f "$node_dir/package-lock.json"
    if [ "${CI:-}" = true ]; then
      echo "npm could not install the test tools"
      exit 1
    fi
    echo "skipped: npm could not install the test tools (is the npm registry reachable?)"
    exit 77
  fi
fi

echo "== in headless Chromium"
node "$node_dir/page.test.mjs" "$work/build-web/tessly.html" "$build" "$source_dir/examples" "$work/run"
