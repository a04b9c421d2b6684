"""tessly: MDA and MDP pictures, the files of the Microdesign program for
the Amstrad PCW, in Pillow; and PCW disc images.

Importing tessly teaches Pillow the two formats::

    import tessly
    from PIL import Image

    Image.open("SCREEN.MDA").save("screen.png")
    Image.open("photo.jpg").save("PHOTO.MDA", dither="atkinson", fit=(720, 512), squash=True)

decode and encode give the conversion and the encoding over bytes, and
Disc reads disc images and changes them. Every conversion runs the C++ of the tessly
programs, one at a time, without the interpreter's lock.
"""
from . import _tessly
from ._codec import decode, encode, portable_map
from ._disc import Disc, DiscFile, DiscRoom
from ._pillow import MdaImageFile, MdpImageFile, register

__all__ = ["Disc", "DiscFile", "DiscRoom", "MdaImageFile", "MdpImageFile", "decode", "encode", "portable_map"]

#: The project's version.
__version__: str = _tessly.package_version

register()
