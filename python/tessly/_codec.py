"""decode and encode: tessly's conversion and tessly-encode's encoding."""
from __future__ import annotations

from typing import Optional, Tuple, Union

from PIL import Image

from . import _tessly

#: What decode and encode take as bytes.
Buffer = Union[bytes, bytearray, memoryview]

#: The keywords of encode, and of Image.save for MDA and MDP.
ENCODE_KEYWORDS = ("dither", "threshold", "invert", "double", "byte_runs", "fit", "squash", "brightness",
                   "contrast", "light")


def decode(data: Buffer, double: bool = False, invert: bool = False,
           max_pixels: Optional[int] = None) -> Tuple[int, int, bytes]:
    """Convert an MDA or MDP file, given as its bytes, as ``tessly`` does.

    Returns ``(width, height, rows)``: the picture is ``width`` pixels
    across (8 for each byte of a source row) and ``height`` rows, twice the
    file's with ``double`` (tessly's ``-d``); ``rows`` holds them as a raw
    PBM image does, ``width // 8`` bytes a row, the leftmost pixel in the
    most significant bit, a set bit black. ``invert`` swaps black and white
    (``-i``).

    ``max_pixels`` refuses a larger picture (as written: ``width x height``)
    before anything is allocated: by default ``TESSLY_MAX_PIXELS`` when
    set, else 2**26; 0 for no limit.

    Raises OSError with tessly's message when the file is refused.
    """
    return _tessly.decode(data, bool(double), bool(invert), max_pixels)


def _word(name: str, value: object) -> str:
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, not {type(value).__name__}")
    if "\0" in value:
        raise ValueError(f"{name} must not hold a NUL character")
    return value


def _whole(name: str, value: object) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    return value


def encode_options(dither: Optional[str] = None, threshold: Optional[int] = None, invert: bool = False,
                   double: bool = False, byte_runs: bool = False, fit: Optional[Tuple[int, int]] = None,
                   squash: bool = False, brightness: Optional[int] = None, contrast: Optional[int] = None,
                   light: Optional[str] = None) -> list:
    """The keywords as tessly-encode's command-line options: its own
    scanner reads them, so they are checked as the program checks them."""
    words = [flag for flag, given in (("-2", byte_runs), ("-d", double), ("-i", invert), ("-s", squash)) if given]
    if dither is not None:
        words.append("--dither=" + _word("dither", dither))
    if light is not None:
        words.append("--light=" + _word("light", light))
    for name, value in (("threshold", threshold), ("brightness", brightness), ("contrast", contrast)):
        if value is not None:
            words.append(f"--{name}={_whole(name, value)}")
    if fit is not None:
        try:
            width, height = fit
        except (TypeError, ValueError):
            raise TypeError("fit must be a (width, height) pair") from None
        words.append(f"--fit={_whole('fit', width)}x{_whole('fit', height)}")
    return words


def _pam(im: Image.Image, tupltype: bytes, depth: int) -> bytes:
    return (b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n"
            % (im.width, im.height, depth, tupltype)) + im.tobytes()


def portable_map(im: Image.Image) -> bytes:
    """The picture as the portable map that carries its mode: 1 as PBM, L as
    PGM, I;16 (and I, as Pillow's own PPM writer takes it) as 16-bit PGM,
    RGB as PPM, LA as grey-and-alpha PAM, RGBA and P as RGBA PAM; the modes
    with alpha premultiplied or a palette with alpha as their plain forms;
    any other through RGB."""
    mode = im.mode
    size = b"%d %d\n" % im.size
    if mode == "1":
        return b"P4\n" + size + im.tobytes("raw", "1;I")
    if mode == "L":
        return b"P5\n" + size + b"255\n" + im.tobytes()
    if mode == "I" or mode.startswith("I;16"):
        wide = im if mode in ("I", "I;16", "I;16B") else im.convert("I")
        return b"P5\n" + size + b"65535\n" + wide.tobytes("raw", "I;16B")
    if mode in ("LA", "La"):
        return _pam(im.convert("LA") if mode != "LA" else im, b"GRAYSCALE_ALPHA", 2)
    if mode in ("RGBA", "RGBa", "P", "PA"):
        return _pam(im.convert("RGBA") if mode != "RGBA" else im, b"RGB_ALPHA", 4)
    rgb = im if mode == "RGB" else im.convert("RGB")
    return b"P6\n" + size + b"255\n" + rgb.tobytes()


def encode(picture: Union[Image.Image, Buffer], *, dither: Optional[str] = None, threshold: Optional[int] = None,
           invert: bool = False, double: bool = False, byte_runs: bool = False,
           fit: Optional[Tuple[int, int]] = None, squash: bool = False, brightness: Optional[int] = None,
           contrast: Optional[int] = None, light: Optional[str] = None) -> bytes:
    """Encode a picture as an MDA file, as ``tessly-encode`` does; returns
    the file's bytes.

    ``picture`` is a Pillow image, taken as the portable map that carries
    its mode would be (see ``portable_map``), or the bytes of a PBM, PGM,
    PPM or PAM image. The keywords are tessly-encode's options, and
    default to its defaults:

    - ``dither``: "floyd-steinberg" (the default), "atkinson", "ordered"
      or "threshold";
    - ``threshold``: 0 to 100, black below that percentage of white; on
      its own it chooses the threshold;
    - ``light``: "linear" (the default) or "gamma";
    - ``brightness``, ``contrast``: -100 to 100;
    - ``fit``: a ``(width, height)`` box to scale the picture down into;
    - ``squash``: halve the height, for a picture of square pixels;
    - ``double``: the picture has every row twice (as ``decode(...,
      double=True)`` gives it);
    - ``invert``: the picture's colours are inverted;
    - ``byte_runs``: the older encoding (version 1.00).

    Raises ValueError with tessly-encode's message for options it refuses
    (TypeError for a value of the wrong type), and OSError with its message
    for a picture it refuses.
    """
    options = encode_options(dither, threshold, invert, double, byte_runs, fit, squash, brightness, contrast, light)
    data = portable_map(picture) if isinstance(picture, Image.Image) else picture
    return _tessly.encode(data, options)
