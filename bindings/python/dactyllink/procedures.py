"""The library's background procedures as iterators of progress events."""

from __future__ import annotations

import collections
import ctypes
import queue
import threading
import time
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Callable, Deque, Dict, Iterator, Optional, Union

from . import _audit
from ._threads import wait_for_thread_end
from ._library import ENROLL_CALLBACK, RESULT_CALLBACK, VERIFY_CALLBACK
from .codes import Code, as_code
from .errors import DactylLinkError
from .image import Image

if TYPE_CHECKING:  # pragma: no cover
    from ._library import Library

# Callbacks handed to the library stay referenced while the library may call
# them, whether or not the caller still holds the procedure: a run's thread
# calls its callback until the final report returns, and the library keeps the
# last verify callback it was given (a cancel reports to it).  A new run of a
# kind starts only after the previous run's final report, whose callback may
# still be returning then; so the callbacks of the last two runs of each kind
# are kept (the one before that, with its run's images, is let go).
_KEPT_PER_KIND = 2
_kept_callbacks: Dict[str, Deque[Any]] = {}
_kept_lock = threading.Lock()


def _keep(kind: str, callback: Any) -> None:
    with _kept_lock:
        _kept_callbacks.setdefault(kind, collections.deque(maxlen=_KEPT_PER_KIND)).append(callback)


# An enrollment's cancel ends the run only while the library polls the card for
# a press: sent before the run asks for the press it reaches an idle card and
# is lost (the run then waits for a finger), and sent while the press is being
# asked it makes the card drop the request (the run then fails and the reader
# is closed).  So it is held until the run has waited silently for the press
# this long after reporting EVT_WAIT_FINGER, and sent again while unconfirmed.
_CANCEL_SILENCE_SECONDS = 0.25
_CANCEL_POLL_SECONDS = 0.1

# Procedures of this process whose final report has not been read yet, and
# deletions and issuings whose result has not come yet.
_running: "set[_Procedure]" = set()
_unreported: "set[ResultProcedure]" = set()
# How long a starter is retried while the previous run's thread finishes its
# last steps after its final report (the LED settling); a hang guard only.
_FINISHING_SECONDS = 10.0


def _start(command: str, begin: Callable[[], int], procedure: "_Procedure") -> None:
    """Starts a procedure.  The library refuses a start until the previous
    run's thread has marked itself ended, which it does shortly after its
    final report; that refusal is retried while none of this process's runs
    is still going."""
    deadline = time.monotonic() + _FINISHING_SECONDS
    while True:
        started = time.monotonic()
        result = begin()
        _audit.command(command, result, started)
        if result == Code.CODE_OK:
            with _kept_lock:
                _running.add(procedure)
            return
        with _kept_lock:
            busy = bool(_running)
        if busy or time.monotonic() > deadline:
            raise DactylLinkError(command, result, "a procedure runs already or no thread could be started")
        time.sleep(0.02)


class _Expired(Exception):
    """A deadline passed while reading a run's reports."""


@dataclass(frozen=True)
class ProcedureEvent:
    """One report of a background procedure.

    ``code`` is the event or result code; ``image`` the 8-bit display image
    when the report carries one; ``finger`` the matched slot of a verify
    procedure's match; ``final`` is True for the report that ends the run.
    """

    code: Union[Code, int]
    image: Optional[Image] = None
    finger: Optional[int] = None
    final: bool = False


