"""PCW disc images: their files listed and read, and their pictures opened,
with tessly-disk's own reader."""
from __future__ import annotations

import io
import os
from dataclasses import dataclass
from typing import List, Union

from PIL import Image

from . import _tessly

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


@dataclass(frozen=True)
class DiscFile:
    """A file on a disc, as tessly-disk lists it."""

    #: The user area, 0 to 15.
    user: int
    #: "NAME.TYP", or "NAME" with a blank type.
    name: str
    #: Its size in bytes.
    size: int
    #: Its attributes (in any of its directory entries).
    read_only: bool
    system: bool
    archived: bool
    #: Whether it is taken as a picture: it begins as an MDA or MDP file
    #: does, or is damaged and its type is MDA or MDP.
    picture: bool
    #: What the listing says after the size: "picture 720 x 256 pixels,
    #: byte runs", what is wrong with it; "" for a plain file.
    description: str
    #: What keeps it from being read or converted; "" when nothing does.
    damage: str

    @property
    def shown(self) -> str:
        """"U:NAME.TYP", as the listing shows it, which names the file
        alone."""
        return f"{self.user}:{self.name}"

    def __str__(self) -> str:
        return self.shown


class Disc:
    """A PCW disc image (CPCEMU or Extended .DSK, or a raw dump), read
    whole into memory (at most 4 MiB, as tessly-disk reads it).

    Raises OSError when the file cannot be read or holds no disc that can
    be read, with tessly-disk's message."""

    def __init__(self, path: PathLike) -> None:
        self.path = path
        self._name = os.fsdecode(path)
        limit = _tessly.disk_max_image_bytes
        with open(path, "rb") as f:
            image = f.read(limit + 1)
        if len(image) > limit:
            raise OSError(f"{self._name}: too large for a disk image (more than {limit} bytes)")
        try:
            listed = _tessly.disc_files(image)
        except OSError as e:
            raise OSError(f"{self._name}: {e}") from None
        self._image = image
        #: The files, by user area, then name.
        self.files: List[DiscFile] = [DiscFile(*fields) for fields in listed]

    def __repr__(self) -> str:
        return f"tessly.Disc({self._name!r})"

    @property
    def pictures(self) -> List[DiscFile]:
        """The files taken as pictures, as tessly-disk -c takes them."""
        return [f for f in self.files if f.picture]

    def read(self, file: Union[DiscFile, str]) -> bytes:
        """The bytes of a file: a DiscFile, or a name "NAME.TYP" or
        "U:NAME.TYP" in any case. Raises OSError with tessly-disk's message
        when there is no such file or its bytes cannot be read."""
        name = file.shown if isinstance(file, DiscFile) else file
        return _tessly.disc_read(self._image, name)

    def open(self, file: Union[DiscFile, str]) -> Image.Image:
        """A picture on the disc, opened by Pillow through tessly (its
        limits, and its refusals as OSError; PIL.UnidentifiedImageError
        for a file that is no picture)."""
        return Image.open(io.BytesIO(self.read(file)), formats=["MDA", "MDP"])
