#!/bin/sh
# Builds the page with Emscripten and runs its browser tests in headless
# Chromium (web/test/*.test.mjs) against the command-line programs, with
# axe-core's accessibility checks. PAGE, the page the packages carry (the
# build's TESSLY_PAGE), is tested in place of a build of its own when it
# was built from this source: its build folder is brought up to date first.
#   check_web.sh SOURCE_DIR BUILD_DIR WORK [PAGE]
. "$(dirname "$0")/skip.sh"
skip_without emcmake chromium node npm
set -eu
source_dir=$1
build=$2
work=$3
page=${4:-}
mkdir -p "$work"

echo "== the page (emcmake)"
web=$work/build-web
page_source=
[ -z "$page" ] || page_source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$(dirname "$page")/CMakeCache.txt" 2> /dev/null || true)
if [ -n "$page_source" ] && [ "$(cd "$page_source" 2> /dev/null && pwd -P)" = "$(cd "$source_dir" && pwd -P)" ]; then
  web=$(dirname "$page")
  echo "the page the build was configured with, from $web"
else
  emcmake cmake -S "$source_dir" -B "$web" > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
fi
cmake --build "$web" > "$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
echo "$web/tessly.html: $(wc -c < "$web/tessly.html") bytes"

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
node "$node_dir/page.test.mjs" "$web/tessly.html" "$build" "$source_dir/examples" "$work/run"
