"""The tessly package's extension, tessly._tessly: the module in extension/
and the project's own C++ that it runs, compiled from the folders beside
this one (converter/, encoder/, maplib/, shared/, disk/), so the package
converts exactly as the programs do. The version is the project's, from the
top CMakeLists.txt.

TESSLY_PYTHON_BUILD, when set, is the folder for setuptools' own files
(its build tree and the egg-info), so that a build leaves the source tree
as it was; CMAKE_BUILD_PARALLEL_LEVEL sets how many files compile at once
(default: one per processor).
"""
import os
import re
import sys

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def project_version():
    """("1.0.0", "1.00"): the project's version, and as the programs show it."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"project\(tessly VERSION (\d+)\.(\d)\.(\d)\b", f.read())
    if found is None:
        sys.exit("setup.py: no project(tessly VERSION x.y.z) in " + os.path.join(ROOT, "CMakeLists.txt"))
    major, minor, patch = found.groups()
    return f"{major}.{minor}.{patch}", f"{major}.{minor}{patch}"


# The libraries the extension is made of, as CMake builds them (but for
# maplib's views, which only the desktop's pieces use): maplib with
# each system's code and its blocks (mapped on Linux), tessly_shared,
# tessly_core, tessly_encoder, and the disc reader, writer and store (with
# each system's file operations).
PLATFORM = "windows" if sys.platform == "win32" else "posix"
BLOCKS = "blocks_mapped" if sys.platform.startswith("linux") else "blocks_malloc"
LIBRARIES = {
    "maplib": ["arrays", BLOCKS, "decimal", "errors", "grey", "header_tokens", "light", "light_tables",
               "little_endian", "map_read", "pam_read", "pbm_read", "pbm_write", "reduce", "run_on_bytes",
               f"{PLATFORM}/platform", f"{PLATFORM}/streams"],
    "shared": ["product", "conversion_limits"],
    "converter": ["convert", "convert_bytes", "decode_byte_runs", "decode_row_packets"],
    "encoder": ["encode", "packets", "dither", "light", "rgba", "options"],
    "disk": ["image", "cpm_geometry", "cpm_directory", "cpm_read", "names", "host_names", "listing",
             "blank_disc", "data_area", "allocation", "date_stamps", "directory_write", "disc_names", "disc_edit",
             "disc_store", f"{PLATFORM}/image_hold"] + (["windows/errors"] if PLATFORM == "windows" else []),
}
EXTENSION = ["module", "runs", "disc", "disc_write"]

version, banner_version = project_version()
# setuptools takes sources relative to this folder, with '/'.
sources = [f"extension/{name}.cpp" for name in EXTENSION]
for folder, names in LIBRARIES.items():
    sources += [f"../{folder}/{name}.cpp" for name in names]
include_dirs = [os.path.join(ROOT, folder) for folder in LIBRARIES] + [os.path.join(ROOT, "maplib", PLATFORM)]

extension = Pybind11Extension(
    "tessly._tessly",
    sources,
    include_dirs=include_dirs,
    define_macros=[("TESSLY_VERSION", f'"{banner_version}"'), ("TESSLY_PACKAGE_VERSION", f'"{version}"')],
    cxx_std=20,
    # As the programs are built (Release): optimised, warnings on, and no
    # debugging information, which Python's own flags would add.
    extra_compile_args=[] if sys.platform == "win32" else ["-O3", "-g0", "-Wall", "-Wextra"],
)

options = {}
build_base = os.environ.get("TESSLY_PYTHON_BUILD")
if build_base:
    os.makedirs(build_base, exist_ok=True)
    options = {"build": {"build_base": build_base}, "egg_info": {"egg_base": build_base}}

ParallelCompile("CMAKE_BUILD_PARALLEL_LEVEL").install()
setup(version=version, packages=["tessly"], package_data={"tessly": ["py.typed", "*.pyi"]}, ext_modules=[extension],
      cmdclass={"build_ext": build_ext}, options=options)
