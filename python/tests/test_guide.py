"""The examples of doc/python.md, run as they stand on files made for them:
a picture, a folder of pictures (one of them cut short), a photo and a
disc image that tessly-disk makes; the disc the last example makes is
read back by tessly-disk."""
import os
import re
import shutil
import subprocess
import sys

import pytest
from PIL import Image

import tessly  # noqa: F401 (Pillow learns MDA)
from conftest import SAMPLES, SOURCE, pbm_raster, program, run

with open(os.path.join(SOURCE, "doc", "python.md"), encoding="utf-8") as f:
    EXAMPLES = re.findall(r"```python\n(.*?)```", f.read(), re.S)


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    work = tmp_path_factory.mktemp("guide")
    shutil.copy(SAMPLES[0], work / "SCREEN.MDA")
    pictures = work / "pictures"
    pictures.mkdir()
    shutil.copy(SAMPLES[0], pictures / "SCREEN.MDA")
    shutil.copy(SAMPLES[1], pictures / "page.mdp")
    (pictures / "CUT.MDA").write_bytes((work / "SCREEN.MDA").read_bytes()[:1500])
    (pictures / "NOTE.TXT").write_bytes(b"not a picture\n")
    Image.radial_gradient("L").convert("RGB").resize((640, 480)).save(work / "photo.jpg")
    disc = str(work / "DISC1.DSK")
    for args in (["-n", disc], ["-w", disc, str(pictures / "SCREEN.MDA"), "3:PAGE.MDP=" + str(pictures / "page.mdp"),
                                str(pictures / "CUT.MDA"), str(pictures / "NOTE.TXT")]):
        assert run([program("tessly-disk"), *args])[0] == 0
    return work


def example(number, folder):
    done = subprocess.run([sys.executable, "-c", EXAMPLES[number]], cwd=folder, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_the_guide_has_its_six_examples():
    assert len(EXAMPLES) == 6


def test_open(folder):
    assert example(0, folder) == "MDA 1 (720, 256)\n"
    _, _, raster = pbm_raster(run([program("tessly"), "-d", SAMPLES[0]])[1])
    with Image.open(folder / "screen.png") as png:
        assert png.size == (720, 512) and png.convert("1").tobytes("raw", "1;I") == raster


def test_convert_a_folder(folder):
    assert example(1, folder) == "pictures/CUT.MDA: Unexpected end of MDA file\n"
    assert sorted(os.listdir(folder / "pictures")) == ["CUT.MDA", "NOTE.TXT", "SCREEN.MDA", "SCREEN.png",
                                                       "page.mdp", "page.png"]


def test_save(folder):
    example(2, folder)
    with Image.open(folder / "PHOTO.MDA") as im:
        assert im.size == (640, 240)  # 640 x 480 fits into 720 x 512, then squashed


def test_bytes_in_bytes_out(folder):
    example(3, folder)
    assert (folder / "screen.pbm").read_bytes() == run([program("tessly"), "-d", SAMPLES[0]])[1]


def test_contact_sheet(folder):
    assert example(4, folder) == "0:CUT.MDA: Unexpected end of MDA file\n"
    with Image.open(folder / "disc1-sheet.png") as sheet:
        assert sheet.size == (800, 220)


def test_writing_to_a_disc(folder):
    assert example(5, folder) == ("3 files written; 686K and 253 directory entries free\n"
                                  "PICTURES.DSK: SCREEN.MDA is on the disc already; replace=True replaces it\n"
                                  "['0:PAGE.MDP', '0:SCREEN.MDA']\n")
    disc = str(folder / "PICTURES.DSK")
    listing = run([program("tessly-disk"), disc])[1].decode()
    assert [line.split()[0] for line in listing.splitlines()] == ["0:PAGE.MDP", "0:SCREEN.MDA"]
    for name, sample in (("PAGE.MDP", SAMPLES[1]), ("SCREEN.MDA", SAMPLES[0])):
        with open(sample, "rb") as f:
            assert run([program("tessly-disk"), disc, name])[1] == f.read()
