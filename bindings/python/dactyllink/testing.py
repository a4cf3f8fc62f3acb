"""A virtual reader for tests: ``dactyl-sim serve`` for the length of a ``with`` block.

    >>> from dactyllink.testing import virtual_reader
    >>> with virtual_reader() as sim, dactyllink.Reader() as reader:
    ...     sim.press(7)
    ...     reader.identify()

The reader gets a temporary folder and state file of its own, and
``DACTYLLINK_VIRTUAL_READERS`` points at that folder while the block runs
(the library looks there for virtual readers).  ``dactyl-sim`` is found from
the ``sim=`` argument, the ``DACTYLLINK_SIM`` environment variable, or PATH.
"""

from __future__ import annotations

import contextlib
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
from pathlib import Path
from types import FrameType
from typing import Iterator, List, Optional, Sequence, Union

#: Environment variable naming the dactyl-sim program.
SIM_VARIABLE = "DACTYLLINK_SIM"
#: Environment variable of the folder where the library finds virtual readers.
READERS_VARIABLE = "DACTYLLINK_VIRTUAL_READERS"

# Only a hang guard: the simulator answers in milliseconds.
_GUARD_SECONDS = 60.0
# dactyl-sim's own reader name, without its number.
_DEFAULT_NAME = "usbstor#cdrom&ven_kest&prod_finger_module&rev_1.00#vr"


# The folders of the virtual_reader() blocks now running, innermost last.
_enclosing: List[Path] = []


def _free_name(folder: Path) -> str:
    """A reader name not yet taken in ``folder``."""
    number = 0
    while (folder / f"{_DEFAULT_NAME}{number}").exists():
        number += 1
    return f"{_DEFAULT_NAME}{number}"


class VirtualReaderError(RuntimeError):
    """dactyl-sim could not be started, or refused a control command."""


def find_sim(sim: Union[str, "os.PathLike[str]", None] = None) -> str:
    """The dactyl-sim program: ``sim``, else ``$DACTYLLINK_SIM``, else PATH."""
    tried: List[str] = []
    for how, candidate in ((f"sim={sim!r}", sim), (SIM_VARIABLE, os.environ.get(SIM_VARIABLE)),
                           ("PATH", shutil.which("dactyl-sim"))):
        if not candidate:
            tried.append(f"{how}: not given" if how != "PATH" else "PATH: no dactyl-sim")
            continue
        path = os.fspath(candidate)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
        tried.append(f"{how}: {path} is not an executable file")
    raise VirtualReaderError("dactyl-sim not found; tried " + "; ".join(tried))