class _Procedure(Iterator[ProcedureEvent]):
    """Common part: a queue filled by the library's thread, read by the caller."""

    _command = ""

    def __init__(self, library: "Library", width: int, height: int) -> None:
        self._library = library
        self._width = width
        self._height = height
        self._events: "queue.Queue[ProcedureEvent]" = queue.Queue()
        self._final: Optional[ProcedureEvent] = None
        self._delivered_final = False
        self._completed = False
        self._seen_canceling = False
        self._cancel_wanted = False
        # The library thread that reports, once it has reported.
        self._thread_id: Optional[int] = None

    def _image(self, pointer: Any) -> Optional[Image]:
        if not pointer:
            return None
        size = self._width * self._height
        data = ctypes.string_at(ctypes.cast(pointer, ctypes.c_void_p), size)
        return Image(data, self._width, self._height, 8, self._library)

    def __iter__(self) -> "_Procedure":
        return self

    def __next__(self) -> ProcedureEvent:
        return self._next(None)

    def next(self, timeout: Optional[float] = None) -> ProcedureEvent:
        """The next report, as ``next(procedure)``; after ``timeout`` seconds
        without one the run is cancelled (its end is read) and TimeoutError
        raised.  StopIteration once the final report has been read."""
        return self._timed(timeout, lambda deadline: self._next(deadline))

    def _timed(self, timeout: Optional[float], read: Callable[[Optional[float]], ProcedureEvent]) -> ProcedureEvent:
        if timeout is not None and timeout < 0:
            raise ValueError("a timeout is a number of seconds, not negative")
        deadline = None if timeout is None else time.monotonic() + timeout
        try:
            return read(deadline)
        except _Expired:
            self.close()
            raise TimeoutError(f"{self._command} had not ended within {timeout} s; it was cancelled") from None

    def _next(self, deadline: Optional[float]) -> ProcedureEvent:
        if self._delivered_final:
            raise StopIteration
        while True:
            event = self._take(deadline)
            # Each cancel is reported once, however often it was sent.
            if event.code == Code.CODE_CANCELING and not event.final:
                if self._seen_canceling:
                    continue
                self._seen_canceling = True
            break
        _audit.event(self._command, int(event.code), event.final)
        if event.final:
            if self._closes_reader(event):
                if self._thread_id is not None:
                    wait_for_thread_end(self._thread_id)
                self._reader_closed()
            self._delivered_final = True
            self._final = event
            with _kept_lock:
                _running.discard(self)
            self._complete()
            self._after_final(event)
        return event

    def _after_final(self, final: ProcedureEvent) -> None:
        """What the package does once the run has ended, before the caller sees the end."""

    def _take(self, deadline: Optional[float] = None) -> ProcedureEvent:
        """The next report; a cancel not yet confirmed by the run is sent
        whenever it can end the run, until the run reports it.  Raises
        _Expired once ``deadline`` (a monotonic time) has passed."""
        while True:
            resending = self._cancel_wanted and not self._seen_canceling
            wait: Optional[float] = _CANCEL_POLL_SECONDS if resending else None
            if deadline is not None:
                left = deadline - time.monotonic()
                if left <= 0:
                    try:
                        return self._events.get_nowait()
                    except queue.Empty:
                        raise _Expired from None
                wait = left if wait is None else min(wait, left)
            try:
                return self._events.get(timeout=wait)
            except queue.Empty:
                if resending and self._cancel_can_land():
                    self._library.StopEnrollmentProcedure()

    def _closes_reader(self, final: ProcedureEvent) -> bool:
        """True when the run closes the reader after this final report."""
        return False

    def _reader_closed(self) -> None:
        """Tells the reader object that the library closed it."""

    def _cancel_can_land(self) -> bool:
        """True when a cancel sent now ends the run (the library holds a
        verify run's cancel until it can)."""
        return True

    @property
    def ended(self) -> bool:
        """True once the final report has been read."""
        return self._delivered_final

    @property
    def outcome(self) -> Optional[ProcedureEvent]:
        """The final report once it has been read, else None."""
        return self._final

    def cancel(self) -> bool:
        """Asks the library to cancel (``StopEnrollmentProcedure``, which is
        ``DoCancel``).  The run then ends with its cancelled report; keep
        iterating to read it (:meth:`close` and :meth:`wait` do).  A cancel
        at any moment of the run ends it: an enrollment's cancel is held
        until the run waits for the press, and sent while the run is read.
        True when the reader confirmed the cancel, or when it is held."""
        self._cancel_wanted = True
        if not self._cancel_can_land():
            return True
        return bool(self._library.StopEnrollmentProcedure() == Code.CODE_OK)

    def wait(self, timeout: Optional[float] = None) -> ProcedureEvent:
        """Reads every remaining report and returns the final one.  After
        ``timeout`` seconds the run is cancelled (its end is read) and
        TimeoutError raised."""
        def read(deadline: Optional[float]) -> ProcedureEvent:
            while not self._delivered_final:
                self._next(deadline)
            assert self._final is not None
            return self._final
        return self._timed(timeout, read)

    def close(self) -> None:
        """Cancels a run that has not ended, waits for its final report and
        releases the library's display image."""
        if not self._delivered_final:
            self.cancel()
            self.wait()

    def _complete(self) -> None:
        if not self._completed:
            self._completed = True
            self._library.CompleteEnrollmentProcedure()

    def __enter__(self) -> "_Procedure":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()


