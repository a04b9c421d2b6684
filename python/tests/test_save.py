"""Image.save as MDA and tessly.encode against the tessly-encode program:
the same bytes for every mode and dithering and the options, the same
refusals in the same words."""
import io

import pytest
from PIL import Image, ImageDraw

import tessly
from conftest import message_of, program, run

DITHERINGS = ["floyd-steinberg", "atkinson", "ordered", "threshold"]


def picture():
    """61 x 38 pixels of colour with ramps, flat areas and alpha from clear
    to opaque: an odd width, so that rows are padded."""
    w, h = 61, 38
    ramp = Image.linear_gradient("L")
    across = ramp.transpose(Image.Transpose.ROTATE_90).resize((w, h))
    ramp = ramp.resize((w, h))
    im = Image.merge("RGBA", (ramp, across, Image.radial_gradient("L").resize((w, h)), across))
    draw = ImageDraw.Draw(im)
    draw.rectangle((5, 5, 20, 15), fill=(200, 30, 30, 255))
    draw.ellipse((30, 10, 55, 35), fill=(0, 0, 0, 128))
    return im


def in_mode(mode):
    im = picture()
    if mode == "P":
        p = im.convert("RGB").quantize(16)
        p.info["transparency"] = 3
        return p
    if mode in ("I", "I;16"):
        wide = im.convert("L").convert("I").point(lambda v: v * 257 - 3000)
        return wide if mode == "I" else wide.convert("I;16")
    return im.convert(mode)


def pam(im, tupltype, depth):
    return (b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n"
            % (im.width, im.height, depth, tupltype)) + im.tobytes()


def portable_map(im, path):
    """The picture as the portable map that carries its mode, written by
    Pillow's own PPM writer where it has one."""
    if im.mode == "LA":
        path.write_bytes(pam(im, b"GRAYSCALE_ALPHA", 2))
    elif im.mode in ("RGBA", "P"):
        path.write_bytes(pam(im.convert("RGBA"), b"RGB_ALPHA", 4))
    else:
        # 1, L and RGB as they are, I (and I;16) as 16-bit PGM, anything
        # else through RGB.
        target = {"1": "1", "L": "L", "RGB": "RGB", "I": "I", "I;16": "I"}.get(im.mode, "RGB")
        (im if im.mode == target else im.convert(target)).save(path, "PPM")
    return path


def tessly_encode(path, *options):
    status, out, err = run([program("tessly-encode"), *options, str(path)])
    return out if status == 0 else message_of(err, "tessly-encode")


def saved(im, **keywords):
    out = io.BytesIO()
    im.save(out, format="MDA", **keywords)
    return out.getvalue()


MODES = ["1", "L", "LA", "RGB", "RGBA", "P", "I;16", "I", "CMYK"]


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("dither", DITHERINGS)
def test_every_mode_and_dithering_as_tessly_encode(mode, dither, tmp_path, monkeypatch):
    monkeypatch.delenv("TESSLY_MAX_PIXELS", raising=False)
    im = in_mode(mode)
    expected = tessly_encode(portable_map(im, tmp_path / "picture.pnm"), f"--dither={dither}")
    assert isinstance(expected, bytes)
    assert saved(im, dither=dither) == expected


# Keywords and the same options for tessly-encode.
OPTIONS = [
    ({}, []),
    ({"threshold": 30}, ["--threshold=30"]),
    ({"dither": "threshold", "threshold": 70}, ["--dither=threshold", "--threshold=70"]),
    ({"invert": True}, ["-i"]),
    ({"byte_runs": True}, ["-2"]),
    ({"double": True}, ["-d"]),
    ({"squash": True, "dither": "atkinson"}, ["-s", "--dither=atkinson"]),
    ({"fit": (40, 30)}, ["--fit=40x30"]),
    ({"fit": (720, 512), "squash": True, "byte_runs": True}, ["--fit=720x512", "-s", "-2"]),
    ({"brightness": 20, "contrast": -30}, ["--brightness=20", "--contrast=-30"]),
    ({"light": "gamma", "dither": "ordered"}, ["--light=gamma", "--dither=ordered"]),
]


