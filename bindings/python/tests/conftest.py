"""Fixtures: a virtual reader per test, and the current reader opened on it.

The library and dactyl-sim come from DACTYLLINK_LIBRARY and DACTYLLINK_SIM
(ctest sets both to the build's own); without them the tests look beside the
package, on the system's search path and on PATH.
"""

from __future__ import annotations

from pathlib import Path
from typing import Iterator

import pytest

import dactyllink
from dactyllink.testing import VirtualReader, virtual_reader

HEADER = Path(__file__).resolve().parents[3] / "include" / "dactyllink" / "dactyllink.h"


@pytest.fixture
def sim() -> Iterator[VirtualReader]:
    with virtual_reader() as running:
        yield running


@pytest.fixture
def reader(sim: VirtualReader) -> Iterator[dactyllink.Reader]:
    with dactyllink.Reader() as opened:
        yield opened


@pytest.fixture
def header_text() -> str:
    return HEADER.read_text()