class VirtualReader:
    """A running ``dactyl-sim serve``: its folder, state file, entry, and the
    control commands (one line each, answered "ok ..." or refused)."""

    def __init__(self, process: "subprocess.Popen[str]", folder: Path, state_file: Path, entry: str,
                 control: str) -> None:
        self.process = process
        self.folder = folder
        self.state_file = state_file
        #: The reader's interface path, as list_readers() shows it.
        self.path = entry
        self.control = control
        #: dactyl-sim's standard error: the requests it refused, and why.
        self.log = folder / "dactyl-sim.log"

    def command(self, line: str) -> str:
        """Sends one control line; returns the reader's answer after "ok"."""
        if "\n" in line or "\r" in line:
            raise ValueError("a control command is one line")
        control = Path(self.control)
        if control.is_file():  # tcp:127.0.0.1:PORT
            port = int(control.read_text().split(":")[-1])
            connection = socket.create_connection(("127.0.0.1", port), timeout=_GUARD_SECONDS)
        else:
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            connection.settimeout(_GUARD_SECONDS)
            connection.connect(self.control)
        with connection:
            connection.sendall(line.encode() + b"\n")
            reply = b""
            while not reply.endswith(b"\n"):
                chunk = connection.recv(4096)
                if not chunk:
                    break
                reply += chunk
        text = reply.decode(errors="replace").strip()
        if text == "ok" or text.startswith("ok "):
            return text[3:]
        raise VirtualReaderError(f"dactyl-sim refused {line!r}: {text or 'no answer'}")

    def press(self, finger: int, impression: Optional[int] = None) -> None:
        """Finger ``finger`` (a synthetic print) touches the sensor."""
        self.command(f"press {finger}" + (f" {impression}" if impression is not None else ""))

    def press_fake(self) -> None:
        """An imitation finger touches the sensor."""
        self.command("press-fake")

    def lift(self) -> None:
        """The finger leaves the sensor."""
        self.command("lift")

    def auto(self, finger: Optional[int]) -> None:
        """Presses ``finger`` whenever a capture waits for one; None stops it."""
        self.command("auto off" if finger is None else f"auto {finger}")

    def unplug(self) -> None:
        """The reader disappears, as when its cable is pulled."""
        self.command("unplug")

    def plug(self) -> None:
        """The reader comes back."""
        self.command("plug")

    def fault(self, what: str, *, stage: Optional[int] = None, count: Optional[int] = None) -> None:
        """Injects a fault, as ``dactyl-sim fault ...`` does: ``"status 0x34 2"``,
        ``"busy 0x11 500"``, ``"clear"``.  ``stage`` (only requests with that
        stage byte) and ``count`` (requests affected, 0 until cleared; not for
        busy and unplug) may be given as arguments or as ``--stage``/``--count``
        in ``what``."""
        words = what.split()
        rest: List[str] = []
        while words:
            word = words.pop(0)
            if word in ("--stage", "--count"):
                if not words:
                    raise ValueError(f"{word} needs a value")
                value = int(words.pop(0), 0)
                stage, count = (value, count) if word == "--stage" else (stage, value)
            else:
                rest.append(word)
        if stage is not None or count is not None:
            if len(rest) < 2:
                raise ValueError(f"fault {what!r}: stage and count need a fault kind and command code")
            if count is not None and rest[0] in ("busy", "unplug", "clear"):
                raise ValueError(f"fault {rest[0]} takes no count")
            if stage is not None:
                rest[1] = f"{rest[1]}:{stage}"
            if count is not None:
                rest.append(str(count))
        self.command("fault " + " ".join(rest))

    def status(self) -> str:
        """One line describing the card (slots, finger, operation, modes...)."""
        return self.command("status")

    def wait_for_status(self, text: str) -> str:
        """Waits until the status line contains ``text`` (for a command that
        must be waiting on the card before the test acts); returns the line."""
        deadline = time.monotonic() + _GUARD_SECONDS
        while True:
            line = self.status()
            if text in line:
                return line
            if time.monotonic() > deadline:
                raise VirtualReaderError(f"the status never showed {text!r}; last: {line}")
            time.sleep(0.01)

    def stop(self) -> None:
        """Stops the reader and waits for dactyl-sim to end."""
        if self.process.poll() is not None:
            return
        with contextlib.suppress(OSError, VirtualReaderError):
            self.command("stop")
        try:
            self.process.wait(timeout=_GUARD_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.terminate()
            self.process.wait(timeout=_GUARD_SECONDS)


def _exit_on_sigterm(number: int, frame: Optional[FrameType]) -> None:
    raise SystemExit(128 + number)


@contextlib.contextmanager
def _cleaned_up_on_sigterm() -> Iterator[None]:
    """SIGTERM ends the process through its ``finally`` blocks while the
    block runs, so that dactyl-sim and its folder are not left behind.  Only
    where Python's default (ending at once) is in place, on the main thread."""
    if threading.current_thread() is not threading.main_thread() or \
            signal.getsignal(signal.SIGTERM) is not signal.SIG_DFL:
        yield
        return
    signal.signal(signal.SIGTERM, _exit_on_sigterm)
    try:
        yield
    finally:
        signal.signal(signal.SIGTERM, signal.SIG_DFL)


@contextlib.contextmanager
def virtual_reader(*, sim: Union[str, "os.PathLike[str]", None] = None,
                   state_file: Union[str, "os.PathLike[str]", None] = None, fast: bool = True,
                   auto: Optional[int] = None, options: Sequence[str] = (),
                   folder: Union[str, "os.PathLike[str]", None] = None) -> Iterator[VirtualReader]:
    """Serves a virtual reader for the length of the ``with`` block.

    ``state_file`` keeps the card (default: a file in the reader's own
    temporary folder, gone afterwards).  ``fast`` makes captures, matching
    and the polled maintenance commands answer at once instead of after the
    simulator's realistic delays.  ``auto`` presses that finger whenever a
    capture waits.  ``options`` go to ``dactyl-sim serve`` as they are
    (``["--depth", "8"]``).  ``DACTYLLINK_VIRTUAL_READERS`` names the
    reader's folder during the block and is restored afterwards.

    The reader lives in ``folder`` (or ``--dir`` among ``options``) when
    given, else in the folder of an enclosing ``virtual_reader()`` block, so
    that readers started inside each other are listed together; else in a
    temporary folder of its own.  A reader sharing a folder gets a name of
    its own (``...#vr1``, ``--name`` in ``options`` to choose).

    A SIGTERM during the block ends the process through the block's end
    (exit status 143), so dactyl-sim and the temporary folder go with it.
    """
    with _cleaned_up_on_sigterm():
        yield from _serve(sim, state_file, fast, auto, list(options), folder)


def _serve(sim: Union[str, "os.PathLike[str]", None], state_file: Union[str, "os.PathLike[str]", None],
           fast: bool, auto: Optional[int], options: List[str],
           folder: Union[str, "os.PathLike[str]", None]) -> Iterator[VirtualReader]:
    program = find_sim(sim)
    if folder is None and "--dir" in options:
        at = options.index("--dir")
        folder = options[at + 1]
        del options[at:at + 2]
    if folder is None and _enclosing:
        folder = _enclosing[-1]
    # A short folder name: Unix socket paths are limited to about 100 bytes.
    with tempfile.TemporaryDirectory(prefix="dlsim") as temporary:
        own = Path(temporary)
        shared = Path(folder) if folder is not None else None
        place = shared if shared is not None else own
        name = [] if shared is None or "--name" in options else ["--name", _free_name(shared)]
        state = Path(state_file) if state_file is not None else own / "card.state"
        command = [program, "serve", "--dir", str(place), "--state", str(state)] + name
        if fast:
            command += ["--capture-ms", "0", "--match-ms", "0", "--self-test-ms", "0",
                        "--maintenance-busy-ms", "0"]
        if auto is not None:
            command += ["--auto", str(auto)]
        command += options
        # Its complaints go to a file, so that a chatty run never fills a pipe.
        log_path = own / "dactyl-sim.log"
        with open(log_path, "w") as log:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log,
                                       text=True)
        assert process.stdout is not None
        first = process.stdout.readline()
        marker = "dactyl-sim: serving "
        if not first.startswith(marker) or " (control: " not in first:
            process.kill()
            process.communicate(timeout=_GUARD_SECONDS)
            errors = log_path.read_text(errors="replace").strip()
            raise VirtualReaderError(f"dactyl-sim did not start (exit {process.returncode}): "
                                     f"{errors or first.strip()}")
        entry, _, control = first[len(marker):].rstrip().rstrip(")").partition(" (control: ")
        reader = VirtualReader(process, place, state, entry, control)
        reader.log = log_path
        before = os.environ.get(READERS_VARIABLE)
        os.environ[READERS_VARIABLE] = str(place)
        _enclosing.append(place)
        try:
            yield reader
        finally:
            _enclosing.remove(place)
            if before is None:
                os.environ.pop(READERS_VARIABLE, None)
            else:
                os.environ[READERS_VARIABLE] = before
            reader.stop()
            process.communicate(timeout=_GUARD_SECONDS)
