"""Images as the reader sends them: bytes plus width, height and depth."""

from __future__ import annotations

import ctypes
import os
import struct
import tempfile
import zlib
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any, Optional, Union

from .errors import DactylLinkError

if TYPE_CHECKING:  # pragma: no cover
    from ._library import Library


@dataclass(frozen=True)
class Geometry:
    """The image geometry: pixels per row, rows, and bytes per pixel (1 or 2)."""

    width: int
    height: int
    bytes_per_pixel: int = 1

    @property
    def image_bytes(self) -> int:
        """Bytes in one image of this geometry."""
        return self.width * self.height * self.bytes_per_pixel


@dataclass(frozen=True)
class Image:
    """One image: row-major, top row first; 16-bit pixels little-endian.

    ``depth`` is the bits per pixel, 8 or 16.  ``len(data)`` is always
    ``width * height * depth // 8``.
    """

    data: bytes
    width: int
    height: int
    depth: int = 8
    _library: Optional["Library"] = field(default=None, repr=False, compare=False)

    def __post_init__(self) -> None:
        if self.depth not in (8, 16):
            raise ValueError(f"depth must be 8 or 16 bits, not {self.depth}")
        if self.width <= 0 or self.height <= 0:
            raise ValueError(f"an image needs a positive size, not {self.width} x {self.height}")
        if len(self.data) != self.width * self.height * self.depth // 8:
            raise ValueError(f"{len(self.data)} bytes are not one {self.width} x {self.height} "
                             f"image of {self.depth} bits")

    def __repr__(self) -> str:
        # The pixels are left out: one image is tens of kilobytes.
        return f"Image({self.width} x {self.height}, {self.depth} bits, {len(self.data)} bytes)"

    @property
    def bytes_per_pixel(self) -> int:
        """1 or 2."""
        return self.depth // 8

    def pixel(self, x: int, y: int) -> int:
        """The value of the pixel in column ``x`` of row ``y``."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"({x}, {y}) is outside the {self.width} x {self.height} image")
        at = (y * self.width + x) * self.bytes_per_pixel
        if self.depth == 8:
            return self.data[at]
        return int(self.data[at] | self.data[at + 1] << 8)

    def to_display(self) -> "Image":
        """An 8-bit image for display.

        A 16-bit image goes through the library's own conversion
        (``Trans16To8Img``, white background); it needs the library's current
        geometry to be 16-bit, as after a size query of a 16-bit reader.  An
        8-bit image is returned as it is.
        """
        if self.depth == 8:
            return self
        from ._library import default_library

        library = self._library or default_library()
        pixels = self.width * self.height
        source = (ctypes.c_ubyte * len(self.data)).from_buffer_copy(self.data)
        target = (ctypes.c_ubyte * pixels)()
        result = library.Trans16To8Img(source, target, self.width, self.height)
        if result != 0:
            raise DactylLinkError("Trans16To8Img", result,
                                  "the library's current geometry is not 16-bit")
        return Image(bytes(target), self.width, self.height, 8, library)

    def png_bytes(self) -> bytes:
        """The image as a grey PNG file (8 or 16 bits, as the image is)."""
        if self.depth == 8:
            rows = self.data
            row_bytes = self.width
        else:
            # PNG stores 16-bit samples big-endian.
            swapped = bytearray(self.data)
            swapped[0::2], swapped[1::2] = self.data[1::2], self.data[0::2]
            rows = bytes(swapped)
            row_bytes = self.width * 2
        raw = b"".join(b"\x00" + rows[r * row_bytes:(r + 1) * row_bytes] for r in range(self.height))

        def chunk(kind: bytes, body: bytes) -> bytes:
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        header = struct.pack(">IIBBBBB", self.width, self.height, self.depth, 0, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

    def save_png(self, path: Union[str, "os.PathLike[str]"]) -> None:
        """Writes the image to ``path`` as a grey PNG, replacing the file in one
        step so that a failure never leaves half an image."""
        target = os.fspath(path)
        folder = os.path.dirname(os.path.abspath(target))
        handle, temporary = tempfile.mkstemp(prefix=".dactyllink-", suffix=".png", dir=folder)
        try:
            # The mode a new file gets (the temporary file is private at first).
            mask = os.umask(0)
            os.umask(mask)
            os.chmod(temporary, 0o666 & ~mask)
            with os.fdopen(handle, "wb") as out:
                out.write(self.png_bytes())
            os.replace(temporary, target)
        except BaseException:
            os.unlink(temporary)
            raise

    def to_numpy(self) -> Any:
        """A ``height x width`` numpy array (``uint8`` or ``uint16``), a copy.

        Needs numpy; raises ImportError without it.
        """
        import numpy

        dtype = numpy.dtype("u1" if self.depth == 8 else "<u2")
        return numpy.frombuffer(self.data, dtype=dtype).reshape(self.height, self.width).copy()
