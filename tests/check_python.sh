#!/bin/sh
# The Python package: its wheel built from python/ with Debian's packages
# and no network (python3 -m build --no-isolation --wheel), with no
# compiler warning; installed with pip --no-index --no-deps into a virtual
# environment made with --system-site-packages (for Debian's Pillow and
# pytest); and its tests (python/tests) run there with pytest, against the
# programs in BUILD_DIR and cpmtools.
#   check_python.sh SOURCE_DIR BUILD_DIR WORK [PYTHON]
. "$(dirname "$0")/skip.sh"
set -eu
source_dir=$1
build=$2
work=$3
python=${4:-/usr/bin/python3}
command -v "$python" > /dev/null 2>&1 || skip_missing "$python" python3
for module in pybind11:python3-pybind11 build:python3-build wheel:python3-wheel setuptools:python3-setuptools \
              pytest:python3-pytest PIL:python3-pil; do
  "$python" -c "import ${module%%:*}" 2> /dev/null || skip_missing "Python's ${module%%:*}" "${module#*:}"
done
"$python" -c 'import os, pybind11; assert os.path.exists(os.path.join(pybind11.get_include(), "pybind11", "pybind11.h"))' \
  2> /dev/null || skip_missing "pybind11's headers" pybind11-dev
"$python" -c 'import os, sysconfig; assert os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))' \
  2> /dev/null || skip_missing "Python's headers" python3-dev
rm -rf "$work"
mkdir -p "$work"
"$python" -m venv --system-site-packages "$work/venv" > "$work/venv.log" 2>&1 ||
  { cat "$work/venv.log"; skip_missing "Python's venv with pip" python3-venv; }

# setuptools' own files go to the work folder, not the source tree.
echo "building the wheel"
if ! TESSLY_PYTHON_BUILD="$work/setuptools" "$python" -m build --no-isolation --wheel --outdir "$work/dist" \
     "$source_dir/python" > "$work/build.log" 2>&1; then
  cat "$work/build.log"
  exit 1
fi
if grep -E '^[^ ].*: warning:' "$work/build.log" | grep -v 'byte-compiling is disabled'; then
  echo "FAILED: the wheel builds with warnings (see $work/build.log)"
  exit 1
fi
"$work/venv/bin/python" -m pip install --no-index --no-deps --disable-pip-version-check --quiet "$work"/dist/tessly-*.whl

# From the work folder, so that the source folder's package is not the
# one imported; nothing is written beside the tests.
cd "$work"
PYTHONDONTWRITEBYTECODE=1 TESSLY_SOURCE=$source_dir TESSLY_BUILD=$build \
  "$work/venv/bin/python" -m pytest -p no:cacheprovider --basetemp="$work/pytest" -q -rs "$source_dir/python/tests"
