"""Pictures opened by Pillow through tessly, and tessly.decode, against the
tessly program: the same pixels, the same refusals in the same words."""
import io
import os
import shutil

import pytest
from PIL import Image, ImageFile, UnidentifiedImageError

import tessly
from conftest import EXAMPLES, SAMPLES, message_of, pbm_raster, program, run, seed_files

BATCH_LIMIT = 1 << 26


def tessly_converts(path, *options, env=None):
    """tessly's picture (width, height, raster), or its message."""
    status, out, err = run([program("tessly"), *options, path], env=env)
    return pbm_raster(out) if status == 0 else message_of(err, "tessly")


def opened(path_or_file):
    """What Pillow makes of a file: (format, width, height, raster as a raw
    PBM holds it), or the exception."""
    try:
        with Image.open(path_or_file) as im:
            im.load()
            return im.format, im.width, im.height, im.tobytes("raw", "1;I")
    except (OSError, UnidentifiedImageError) as e:
        return e


@pytest.mark.parametrize("sample", SAMPLES, ids=os.path.basename)
@pytest.mark.parametrize("named", ["as it is", "without extension"])
def test_samples_open_with_tesslys_pixels(sample, named, tmp_path, no_pixel_limit):
    path = sample
    if named == "without extension":
        path = tmp_path / "SCREEN"
        shutil.copy(sample, path)
    with Image.open(path) as im:
        assert im.mode == "1"
        assert im.info["dpi"] == (2, 1)
        assert im.info["aspect"] == (2, 1)
        assert im.get_format_mimetype() == "image/x-" + sample[-3:]
    assert opened(path) == (sample[-3:].upper(), *tessly_converts(sample))


def test_pillows_other_ways_in_give_the_same_pixels(no_pixel_limit):
    width, height, raster = tessly_converts(SAMPLES[1])
    with open(SAMPLES[1], "rb") as f:
        data = f.read()
    # Pillow's generic loading, through the registered decoder.
    with Image.open(SAMPLES[1]) as im:
        ImageFile.ImageFile.load(im)
        assert im.tobytes("raw", "1;I") == raster
    # The file fed in pieces, as ImageFile.Parser takes one.
    parser = ImageFile.Parser()
    for at in range(0, len(data), 1000):
        parser.feed(data[at:at + 1000])
    assert parser.image.size == (width, height)
    with parser.close() as im:
        assert im.tobytes("raw", "1;I") == raster
    # Pixels lent to Pillow are copied before any change, and outlive the
    # file.
    with Image.open(io.BytesIO(data)) as im:
        im.load()
        changed = im.copy()
        im.putpixel((0, 0), 0)
        im.putpixel((1, 0), 255)
        assert im.getpixel((0, 0)) == 0 and im.getpixel((1, 0)) == 255
    assert changed.tobytes("raw", "1;I") == raster


@pytest.mark.parametrize("sample", SAMPLES, ids=os.path.basename)
@pytest.mark.parametrize("double, invert", [(False, False), (True, False), (False, True), (True, True)])
def test_decode_as_tessly_with_its_options(sample, double, invert, no_pixel_limit):
    options = ["-d"] * double + ["-i"] * invert
    with open(sample, "rb") as f:
        data = f.read()
    expected = tessly_converts(sample, *options)
    assert tessly.decode(data, double=double, invert=invert) == expected
    # Any bytes-like object.
    assert tessly.decode(memoryview(bytearray(data)), double=double, invert=invert) == expected