@pytest.mark.parametrize("mode", ["RGB", "1"])
@pytest.mark.parametrize("keywords, options", OPTIONS, ids=[" ".join(o) or "defaults" for _, o in OPTIONS])
def test_options_as_tessly_encode(mode, keywords, options, tmp_path):
    im = in_mode(mode)
    expected = tessly_encode(portable_map(im, tmp_path / "picture.pnm"), *options)
    if isinstance(expected, str):
        # tessly-encode refuses brightness and contrast for a PBM taken as
        # it is: so does save.
        with pytest.raises(OSError) as refused:
            saved(im, **keywords)
        assert type(refused.value) is OSError and str(refused.value) == expected
    else:
        assert saved(im, **keywords) == expected
        assert tessly.encode(im, **keywords) == expected


def test_save_by_name_and_pixels_back(tmp_path):
    im = in_mode("1").crop((0, 0, 56, 38))
    for name in ("BACK.MDA", "back.mdp"):
        im.save(tmp_path / name)
        assert (tmp_path / name).read_bytes() == saved(im)
        with Image.open(tmp_path / name) as back:
            assert back.format == "MDA"  # an area file, whatever its name
            assert back.tobytes() == im.tobytes()
    # The bytes of a portable map, as tessly-encode reads them.
    pnm = portable_map(in_mode("L"), tmp_path / "grey.pgm")
    assert tessly.encode(pnm.read_bytes(), dither="atkinson") == tessly_encode(pnm, "--dither=atkinson")


# Keywords that tessly-encode refuses, as the options it refuses.
REFUSED = [
    ({"threshold": 150}, ["--threshold=150"]),
    ({"dither": "blue"}, ["--dither=blue"]),
    ({"light": "bright"}, ["--light=bright"]),
    ({"brightness": 101}, ["--brightness=101"]),
    ({"contrast": -101}, ["--contrast=-101"]),
    ({"fit": (0, 10)}, ["--fit=0x10"]),
    ({"squash": True, "double": True}, ["-s", "-d"]),
    ({"fit": (10, 10), "double": True}, ["--fit=10x10", "-d"]),
    ({"dither": "atkinson", "threshold": 40}, ["--dither=atkinson", "--threshold=40"]),
    ({"light": "linear", "threshold": 40}, ["--light=linear", "--threshold=40"]),
]


@pytest.mark.parametrize("keywords, options", REFUSED, ids=[" ".join(o) for _, o in REFUSED])
def test_refused_options_raise_valueerror_with_tessly_encodes_message(keywords, options, tmp_path):
    im = in_mode("L")
    expected = tessly_encode(portable_map(im, tmp_path / "picture.pgm"), *options)
    with pytest.raises(ValueError) as refused:
        tessly.encode(im, **keywords)
    assert str(refused.value) == expected
    # Nothing is left of a refused save.
    with pytest.raises(ValueError):
        im.save(tmp_path / "REFUSED.MDA", **keywords)
    assert not (tmp_path / "REFUSED.MDA").exists()


@pytest.mark.parametrize("keywords", [{"threshold": "50"}, {"threshold": True}, {"dither": 3}, {"fit": 720},
                                      {"fit": (720, "512")}, {"brightness": 1.5}])
def test_keywords_of_the_wrong_type_raise_typeerror(keywords):
    with pytest.raises(TypeError):
        tessly.encode(in_mode("L"), **keywords)


def test_save_ignores_other_formats_keywords():
    im = in_mode("RGB")
    assert saved(im, quality=90, optimize=True) == saved(im)


def test_pixel_limit_from_the_environment(tmp_path, monkeypatch):
    im = in_mode("RGB")
    monkeypatch.setenv("TESSLY_MAX_PIXELS", "1000")
    status, _, err = run([program("tessly-encode"), str(portable_map(im, tmp_path / "p.ppm"))])
    with pytest.raises(OSError) as refused:
        tessly.encode(im)
    assert status == 1 and str(refused.value) == message_of(err, "tessly-encode")