class EnrollProcedure(_Procedure):
    """The background enrollment of one slot (``BeginEnrollmentProcedure``).

    Iterate for its reports: ``EVT_WAIT_FINGER`` (press the finger),
    ``EVT_FINGER_CAPTURED``, ``CODE_OK`` with the image of an accepted press,
    ``CODE_FAKE_FINGER`` (once without, once with the image; the press is
    asked again), and one final report: ``EVT_ENROLL_DONE`` with the image of
    the last press (the reader stays open), ``EVT_CANCELLED`` after a cancel
    (reader open; the presses accepted before it are deleted from the slot
    unless ``keep_on_cancel``), or the failed step's result (the library closed the
    reader, before the report is handed over; open a new :class:`~dactyllink.Reader`).

    :meth:`cancel` (and :meth:`close`, and leaving a ``with`` block) ends
    the run at any moment: the cancel is held until the run waits for the
    next press and sent while the run is read, because the card only takes
    it then.  It costs up to a quarter second after the run asks for the press.
    """

    _command = "BeginEnrollmentProcedure"

    def __init__(self, library: "Library", finger: int, steps: int, width: int, height: int, *,
                 on_reader_closed: Optional[Callable[[], None]] = None, keep_on_cancel: bool = False) -> None:
        super().__init__(library, width, height)
        self._on_reader_closed = on_reader_closed
        self.keep_on_cancel = keep_on_cancel
        self.finger = finger
        self.steps = steps
        # Where the run stands, to tell a step's failure report from the final
        # one: the library reports CODE_ERROR for a failed press and then,
        # after a pause, the final report; a failed start of a press, or an
        # image that cannot be read, goes to the final report at once.
        self._state = "between"
        self._reported_at = time.monotonic()
        self._callback = ENROLL_CALLBACK(self._report)
        self._delivered_final = True  # until it has started
        self._completed = True
        _start(self._command, lambda: int(library.BeginEnrollmentProcedure(finger, steps, self._callback)), self)
        _keep(self._command, self._callback)
        self._delivered_final = False
        self._completed = False

    def _cancel_can_land(self) -> bool:
        return self._state == "waiting" and time.monotonic() - self._reported_at >= _CANCEL_SILENCE_SECONDS

    def _closes_reader(self, final: ProcedureEvent) -> bool:
        return final.code not in (Code.EVT_ENROLL_DONE, Code.EVT_CANCELLED)

    def _after_final(self, final: ProcedureEvent) -> None:
        # A cancelled enrollment leaves no half-enrolled slot behind (the
        # presses accepted before the cancel are templates on the card).
        if final.code == Code.EVT_CANCELLED and not self.keep_on_cancel:
            result = self._library.DoDeleteFingerRequest(self.finger)
            if result != Code.CODE_OK:
                raise DactylLinkError("DoDeleteFingerRequest", result,
                                      f"the cancelled enrollment of slot {self.finger} left templates behind")

    def _reader_closed(self) -> None:
        if self._on_reader_closed is not None:
            self._on_reader_closed()

    def _report(self, code_pointer: Any, image_pointer: Any) -> None:
        self._thread_id = threading.get_native_id()
        self._reported_at = time.monotonic()
        code = as_code(code_pointer[0])
        image = self._image(image_pointer)
        final = self._is_final(code, image is not None)
        self._events.put(ProcedureEvent(code, image, None, final))

    def _is_final(self, code: Union[Code, int], has_image: bool) -> bool:
        state = self._state
        if state == "failed":
            return True
        if code == Code.EVT_ENROLL_DONE or code == Code.EVT_CANCELLED:
            return True
        if state == "between":
            if code == Code.EVT_WAIT_FINGER:
                self._state = "waiting"
                return False
            return True  # the start of a press failed: the final report
        if state == "waiting":
            following = {int(Code.EVT_FINGER_CAPTURED): "captured", int(Code.CODE_FAKE_FINGER): "fake",
                         int(Code.CODE_CANCELING): "cancelling"}
            self._state = following.get(int(code), "failed")
            return False
        if state in ("captured", "fake"):
            if has_image:
                self._state = "between"
                return False
            return True  # the press image could not be read
        return False


