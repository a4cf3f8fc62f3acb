"""The package's exceptions."""

from __future__ import annotations

from typing import Sequence, Union

from .codes import Code, as_code


class DactylLinkError(Exception):
    """An export reported a failure.

    ``code`` is what the export returned (a :class:`~dactyllink.Code` when the
    header names it, else the plain number) and ``command`` the export's name.
    Matches, no-matches, fake fingers and cancels are results, never this.
    """

    def __init__(self, command: str, code: int, detail: str = "") -> None:
        self.command: str = command
        self.code: Union[Code, int] = as_code(code)
        self.detail: str = detail
        name = self.code.name if isinstance(self.code, Code) else str(int(code))
        text = f"{command} failed with {name}"
        if detail:
            text += f": {detail}"
        super().__init__(text)


class ReaderInUseError(RuntimeError):
    """A current reader is open already in this process.

    The library keeps one current reader per process; a second ``Reader()``
    would take the connection from under the first.  Close the first, share
    it (:meth:`~dactyllink.Reader.current`), open a handle, or run one process
    per reader.
    """


class LibraryNotFoundError(OSError):
    """The shared library could not be loaded from any of the places tried.

    ``tried`` lists every place with the reason it failed.
    """

    def __init__(self, tried: Sequence[str]) -> None:
        self.tried: list[str] = list(tried)
        lines = "\n  ".join(self.tried)
        super().__init__(
            "the DactylLink library could not be loaded; tried:\n  " + lines
            + "\nGive its path with DACTYLLINK_LIBRARY or the library= "
            "argument.")
