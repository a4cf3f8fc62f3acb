"""Images: the display conversion, PNG files and numpy arrays."""

from __future__ import annotations

import struct
import zlib
from pathlib import Path

import pytest

from dactyllink import DactylLinkError, Image, Reader
from dactyllink.testing import VirtualReader


def read_png(path: Path) -> tuple[int, int, int, bytes]:
    """(width, height, bit depth, rows without filter bytes) of a grey PNG this package wrote."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks = 8, {}
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        assert struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0] == zlib.crc32(kind + body)
        chunks[kind] = chunks.get(kind, b"") + body
        at += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    assert colour == 0
    raw = zlib.decompress(chunks[b"IDAT"])
    row = width * depth // 8
    assert all(raw[r * (row + 1)] == 0 for r in range(height))
    return width, height, depth, b"".join(raw[r * (row + 1) + 1:(r + 1) * (row + 1)] for r in range(height))


@pytest.mark.parametrize("image, stored", [
    (Image(bytes(range(12)), 4, 3, 8), bytes(range(12))),
    (Image(bytes([0x34, 0x12, 0xFF, 0x0F]), 2, 1, 16), bytes([0x12, 0x34, 0x0F, 0xFF])),  # big-endian in PNG
], ids=["8-bit", "16-bit"])
def test_png_holds_the_pixels(tmp_path: Path, image: Image, stored: bytes) -> None:
    target = tmp_path / "press.png"
    image.save_png(target)
    assert read_png(target) == (image.width, image.height, image.depth, stored)
    assert [p.name for p in tmp_path.iterdir()] == ["press.png"]


def test_display_conversion_of_a_press(sim: VirtualReader, reader: Reader, tmp_path: Path) -> None:
    sim.press(7)
    reader.identify()
    press = reader.identify_image()
    shown = press.to_display()
    assert (shown.width, shown.height, shown.depth, len(shown.data)) == (160, 160, 8, 160 * 160)
    assert len(set(shown.data)) > 16  # ridges and background, not a blank
    shown.save_png(tmp_path / "shown.png")
    assert read_png(tmp_path / "shown.png")[3] == shown.data


def test_display_conversion_needs_a_16_bit_geometry() -> None:
    from dactyllink.testing import virtual_reader

    with virtual_reader(options=["--depth", "8"]), Reader():
        with pytest.raises(DactylLinkError) as failure:
            Image(b"\0" * 8, 2, 2, 16).to_display()
    assert failure.value.command == "Trans16To8Img"


def test_numpy_array_has_the_images_shape_and_values() -> None:
    numpy = pytest.importorskip("numpy")
    array = Image(bytes([1, 0, 0, 1, 255, 255]), 3, 1, 16).to_numpy()
    assert array.dtype == numpy.uint16 and array.shape == (1, 3)
    assert array.tolist() == [[1, 256, 65535]]


@pytest.mark.parametrize("data, width, height, depth", [
    (b"\0" * 5, 2, 2, 8), (b"\0" * 4, 2, 2, 16), (b"\0" * 4, 2, 2, 12), (b"", 0, 0, 8),
])
def test_an_image_is_one_image_of_its_size(data: bytes, width: int, height: int, depth: int) -> None:
    with pytest.raises(ValueError):
        Image(data, width, height, depth)
