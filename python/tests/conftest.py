"""What the tests share: the built programs to compare with, the sample
pictures, and tools a machine may lack. tests/check_python.sh runs them
with TESSLY_SOURCE (the source tree) and TESSLY_BUILD (the build folder,
which holds the programs) set."""
import os
import shutil
import subprocess

import pytest

SOURCE = os.environ.get("TESSLY_SOURCE", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BUILD = os.environ.get("TESSLY_BUILD", os.path.join(SOURCE, "build"))
EXAMPLES = os.path.join(SOURCE, "examples")
SAMPLES = [os.path.join(EXAMPLES, "pcw-screen.mda"), os.path.join(EXAMPLES, "pcw-screen.mdp")]
# The converter's fuzzing seeds: pictures whole, cut short, of no rows,
# with headers that are none.
SEEDS = os.path.join(SOURCE, "fuzz", "corpus")


def program(name):
    return os.path.join(BUILD, name)


def run(args, input=None, env=None):
    """A program's exit status, standard output and standard error."""
    done = subprocess.run(args, input=input, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=None if env is None else {**os.environ, **env})
    return done.returncode, done.stdout, done.stderr.decode()


def message_of(stderr, name):
    """The message of a program's first line on standard error, without
    "name: "."""
    line = stderr.split("\n")[0]
    assert line.startswith(name + ": "), stderr
    return line[len(name) + 2:]


def pbm_raster(pbm):
    """The size and the raster of a raw PBM image ("P4", one line of size)."""
    magic, size, raster = pbm.split(b"\n", 2)
    assert magic == b"P4"
    width, height = (int(n) for n in size.split())
    return width, height, raster


def need(*tools):
    """Skips unless every tool is on the PATH; under CI=true fails instead."""
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        if os.environ.get("CI") == "true":
            pytest.fail(f"{', '.join(missing)} not installed, and CI must run every test")
        pytest.skip(f"{', '.join(missing)} not installed")


def seed_files():
    return sorted(os.path.join(SEEDS, n) for n in os.listdir(SEEDS)
                  if not n.endswith(".expect") and os.path.isfile(os.path.join(SEEDS, n)))


@pytest.fixture
def no_pixel_limit(monkeypatch):
    monkeypatch.delenv("TESSLY_MAX_PIXELS", raising=False)