@pytest.mark.parametrize("seed", seed_files(), ids=os.path.basename)
def test_seeds_give_tesslys_pixels_or_its_message(seed, monkeypatch):
    """Pictures whole, cut short, of no rows or of no width, headers that
    are none: each opens with tessly's pixels or is refused with its
    message (and tessly's limit set to the batch limit that Image.open
    applies)."""
    monkeypatch.delenv("TESSLY_MAX_PIXELS", raising=False)
    expected = tessly_converts(seed, env={"TESSLY_MAX_PIXELS": str(BATCH_LIMIT)})
    got = opened(seed)
    with open(seed, "rb") as f:
        magic = f.read(4)
    if magic not in (b".MDA", b".MDP"):
        assert expected == "Not a .MDA file"
        assert isinstance(got, UnidentifiedImageError)
    elif isinstance(expected, str):
        assert type(got) is OSError and str(got) == expected
    elif expected[1] == 0:
        # tessly writes a PBM image of no rows; Pillow has no such image.
        assert type(got) is OSError and str(got) == "Cannot open a picture with no rows in Pillow"
        with open(seed, "rb") as f:
            assert tessly.decode(f.read()) == expected
    else:
        assert got == (magic[1:].decode(), *expected)


def cut(n):
    with open(SAMPLES[0], "rb") as f:
        return f.read(n)


def header(rows, bytes_per_row):
    return cut(128) + rows.to_bytes(2, "little") + bytes_per_row.to_bytes(2, "little")


# name, the file's bytes, TESSLY_MAX_PIXELS (None: unset), and whether the
# refusal comes from Image.open itself (else from load).
REFUSALS = [
    ("picture cut short", cut(1000), None, False),
    ("header cut short", cut(60), None, True),
    ("no width", header(5, 0), None, True),
    ("past TESSLY_MAX_PIXELS", cut(2000), "1000", True),
    ("TESSLY_MAX_PIXELS no number", cut(2000), "lots", True),
    ("header claims the largest picture", header(32767, 32767), None, True),
]


@pytest.mark.parametrize("name, data, limit, at_open", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals_raise_oserror_with_tesslys_message(name, data, limit, at_open, tmp_path, monkeypatch):
    path = tmp_path / "REFUSED.MDA"
    path.write_bytes(data)
    env = {"TESSLY_MAX_PIXELS": limit if limit is not None else str(BATCH_LIMIT)}
    expected = tessly_converts(str(path), env=env)
    assert isinstance(expected, str)
    if limit is None:
        monkeypatch.delenv("TESSLY_MAX_PIXELS", raising=False)
    else:
        monkeypatch.setenv("TESSLY_MAX_PIXELS", limit)
    if at_open:
        with pytest.raises(OSError) as refused:
            Image.open(path)
    else:
        with Image.open(path) as im, pytest.raises(OSError) as refused:
            im.load()
    assert type(refused.value) is OSError
    assert str(refused.value) == expected
    # And tessly.decode, by default under the same limit.
    with pytest.raises(OSError, match="^" + expected.replace("(", r"\(").replace(")", r"\)") + "$"):
        tessly.decode(data)


def test_the_limit_a_picture_was_opened_with_holds_for_its_load(monkeypatch):
    monkeypatch.setenv("TESSLY_MAX_PIXELS", "184320")
    with Image.open(SAMPLES[0]) as im:
        monkeypatch.setenv("TESSLY_MAX_PIXELS", "1000")
        im.load()
        assert im.size == (720, 256)


def test_pillows_own_limit_applies_too(monkeypatch):
    # No limit of tessly's: the header's 8.6 G pixels meet Pillow's.
    monkeypatch.setenv("TESSLY_MAX_PIXELS", "0")
    with pytest.raises(Image.DecompressionBombError):
        Image.open(io.BytesIO(header(32767, 32767)))
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 50000)
    with pytest.raises(Image.DecompressionBombError):
        Image.open(SAMPLES[0])


def test_other_formats_are_not_claimed(tmp_path):
    png = os.path.join(EXAMPLES, "pcw-screen.png")
    with Image.open(png) as im:
        assert im.format == "PNG"
    text = tmp_path / "NOTE.MDA"
    text.write_bytes(b"MDA is not this file's magic\n")
    for path in (png, text):
        with pytest.raises(UnidentifiedImageError):
            Image.open(path, formats=["MDA", "MDP"])