class VerifyProcedure(_Procedure):
    """One identification on a library thread (``BeginVerifyProcedure``).

    Reports ``EVT_WAIT_FINGER`` (again after an inconclusive attempt), and
    ``CODE_CANCELING`` when cancelled, then one final report: ``CODE_MATCH``
    with the matched ``finger`` and the display image, ``CODE_NOT_MATCH``
    with the image, ``EVT_CANCELLED``, ``CODE_ERROR`` or ``CODE_BUSY``.
    The reader stays open.
    """

    _command = "BeginVerifyProcedure"
    _FINAL = (Code.CODE_MATCH, Code.CODE_NOT_MATCH, Code.CODE_ERROR, Code.EVT_CANCELLED, Code.CODE_BUSY)

    def __init__(self, library: "Library", width: int, height: int) -> None:
        super().__init__(library, width, height)
        self._callback = VERIFY_CALLBACK(self._report)
        self._delivered_final = True  # until it has started
        self._completed = True
        _start(self._command, lambda: int(library.BeginVerifyProcedure(self._callback)), self)
        _keep(self._command, self._callback)
        self._delivered_final = False
        self._completed = False

    def _report(self, code_pointer: Any, finger_pointer: Any, image_pointer: Any) -> None:
        code = as_code(code_pointer[0])
        finger = int(finger_pointer[0]) if finger_pointer and code == Code.CODE_MATCH else None
        image = self._image(image_pointer)
        self._events.put(ProcedureEvent(code, image, finger, code in self._FINAL))


class ResultProcedure:
    """A deletion or card issuing on a library thread; :meth:`wait` gives its result."""

    def __init__(self, command: str, start: Callable[[Any], int], *,
                 on_reader_closed: Optional[Callable[[], None]] = None) -> None:
        self.command = command
        # Set for a run that closes the reader after its result.
        self._on_reader_closed = on_reader_closed
        self._thread_id = 0
        self._done = threading.Event()
        self._result: Union[Code, int] = Code.CODE_ERROR
        self._callback = RESULT_CALLBACK(self._report)
        # The previous run of its kind marks itself ended just after its
        # result; that refusal is retried while none of this process's runs of
        # the kind waits for its result (as for the other procedures).
        kind = "deletion" if "Delete" in command else "issuing"
        self._kind: str = kind
        deadline = time.monotonic() + _FINISHING_SECONDS
        while True:
            started = start(self._callback)
            # The starters answer CODE_ERROR when their thread has started.
            if started == Code.CODE_ERROR:
                break
            with _kept_lock:
                busy = any(other._kind == kind for other in _unreported)
            if started != Code.CODE_PROCEDURE_RUNNING or busy or time.monotonic() > deadline:
                raise DactylLinkError(command, started, "one of its kind runs already or no thread could be started")
            time.sleep(0.02)
        with _kept_lock:
            _unreported.add(self)
        _keep(command, self._callback)

    def _report(self, result_pointer: Any) -> None:
        self._thread_id = threading.get_native_id()
        self._result = as_code(result_pointer[0])
        _audit.event(self.command, int(self._result), True)
        with _kept_lock:
            _unreported.discard(self)
        self._done.set()

    def wait(self, timeout: Optional[float] = None) -> Union[Code, int]:
        """Waits for the result (``CODE_OK`` done); raises TimeoutError after ``timeout`` seconds."""
        if not self._done.wait(timeout):
            raise TimeoutError(f"{self.command} has not reported yet")
        if self._on_reader_closed is not None:
            wait_for_thread_end(self._thread_id)
            self._on_reader_closed()
        return self._result
