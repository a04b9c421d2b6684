"""PCW disc images: their files listed and read, and their pictures opened,
with tessly-disk's own reader; new discs made, files put on them and
removed, with its writer, under the same lock and with the same rules."""
from __future__ import annotations

import io
import os
import time
from dataclasses import dataclass, field
from typing import Any, Callable, Iterable, List, Mapping, Optional, Tuple, TypeVar, Union

from PIL import Image

from . import _tessly

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
#: What Disc.write takes as a file's bytes.
Buffer = Union[bytes, bytearray, memoryview]

_Result = TypeVar("_Result")

#: The formats of Disc.new: the PCW's 180K 3" disc and its 720K disc.
FORMATS = (180, 720)
#: How long a change waits for another writer by default, in seconds, as
#: tessly-disk waits.
WAIT = 30.0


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


@dataclass(frozen=True)
class DiscRoom:
    """The room left on a disc, as tessly-disk reports it after a change;
    str() gives its words, "121K and 58 directory entries free"."""

    #: Bytes in the free blocks that can be written.
    free_bytes: int
    #: Directory entries that a file may take.
    free_entries: int
    #: The disc's block size in bytes: files take whole blocks.
    block_size: int
    words: str = field(repr=False, compare=False)

    def __str__(self) -> str:
        return self.words


class Disc:
    """A PCW disc image (CPCEMU or Extended .DSK, or a raw dump), read
    whole into memory (at most 4 MiB, as tessly-disk reads it).

    Raises OSError when the file cannot be read or holds no disc that can
    be read, with tessly-disk's message.

    Disc.new makes a new disc image, and write and remove change one, as
    tessly-disk -n, -w and -r do: with CP/M Plus's protections, under the
    image's lock (a second writer, in this process or another, waits up to
    30 seconds for the first), each change whole or not at all and flushed
    to the device before it takes the old image's place."""

    def __init__(self, path: PathLike) -> None:
        self.path = path
        self._name = os.fsdecode(path)
        self._load()

    def _load(self) -> None:
        limit = _tessly.disk_max_image_bytes
        with open(self.path, "rb") as f:
            image = f.read(limit + 1)
        if len(image) > limit:
            raise OSError(f"{self._name}: too large for a disk image (more than {limit} bytes)")
        try:
            listed = _tessly.disc_files(image)
        except OSError as e:
            raise OSError(f"{self._name}: {e}") from None
        room = _tessly.disc_room(image)
        self._image = image
        #: The files, by user area, then name.
        self.files: List[DiscFile] = [DiscFile(*fields) for fields in listed]
        #: The room left; None when the disc cannot be written (damaged, or
        #: a format tessly-disk does not write).
        self.room: Optional[DiscRoom] = None if room is None else DiscRoom(*room)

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

    @classmethod
    def new(cls, path: PathLike, format: int = 180) -> "Disc":
        """Makes a new, blank PCW disc image, as tessly-disk -n does: the
        180K 3" disc, or with ``format=720`` the 720K disc, in the Extended
        DSK container. Never replaces anything: FileExistsError when a
        file (or a link) has the name. Returns the new disc."""
        if isinstance(format, bool) or not isinstance(format, int) or format not in FORMATS:
            raise ValueError(f"unknown disc format {format!r} (180 or 720)")
        _changed(path, _tessly.disc_new, format)
        return cls(path)

    def write(self, files: Union[Mapping[str, Buffer], Iterable[Tuple[str, Buffer]]], *, user: int = 0,
              replace: bool = False, timeout: float = WAIT) -> int:
        """Puts files on the disc, as tessly-disk -w does; returns how many.

        ``files`` maps each name on the disc to the file's bytes (a mapping,
        or (name, bytes) pairs). A name is "NAME.TYP" (8 and 3 characters at
        most; "NAME" for a blank type), put in upper case, in user area
        ``user`` (0 to 15), or "U:NAME.TYP" in area U. A name CP/M does not
        take raises ValueError before the image is touched.

        A name already on the disc in that user area raises FileExistsError
        unless ``replace``; a file there marked read-only, or protected by
        a password, is never replaced (PermissionError). A disc without
        room, a damaged disc or a failing write raise OSError. Another
        program (or thread) changing the image is waited for, up to
        ``timeout`` seconds (30, as tessly-disk waits), then TimeoutError;
        Ctrl+C ends the wait (KeyboardInterrupt). Every refusal leaves the image as it was, and its message begins
        with the image's name. The files are stamped with the local time
        where the disc keeps date stamps.

        The files go onto the image as it is once locked (another writer's
        changes kept), and the Disc is then read again: ``files`` and
        ``room`` are the disc's after the change."""
        pairs = list(files.items()) if isinstance(files, Mapping) else list(files)
        for pair in pairs:
            if not (isinstance(pair, tuple) and len(pair) == 2 and isinstance(pair[0], str)):
                raise TypeError("files must map names (str) to bytes, or be (name, bytes) pairs")
        if isinstance(user, bool) or not isinstance(user, int):
            raise TypeError(f"user must be an int, not {type(user).__name__}")
        wait_ms = _wait_ms(timeout)
        if not pairs:
            return 0
        now = time.localtime()
        return self._change(_tessly.disc_put, pairs, user, bool(replace),
                            [now.tm_year, now.tm_mon, now.tm_mday, now.tm_hour, now.tm_min], wait_ms)

    def remove(self, names: Union[DiscFile, str, Iterable[Union[DiscFile, str]]], *, force: bool = False,
               timeout: float = WAIT) -> int:
        """Removes files from the disc, as tessly-disk -r does; returns how
        many. ``names`` is one name or several: DiscFiles, or names
        "NAME.TYP" or "U:NAME.TYP" in any case (put in upper case, as CP/M
        names files).

        A file marked read-only raises PermissionError unless ``force``; a
        password does not keep a file from being removed. A name that finds
        no file (or a file whose name holds lower-case letters, which other
        tools make: another file to CP/M) raises OSError; TimeoutError as
        for write. Every refusal leaves the image as it was. Works on the
        image as it is once locked, then reads the Disc again, as write
        does."""
        wanted = [names] if isinstance(names, (str, DiscFile)) else list(names)
        given = []
        for name in wanted:
            if not isinstance(name, (str, DiscFile)):
                raise TypeError(f"a file to remove is a DiscFile or a str, not {type(name).__name__}")
            given.append(name.shown if isinstance(name, DiscFile) else name)
        wait_ms = _wait_ms(timeout)
        if not given:
            return 0
        return self._change(_tessly.disc_remove, given, bool(force), wait_ms)

    def _change(self, change: Callable[..., _Result], *args: Any) -> _Result:
        done = _changed(self.path, change, *args)
        self._load()
        return done


def _wait_ms(timeout: float) -> int:
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)):
        raise TypeError(f"timeout must be a number of seconds, not {type(timeout).__name__}")
    if not 0 <= timeout <= 86400:
        raise ValueError(f"timeout must be from 0 to 86400 seconds, not {timeout}")
    return round(timeout * 1000)


def _changed(path: PathLike, change: Callable[..., _Result], *args: Any) -> _Result:
    """Runs a change of the image `path` (an entry of the extension, given
    the path as bytes), its refusal raised as the same exception with the
    image's name before the message, as tessly-disk says it."""
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError("embedded null byte")
    try:
        return change(encoded, *args)
    except OSError as e:
        raise type(e)(f"{os.fsdecode(path)}: {e}") from None
