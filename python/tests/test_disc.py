"""tessly.Disc on disc images that libdsk's dskform formats and cpmtools'
cpmcp fills: the files that cpmls lists, the bytes that cpmcp reads back,
the attributes that cpmchattr set, and tessly-disk's listing and
refusals."""
import os
import shutil
import subprocess

import pytest
from PIL import Image, UnidentifiedImageError

import tessly
from conftest import SAMPLES, message_of, need, pbm_raster, program, run

# On the disc: (user:NAME.TYP, its bytes' source, cpmchattr's attributes).
CUT_PICTURE = "CUT"
LAYOUT = [
    ("0:SCREEN.MDA", SAMPLES[0], ""),
    ("3:PAGE.MDP", SAMPLES[1], "a"),
    ("0:CUT.MDA", CUT_PICTURE, ""),
    ("0:NOTE.TXT", "note", "r"),
    ("15:BIG.DAT", "big", "sa"),
    ("7:EMPTY", "empty", ""),
]
# libdsk's format, cpmtools' format, the container.
DISCS = [("pcw180", "pcw", "edsk"), ("pcw720", "cf2dd", "dsk"), ("pcw180", "pcw", "raw")]


def cpm(tool, disc, *args):
    fmt, container = disc["cpmtools"]
    return subprocess.run([tool, "-f", fmt, "-T", container, disc["path"], *args], check=True,
                          stdout=subprocess.PIPE).stdout


@pytest.fixture(params=DISCS, ids=[f"{d[0]} {d[2]}" for d in DISCS])
def disc(request, tmp_path):
    need("dskform", "cpmcp", "cpmls", "cpmchattr")
    libdsk, fmt, container = request.param
    sources = {"note": b"hello\r\n", "big": bytes(range(256)) * 79 + b"end", "empty": b""}
    with open(SAMPLES[0], "rb") as f:
        sources[CUT_PICTURE] = f.read(1500)
    path = tmp_path / f"disc.{container}"
    subprocess.run(["dskform", "-type", container, "-format", libdsk, str(path)], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    d = {"path": str(path), "cpmtools": (fmt, container), "sources": {}}
    for name, source, attributes in LAYOUT:
        file = source if os.path.isabs(source) else tmp_path / source
        if not os.path.isabs(source):
            file.write_bytes(sources[source])
        cpm("cpmcp", d, str(file), name)
        if attributes:
            cpm("cpmchattr", d, attributes, name)
        with open(file, "rb") as f:
            d["sources"][name] = f.read()
    return d


def test_files_listed_and_read_as_cpmtools_and_tessly_disk(disc, tmp_path):
    listed = tessly.Disc(disc["path"])
    # The names cpmls lists, in the order tessly-disk lists them.
    status, out, _ = run([program("tessly-disk"), disc["path"]])
    assert status == 1  # the cut picture
    lines = out.decode().splitlines()
    assert [f.shown for f in listed.files] == [line.split()[0] for line in lines]
    assert sorted(f.shown for f in listed.files) == sorted(name for name, _, _ in LAYOUT)
    attributes = {name: a for name, _, a in LAYOUT}
    for f, line in zip(listed.files, lines):
        # The size and the words of tessly-disk's line.
        assert line.split(None, 2)[1:] == [str(f.size)] + ([f.description] if f.description else [])
        assert (f.read_only, f.system, f.archived) == tuple(c in attributes[f.shown] for c in "rsa")
        assert f.picture == f.name.endswith((".MDA", ".MDP"))
        assert bool(f.damage) == (f.name == "CUT.MDA")
        # The bytes cpmcp reads back, which are the file's.
        back = tmp_path / "back"
        cpm("cpmcp", disc, f.shown, str(back))
        assert listed.read(f) == back.read_bytes() == disc["sources"][f.shown]
    assert [f.shown for f in listed.pictures] == ["0:CUT.MDA", "0:SCREEN.MDA", "3:PAGE.MDP"]
    # Names as tessly-disk takes them, in any case.
    assert listed.read("note.txt") == listed.read("0:NOTE.TXT") == b"hello\r\n"


def test_pictures_open_with_tesslys_pixels(disc):
    listed = tessly.Disc(disc["path"])
    for name, sample in (("0:SCREEN.MDA", SAMPLES[0]), ("page.mdp", SAMPLES[1])):
        status, out, _ = run([program("tessly"), sample])
        with listed.open(name) as im:
            assert (im.width, im.height, im.tobytes("raw", "1;I")) == pbm_raster(out)
    with listed.open("CUT.MDA") as im, pytest.raises(OSError, match="^Unexpected end of MDA file$"):
        im.load()
    with pytest.raises(UnidentifiedImageError):
        listed.open("NOTE.TXT")


def tessly_disk_refuses(*args):
    status, out, err = run([program("tessly-disk"), *args])
    assert status == 1
    return message_of(err, "tessly-disk")


def test_refusals_raise_oserror_with_tessly_disks_message(disc, tmp_path):
    listed = tessly.Disc(disc["path"])
    for name in ("NOTHING.TXT", "16:NOTE.TXT"):
        with pytest.raises(OSError) as refused:
            listed.read(name)
        assert str(refused.value) == tessly_disk_refuses(disc["path"], name)
    # Images that are none, or too large to be one, or cut inside the
    # directory; and a file whose track the image has lost.
    with open(disc["path"], "rb") as f:
        image = f.read()
    cases = {"note.dsk": b"not a disc image\n", "huge.dsk": b"\0" * (4 * 1024 * 1024 + 1),
             "no-directory.dsk": image[:256 + 4864 + 300]}
    if disc["cpmtools"] == ("pcw", "edsk"):
        # BIG.DAT is the fifth file copied; cut the image in the middle of
        # its blocks.
        cases["cut.dsk"] = image[:256 + 6 * 4864 + 1256]
    for name, data in cases.items():
        path = tmp_path / name
        path.write_bytes(data)
        if name == "cut.dsk":
            cut = tessly.Disc(path)
            big = next(f for f in cut.files if f.name == "BIG.DAT")
            assert big.damage
            with pytest.raises(OSError) as refused:
                cut.read(big)
            assert str(refused.value) == tessly_disk_refuses(str(path), "15:BIG.DAT")
            assert cut.read("SCREEN.MDA") == disc["sources"]["0:SCREEN.MDA"]
            continue
        with pytest.raises(OSError) as refused:
            tessly.Disc(path)
        assert str(refused.value) == tessly_disk_refuses(str(path))
    with pytest.raises(FileNotFoundError):
        tessly.Disc(tmp_path / "absent.dsk")
