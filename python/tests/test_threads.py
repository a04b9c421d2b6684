"""Many threads at once: conversions, encodings and disc reads run one at a
time inside, and a pool of threads gets what one thread gets, refusals
included."""
import glob
import io
import os
import shutil
from concurrent.futures import ThreadPoolExecutor

from PIL import Image, UnidentifiedImageError

import tessly
from conftest import SAMPLES, SEEDS, SOURCE, seed_files


def refusal(e):
    # Pillow's own message names the object it could not identify.
    return type(e).__name__, "" if isinstance(e, UnidentifiedImageError) else str(e)


def opened(data):
    try:
        with Image.open(io.BytesIO(data)) as im:
            return im.size, im.tobytes()
    except (OSError, UnidentifiedImageError) as e:
        return refusal(e)


def encoded(data):
    try:
        with Image.open(io.BytesIO(data)) as im:
            return tessly.encode(im.convert("L").resize((im.width // 4 or 1, im.height // 4 or 1)),
                                 dither="atkinson")
    except (OSError, UnidentifiedImageError) as e:
        return refusal(e)


def read_disc(path):
    """Every file of a disc image, and each picture's pixels."""
    try:
        disc = tessly.Disc(path)
    except OSError as e:
        return refusal(e)
    got = []
    for f in disc.files:
        try:
            got.append((f, disc.read(f)))
            if f.picture:
                got.append(opened(disc.read(f)))
        except OSError as e:
            got.append(refusal(e))
    return got


def test_a_pool_of_threads_gets_what_one_thread_gets(monkeypatch, tmp_path):
    monkeypatch.delenv("TESSLY_MAX_PIXELS", raising=False)
    # The samples, and every seed of the converter's fuzzing, whole, cut
    # short and hostile, several times over.
    files = SAMPLES + seed_files() + sorted(glob.glob(os.path.join(SEEDS, "campaign", "*")))
    inputs = []
    for path in files:
        with open(path, "rb") as f:
            inputs.append(f.read())
    work = [(job, data) for data in inputs * 3 for job in (opened, encoded)]
    # And the disc reader's seeds: discs whole and damaged.
    for n, path in enumerate(sorted(glob.glob(os.path.join(SOURCE, "fuzz", "corpus-disk", "*")))):
        if not path.endswith(".expect"):
            copy = tmp_path / str(n)
            shutil.copy(path, copy)
            work += [(read_disc, copy)] * 3
    one_by_one = [job(data) for job, data in work]
    with ThreadPoolExecutor(max_workers=8) as pool:
        at_once = list(pool.map(lambda w: w[0](w[1]), work))
    assert at_once == one_by_one
    assert sum(isinstance(r[0], str) for r in one_by_one if isinstance(r, tuple)) > 10  # refusals among them
