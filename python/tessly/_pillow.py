"""The Pillow plugin: MDA and MDP files opened as mode "1" images, the
picture's own pixels (8W x H), and saved through tessly-encode's C++."""
from __future__ import annotations

from typing import IO, Any, List, Tuple

from PIL import Image, ImageFile

from . import _tessly
from ._codec import ENCODE_KEYWORDS, encode

# What the PCW showed: each pixel twice as tall as it is wide. The numbers
# hold only that proportion, 2 across to 1 down, as the pHYs chunk of
# tessly-png's PNG images does (which has no unit either).
TALL_PIXELS = (2, 1)

# The decoder's name in Pillow's registry.
DECODER = "tessly.mda"

NO_ROWS = "Cannot open a picture with no rows in Pillow"

# The most a block read from a file asks for at once.
READ_STEP = 1 << 20


def _read_at_most(fp: IO[bytes], limit: int) -> bytes:
    """At most `limit` bytes from fp, read a step at a time, so that a
    header claiming a huge picture costs no more than the file holds."""
    parts: List[bytes] = []
    while limit > 0:
        part = fp.read(min(limit, READ_STEP))
        if not part:
            break
        parts.append(part)
        limit -= len(part)
    return b"".join(parts)


class MdaDecoder(ImageFile.PyDecoder):
    """The way of Pillow's generic code (MdaImageFile.load does without
    it): the whole file decoded at once through the C++ conversion, from
    the file itself (ImageFile.load), or from the pieces ImageFile.Parser
    feeds it, until it feeds an empty one."""

    _pulls_fd = True

    def init(self, args: Tuple[int, int, int]) -> None:
        self.args = args
        self.pieces: List[bytes] = []

    def decode(self, buffer: bytes) -> Tuple[int, int]:
        rows, bytes_per_row, max_pixels = self.args
        if self.fd is not None:
            data = _read_at_most(self.fd, _tessly.most_bytes_read(rows, bytes_per_row))
        elif buffer:
            self.pieces.append(bytes(buffer))
            return len(buffer), 0
        else:
            data = b"".join(self.pieces)
        # Inverted, a set bit is a white pixel, which is what Pillow's
        # "1" raw mode takes.
        width, height, packed = _tessly.decode(data, invert=True, max_pixels=max_pixels)
        _check_size((width, height), (self.state.xsize, self.state.ysize))
        self.set_as_raw(packed, "1")
        return -1, 0


def _check_size(decoded: Tuple[int, int], opened: Tuple[int, int]) -> None:
    if decoded != opened:
        raise OSError(f"The picture changed after it was opened: {opened[0]} x {opened[1]}, "
                      f"now {decoded[0]} x {decoded[1]}")


class MdaImageFile(ImageFile.ImageFile):
    """An MDA file (a Microdesign area): the picture's own pixels, 8W x H,
    mode "1". info["dpi"] and info["aspect"] are (2, 1): the pixels are
    twice as tall as they are wide."""

    format = "MDA"
    format_description = "Microdesign area (Amstrad PCW)"
    magic = b".MDA"

    def _open(self) -> None:
        head = self.fp.read(_tessly.mda_body_offset)
        if head[:4] != self.magic:
            raise SyntaxError(f"not an {self.format} file")
        # The header read as tessly reads it, its refusals and the pixel
        # limit before anything more is read.
        max_pixels = _tessly.pixel_limit()
        width, height = _tessly.size(head, max_pixels=max_pixels)
        if height == 0:
            # tessly converts it, into a PBM image of no rows, but Pillow
            # has no image of that size.
            raise OSError(NO_ROWS)
        self._size = (width, height)
        if isinstance(getattr(type(self), "mode", None), property):
            self._mode = "1"  # Pillow 10.1 on
        else:
            self.mode = "1"
        self.info["dpi"] = TALL_PIXELS
        self.info["aspect"] = TALL_PIXELS
        self.tile = [(DECODER, (0, 0, width, height), 0, (height, width // 8, max_pixels))]

    def load(self) -> Any:
        """Decodes the picture through the C++ conversion and lends Pillow
        its pixels, which become the image's own (read only: Pillow copies
        them before any change), with no copy or conversion in between."""
        if self.tile and self.fp is not None:
            rows, bytes_per_row, max_pixels = self.tile[0][3]
            self.fp.seek(0)
            data = _read_at_most(self.fp, _tessly.most_bytes_read(rows, bytes_per_row))
            width, height, pixels = _tessly.pixels(data, max_pixels=max_pixels)
            _check_size((width, height), self.size)
            self.im = Image.core.map_buffer(pixels, self.size, "raw", 0, ("1", width, 1))
            self.readonly = 1
            self.tile = []
            # As ImageFile.load leaves a file it opened itself.
            if self._exclusive_fp and self._close_exclusive_fp_after_loading:
                self.fp.close()
            self.fp = None
        return super().load()


class MdpImageFile(MdaImageFile):
    """An MDP file (a Microdesign page), as MdaImageFile."""

    format = "MDP"
    format_description = "Microdesign page (Amstrad PCW)"
    magic = b".MDP"


def _accept_area(prefix: bytes) -> bool:
    return prefix[:4] == MdaImageFile.magic


def _accept_page(prefix: bytes) -> bool:
    return prefix[:4] == MdpImageFile.magic


def _save(im: Image.Image, fp: IO[bytes], filename: Any) -> None:
    # Pillow passes every keyword of save(); those that are not
    # tessly-encode's are other formats' and left alone, as Pillow's own
    # plugins do.
    options = {key: im.encoderinfo[key] for key in ENCODE_KEYWORDS if key in im.encoderinfo}
    fp.write(encode(im, **options))


def register() -> None:
    """Teaches Pillow MDA and MDP: opened by their magic, saved by their
    extensions. Done on importing tessly."""
    for cls, accept, extension, mime in ((MdaImageFile, _accept_area, ".mda", "image/x-mda"),
                                         (MdpImageFile, _accept_page, ".mdp", "image/x-mdp")):
        Image.register_open(cls.format, cls, accept)
        Image.register_extensions(cls.format, [extension])
        Image.register_mime(cls.format, mime)
        Image.register_save(cls.format, _save)
    Image.register_decoder(DECODER, MdaDecoder)
