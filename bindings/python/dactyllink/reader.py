"""Readers: listing them, and a :class:`Reader` for each family of exports."""

from __future__ import annotations

import ctypes
import os
import sys
import threading
import time
from dataclasses import dataclass
from typing import Any, Callable, List, Optional, Sequence, Tuple, Union

from . import _audit
from ._library import DEVICE_PATH_CHARS, Library, default_library, load_library
from .codes import Code, as_code
from .errors import DactylLinkError, ReaderInUseError
from .image import Geometry, Image
from .procedures import EnrollProcedure, ResultProcedure, VerifyProcedure

#: The vendor and product words of the reader's interface path.
VENDOR = "kest"
PRODUCT = "finger_module"
#: The finger number that stands for all five slots.
ALL_FINGERS = 255
#: The card's finger slots.
FINGERS = range(1, 6)
#: Bytes of the firmware version text.
FIRMWARE_TEXT_BYTES = 128
#: Bytes of the product information block.
PRODUCT_INFO_BYTES = 62

_OK = Code.CODE_OK
_u8 = ctypes.c_ubyte
_u16 = ctypes.c_uint16
_int = ctypes.c_int

LibraryArg = Union[Library, str, "os.PathLike[str]", None]


def _library(library: LibraryArg) -> Library:
    if isinstance(library, Library):
        return library
    if library is None:
        return default_library()
    return load_library(library)


# The caller's image geometry is one per loaded library (its size queries set
# it for the whole process), so the package keeps it per library too.
_geometry_lock = threading.Lock()


def _known_geometry(library: Library) -> Optional[Geometry]:
    return getattr(library, "_caller_geometry", None)


def _set_geometry(library: Library, geometry: Geometry) -> None:
    with _geometry_lock:
        library._caller_geometry = geometry  # type: ignore[attr-defined]


# The Reader object that holds the library's one current reader, per library.
_current_lock = threading.Lock()


def _current_holder(library: Library) -> Optional["Reader"]:
    holder: Optional[Reader] = getattr(library, "_current_reader", None)
    return holder


def _set_current_holder(library: Library, reader: Optional["Reader"]) -> None:
    library._current_reader = reader  # type: ignore[attr-defined]


@dataclass(frozen=True)
class ReaderInfo:
    """A reader found by :func:`list_readers`: its interface path, and the
    vendor, product and revision words read from it."""

    path: str
    vendor: str = ""
    product: str = ""
    revision: str = ""

    @classmethod
    def from_path(cls, path: str) -> "ReaderInfo":
        words: dict[str, str] = {}
        for part in path.replace("#", "&").split("&"):
            key, _, value = part.partition("_")
            if key in ("ven", "prod", "rev") and value:
                words.setdefault(key, value)
        return cls(path, words.get("ven", ""), words.get("prod", ""), words.get("rev", ""))

    def __str__(self) -> str:
        return self.path


def list_readers(vendor: str = VENDOR, product: str = PRODUCT, *, max_readers: int = 16,
                 library: LibraryArg = None) -> List[ReaderInfo]:
    """The readers present whose interface path contains ``ven_<vendor>`` and
    ``prod_<product>`` (real devices first, then virtual readers).

    Raises :class:`DactylLinkError` when the device set cannot be enumerated.
    """
    lib = _library(library)
    if max_readers < 1:
        raise ValueError("max_readers must be at least 1")
    paths = ((ctypes.c_wchar * DEVICE_PATH_CHARS) * max_readers)()
    count = _int(0)
    result = lib.ExtractDevicePath(vendor, product, paths, max_readers, ctypes.byref(count))
    if result == 0:
        raise DactylLinkError("ExtractDevicePath", 0, "the device set could not be enumerated")
    if result != _OK:
        return []
    found = min(max(count.value, 0), max_readers)
    return [ReaderInfo.from_path(paths[i].value) for i in range(found)]


@dataclass(frozen=True)
class Identification:
    """What an identification found: ``code`` is ``CODE_MATCH`` with the
    matched ``finger``, ``CODE_NOT_MATCH`` or ``CODE_CANCELING``."""

    code: Union[Code, int]
    finger: Optional[int] = None

    @property
    def matched(self) -> bool:
        return self.code == Code.CODE_MATCH


@dataclass(frozen=True)
class EnrollStep:
    """One enrollment press: ``code`` ``CODE_OK`` (accepted, with its
    ``image``), ``CODE_FAKE_FINGER`` (press again) or ``CODE_CANCELING``."""

    code: Union[Code, int]
    image: Optional[Image] = None


@dataclass(frozen=True)
class CheckResult:
    """A check that passes or fails with a value the reader reports."""

    passed: bool
    value: Optional[int] = None


@dataclass(frozen=True)
class ImageCheck:
    """The image check: ``code`` ``CODE_OK`` with the reader's ``value``, or
    ``CODE_FAKE_FINGER``."""

    code: Union[Code, int]
    value: Optional[int] = None


@dataclass(frozen=True)
class ICType:
    """The IC type bytes (reply bytes 3, 5 and 6 AND 3)."""

    first: int
    second: int
    third: int


@dataclass(frozen=True)
class WoeStatus:
    """The three WOE status bytes: in WOE, woken, wake count on the virtual card."""

    first: int
    second: int
    third: int


@dataclass(frozen=True)
class Calibration:
    """A calibration: ``passed`` with the two results, or failed with ``error_byte``."""

    passed: bool
    first_result: int
    second_result: int
    error_byte: int


@dataclass(frozen=True)
class VerifyPeriod:
    """The two matching times the reader reports (in the reader's unit)."""

    first: int
    second: int


@dataclass(frozen=True)
class ProductInfo:
    """The product information block: its bytes, the customer code (bytes 0..1,
    little-endian) and the initial limit time (byte 61)."""

    data: bytes

    @property
    def customer_code(self) -> int:
        return int(self.data[0] | self.data[1] << 8) if len(self.data) >= 2 else 0

    @property
    def initial_limit_time(self) -> Optional[int]:
        return self.data[61] if len(self.data) > 61 else None


def _finger(finger: int, *, all_allowed: bool = False) -> int:
    """The slot number, checked before it reaches the library (which would
    send any byte to the card and report only a failure)."""
    if finger in FINGERS or (all_allowed and finger == ALL_FINGERS):
        return finger
    extra = f", or ALL_FINGERS ({ALL_FINGERS})" if all_allowed else ""
    raise ValueError(f"finger must be a slot {FINGERS.start}..{FINGERS.stop - 1}{extra}, not {finger!r}")


def _fail(command: str, result: int, detail: str = "") -> DactylLinkError:
    return DactylLinkError(command, result, detail)


# How often an interrupted wait for a finger sends its cancel again.
_CANCEL_AGAIN_SECONDS = 0.5


def _interruptible(library: Library, call: Callable[[], Any], command: str = "",
                   timeout: Optional[float] = None) -> Any:
    """Runs a call that waits for a finger so that Ctrl-C, or ``timeout``
    seconds passing, cancels the card's wait.

    Python handles a signal only between its own steps, never inside a
    library call; the call therefore runs on a helper thread while this
    thread waits.  An interrupt there sends the cancel (``DoCancel``), waits
    for the call to end and is raised again; a timeout does the same and
    raises TimeoutError.
    """
    if timeout is not None and timeout < 0:
        raise ValueError("a timeout is a number of seconds, not negative")
    if timeout is None and threading.current_thread() is not threading.main_thread():
        return call()
    outcome: List[Any] = []
    failure: List[BaseException] = []
    done = threading.Event()

    def run() -> None:
        try:
            outcome.append(call())
        except BaseException as error:  # handed to the waiting thread
            failure.append(error)
        finally:
            done.set()

    worker = threading.Thread(target=run, name="dactyllink-wait", daemon=True)
    interrupted: Optional[BaseException] = None
    expired = False
    started = False
    while not done.is_set():
        try:
            if not started:
                started = True
                worker.start()
            if interrupted is None and not expired:
                if not done.wait(timeout):
                    expired = True
                    library.DoCancel()
            # A cancel that came before the call reached the card is cleared
            # by the call's start; it is sent again until the call has ended.
            elif not done.wait(_CANCEL_AGAIN_SECONDS):
                if worker.ident is None:
                    break  # interrupted before the call began: nothing waits
                library.DoCancel()
        except BaseException as signal_error:  # KeyboardInterrupt, or SystemExit from a handler
            interrupted = interrupted or signal_error
            library.DoCancel()
    if interrupted is not None:
        raise interrupted
    if expired:  # whatever the cancelled call reported
        raise TimeoutError(f"{command} had no finger within {timeout} s; the card's wait was cancelled")
    if failure:
        raise failure[0]
    return outcome[0]


class Reader:
    """One reader, as the current reader or through a handle.

    ``Reader()`` connects to the only reader present, as the library's connect
    functions do (``CheckDeviceConnection``; ``firmware_types="JCUSKS"``,
    ``check_firmware=False`` or ``vendor_code=`` choose the other connect
    functions), sets its device status to 1 and runs a size query.
    ``Reader(path)`` connects to the reader with that interface path.
    ``Reader(path, use_handle=True)`` opens a handle instead
    (``ObtainHandleFromPath``) and uses the ``...WithHandle`` exports; the
    operations that exist only for the current reader then raise TypeError.

    Use it as a context manager; leaving the block closes the reader
    (``CloseDevice``, or closing the handle).  Every image buffer is sized by
    the package from the geometry of its own last size query, never by the
    caller.

    The library keeps one current reader per process, so a ``Reader`` is
    either *the* current reader of the process or a handle
    (:attr:`uses_handle` says which).  A second current ``Reader()`` while
    one is open raises :class:`~dactyllink.ReaderInUseError`; share the open
    one with :meth:`Reader.current`, open a handle, or run one process per
    reader.  :attr:`is_open` follows the library: it turns False when a
    procedure's failure or card issuing closed the reader.  ``Reader(path)``
    opens exactly the reader that path names, or raises.

    On a handle, the operations the library offers only for the current
    reader raise TypeError: the buffer image, the image upload and checks,
    enrollment, verification, identification, deletion, card issuing,
    device status, initialisation, VCB, base image update and the initial
    limit time.
    """

    def __init__(self, path: Union[str, ReaderInfo, None] = None, *, use_handle: bool = False,
                 check_firmware: bool = True, firmware_types: Optional[str] = None,
                 vendor_code: Optional[int] = None, library: LibraryArg = None) -> None:
        self.library: Library = _library(library)
        self.path: Optional[str] = str(path) if path is not None else None
        self._handle: Optional[int] = None
        self._open = False
        if use_handle:
            if self.path is None:
                raise ValueError("a handle needs the reader's path; see list_readers()")
            handle = ctypes.c_void_p()
            result = self.library.ObtainHandleFromPath(ctypes.byref(handle), self.path)
            if result != _OK:
                raise _fail("ObtainHandleFromPath", result, f"cannot open {self.path}")
            self._handle = handle.value or 0
            self._open = True
            return
        with _current_lock:
            holder = _current_holder(self.library)
            if holder is not None:
                raise ReaderInUseError(f"{holder!r} is this process's current reader (after card issuing, until "
                                       "its wait() returns); close it first, share it with Reader.current(), open "
                                       "a handle, or use one process per reader")
            self._connect(check_firmware, firmware_types, vendor_code)
            self._open = True
            _set_current_holder(self.library, self)
        try:
            self.library.ChangeDevStatus(1)
            self.query_size()
        except BaseException:
            self.close()
            raise

    def _connect(self, check_firmware: bool, firmware_types: Optional[str], vendor_code: Optional[int]) -> None:
        lib = self.library
        started = time.monotonic()
        if self.path is not None:
            at = self.path.find("ven_")
            if at < 0:
                raise ValueError(f"the reader path has no vendor part: {self.path}")
            # The library connects to the first reader whose path contains
            # "ven_" and the rest of this path, so that rest must name this
            # reader and no other.
            key = self.path[at + 4:]
            listed = [info.path for info in list_readers("", "", library=lib, max_readers=64)]
            if self.path not in listed:
                raise _fail("DeviceConnection", Code.CODE_ERROR, f"no reader {self.path} is present")
            alike = [p for p in listed if ("ven_" + key).lower() in p.lower()]
            if alike[:1] != [self.path]:
                raise _fail("DeviceConnection", Code.CODE_ERROR,
                            f"{self.path} cannot be told from {alike[0]}; open it with use_handle=True")
            name, result = "DeviceConnection", lib.DeviceConnection(key, PRODUCT)
        elif vendor_code is not None:
            name, result = "GetDevConnectionByVendorCode", lib.GetDevConnectionByVendorCode(vendor_code)
        elif firmware_types is not None:
            name = "CheckDeviceConnectionWithFirmwareVer"
            result = lib.CheckDeviceConnectionWithFirmwareVer(firmware_types)
        elif not check_firmware:
            name, result = "CheckDeviceConnectionNoFwCheck", lib.CheckDeviceConnectionNoFwCheck()
        else:
            name, result = "CheckDeviceConnection", lib.CheckDeviceConnection()
        _audit.command(name, result, started)
        if result != _OK:
            raise _fail(name, result, "no reader, more than one, or it refused the connection")

    # ---- life ---------------------------------------------------------------

    @property
    def uses_handle(self) -> bool:
        """True for a reader opened through a handle."""
        return self._handle is not None

    @property
    def is_open(self) -> bool:
        """False once closed, by :meth:`close` or by the library (a failed
        enrollment, card issuing)."""
        return self._open

    @classmethod
    def current(cls, library: LibraryArg = None) -> Optional["Reader"]:
        """The open current reader of this process, to share it; None when there is none."""
        holder = _current_holder(_library(library))
        return holder if holder is not None and holder._open else None

    def _closed_by_library(self) -> None:
        """The library closed the reader (the run that did so has ended)."""
        self._open = False
        with _current_lock:
            if _current_holder(self.library) is self:
                _set_current_holder(self.library, None)

    def close(self) -> None:
        """Closes the reader (``CloseDevice``, or the handle). Safe to repeat."""
        if not self._open:
            return
        self._open = False
        if self._handle is None:
            with _current_lock:
                if _current_holder(self.library) is self:
                    _set_current_holder(self.library, None)
            self.library.CloseDevice()
        elif sys.platform == "win32":  # pragma: no cover
            getattr(ctypes, "windll").kernel32.CloseHandle(ctypes.c_void_p(self._handle))
        else:
            os.close(self._handle)

    def __enter__(self) -> "Reader":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        how = f"handle {self._handle}" if self._handle is not None else "current reader"
        return f"Reader({self.path!r}, {how}, {'open' if self._open else 'closed'})"

    # ---- calling exports ----------------------------------------------------

    def _export(self, name: str, handle_name: Optional[str] = None) -> Tuple[str, Callable[..., Any]]:
        """The export for this reader, and a function calling it with the handle first."""
        if self._handle is None:
            return name, getattr(self.library, name)
        twin = handle_name or name + "WithHandle"
        if handle_name == "":
            raise TypeError(f"{name} works on the current reader only; open the Reader without use_handle")
        function = getattr(self.library, twin)
        handle = ctypes.c_void_p(self._handle)
        return twin, lambda *args: function(handle, *args)

    def _current_only(self, name: str) -> Callable[..., Any]:
        return self._export(name, "")[1]

    def _run(self, name: str, *args: Any, handle_name: Optional[str] = None,
             accept: Sequence[int] = (_OK,)) -> int:
        command, function = self._export(name, handle_name)
        started = time.monotonic()
        result = int(function(*args))
        _audit.command(command, result, started)
        if result not in accept:
            raise _fail(command, result)
        return result

    # ---- size and images ------------------------------------------------------

    def query_size(self, *, sixteen_bit: bool = False, doubled: bool = False) -> Geometry:
        """Asks the sensor size and makes it the geometry of every image read.

        On the current reader ``QuerySizeEx`` (``sixteen_bit``: ``QuerySize_16``,
        2 bytes per pixel whatever the reader says); on a handle
        ``QuerySizeWithHandle`` (``doubled``: ``QuerySizeWithHandle_16``, twice the
        width and height), which keep the bytes per pixel the geometry had.
        """
        width, height, depth = _int(), _int(), _u8(1)
        lib = self.library
        if self._handle is None:
            if sixteen_bit:
                result, name = lib.QuerySize_16(ctypes.byref(width), ctypes.byref(height)), "QuerySize_16"
                depth.value = 2
            else:
                name = "QuerySizeEx"
                result = lib.QuerySizeEx(ctypes.byref(width), ctypes.byref(height), ctypes.byref(depth))
        else:
            handle = ctypes.c_void_p(self._handle)
            name = "QuerySizeWithHandle_16" if doubled else "QuerySizeWithHandle"
            result = getattr(lib, name)(handle, ctypes.byref(width), ctypes.byref(height))
            known = _known_geometry(lib)
            depth.value = known.bytes_per_pixel if known else 1
        if result != _OK:
            raise _fail(name, result)
        factor = 2 if doubled and self._handle is not None else 1
        geometry = Geometry(width.value * factor, height.value * factor, 2 if depth.value == 2 else 1)
        _set_geometry(lib, geometry)
        return geometry

    @property
    def geometry(self) -> Geometry:
        """The geometry image reads use (a size query runs first when none was made)."""
        known = _known_geometry(self.library)
        if known is None or known.image_bytes == 0:
            known = self.query_size()
        return known

    def _read_image(self, name: str, *after: Any, handle_name: Optional[str] = None) -> Image:
        geometry = self.geometry
        buffer = (_u8 * max(geometry.image_bytes, 8))()
        self._run(name, buffer, *after, handle_name=handle_name)
        bits = geometry.bytes_per_pixel * 8
        return Image(bytes(buffer[:geometry.image_bytes]), geometry.width, geometry.height, bits, self.library)

    def _image_buffer(self, image: Image) -> Any:
        geometry = self.geometry
        if len(image.data) != geometry.image_bytes:
            raise ValueError(f"the image has {len(image.data)} bytes; one image of the reader's geometry "
                             f"({geometry.width} x {geometry.height} x {geometry.bytes_per_pixel}) has "
                             f"{geometry.image_bytes}")
        buffer = (_u8 * max(geometry.image_bytes, 8))()
        ctypes.memmove(buffer, image.data, len(image.data))
        return buffer

    def raw_image(self) -> Image:
        """The sensor's raw image (``GetRawImage``)."""
        return self._read_image("GetRawImage")

    def current_image(self) -> Image:
        """The current image (``GetCurrentImage``)."""
        return self._read_image("GetCurrentImage")

    def flash_image(self) -> Image:
        """The image kept in the reader's flash (``DumpFlashImage``)."""
        return self._read_image("DumpFlashImage")

    def buffer_image(self, width: int, height: int) -> bytes:
        """``width * height`` bytes of the reader's image buffer (``GetBufferImage``)."""
        if width <= 0 or height <= 0:
            raise ValueError("width and height must be positive")
        buffer = (_u8 * max(width * height, 8))()
        self._run("GetBufferImage", width, height, buffer, handle_name="")
        return bytes(buffer[:width * height])

    def simple_image(self) -> Image:
        """The image buffer as one image (``SimpleGetImage``)."""
        geometry = self.geometry
        buffer = (_u8 * max(geometry.image_bytes, 8))()
        size = _int()
        self._run("SimpleGetImage", buffer, ctypes.byref(size), accept=(0,))
        return Image(bytes(buffer[:geometry.image_bytes]), geometry.width, geometry.height,
                     geometry.bytes_per_pixel * 8, self.library)

    def capture(self) -> Optional[Image]:
        """The finger on the sensor (``SimpleGetFingerprint``); None when there is none."""
        geometry = self.geometry
        buffer = (_u8 * max(geometry.image_bytes, 8))()
        result = int(self._current_only("SimpleGetFingerprint")(buffer))
        if result == 0:
            return None
        if result != 1:
            raise _fail("SimpleGetFingerprint", result)
        return Image(bytes(buffer[:geometry.image_bytes]), geometry.width, geometry.height,
                     geometry.bytes_per_pixel * 8, self.library)

    def send_image(self, image: Image) -> Union[Code, int]:
        """Uploads one image of the reader's geometry (``SimpleSentImage``).

        ``CODE_OK`` or ``CODE_UPLOAD_FINAL`` accepted; ``CODE_NOT_MATCH`` the
        reader refused the announcement.
        """
        buffer = self._image_buffer(image)
        result = self._run("SimpleSentImage", buffer, handle_name="",
                           accept=(_OK, Code.CODE_UPLOAD_FINAL, Code.CODE_NOT_MATCH))
        return as_code(result)

    def check_image(self, *, timeout: Optional[float] = None) -> ImageCheck:
        """Asks the reader to check the image on the sensor (``CheckImage``);
        waits for a finger until one is pressed, :meth:`cancel`, Ctrl-C, or
        ``timeout`` seconds (the wait is cancelled, TimeoutError raised)."""
        value = _u8()
        result = _interruptible(self.library, lambda: self._run("CheckImage", ctypes.byref(value), handle_name="",
                                                                accept=(_OK, Code.CODE_FAKE_FINGER)),
                                "CheckImage", timeout)
        return ImageCheck(as_code(result), value.value if result == _OK else None)

    def identify_image(self) -> Image:
        """The repaired image of the last identification (``GetIdentifyImage``)."""
        return self._read_image("GetIdentifyImage", handle_name="")

    def enroll_image(self) -> Image:
        """The repaired image of the last enrollment press (``GetEnrollImage``)."""
        return self._read_image("GetEnrollImage", handle_name="")

    def verify_image(self) -> Image:
        """The repaired image of the last verification (``GetVerifyImage``)."""
        return self._read_image("GetVerifyImage", handle_name="")

    def set_pixel_repair(self, enabled: bool) -> bool:
        """Turns the repair of defective pixels in returned images on or off
        (``sew_patch_enable``, library-wide); returns the setting stored."""
        return bool(self.library.sew_patch_enable(1 if enabled else 0))

    # ---- enrollment -----------------------------------------------------------

    def enroll_count(self, finger: int) -> int:
        """How many templates slot ``finger`` holds (``QueryEnrollAmount``)."""
        amount = _int()
        self._run("QueryEnrollAmount", _finger(finger), ctypes.byref(amount), handle_name="")
        return amount.value

    def max_templates_per_finger(self) -> int:
        """16 when the firmware says so ("56SH"), else 8 (``max_enroll_per_finger``)."""
        count = _u8()
        self._run("max_enroll_per_finger", ctypes.byref(count), handle_name="")
        return count.value

    def start_enroll_step(self, finger: int) -> None:
        """Starts one enrollment capture for the slot (``DoEnrollRequest``)."""
        self._run("DoEnrollRequest", _finger(finger), handle_name="")

    def wait_enroll_step(self, *, timeout: Optional[float] = None) -> Union[Code, int]:
        """Waits for the press (``CheckEnrollStatus``): ``CODE_OK`` accepted,
        ``CODE_FAKE_FINGER`` or ``CODE_CANCELING``; after ``timeout`` seconds
        the wait is cancelled and TimeoutError raised."""
        result = _interruptible(self.library, lambda: self._run(
            "CheckEnrollStatus", handle_name="", accept=(_OK, Code.CODE_FAKE_FINGER, Code.CODE_CANCELING)),
            "CheckEnrollStatus", timeout)
        return as_code(result)

    def enroll_step(self, finger: int) -> EnrollStep:
        """One press for slot ``finger``: start, wait, and the accepted press's image."""
        self.start_enroll_step(finger)
        code = self.wait_enroll_step()
        return EnrollStep(code, self.enroll_image() if code == _OK else None)

    def enroll(self, finger: int, steps: int = 3, *, keep_on_cancel: bool = False) -> EnrollProcedure:
        """Starts the background enrollment of slot ``finger`` over ``steps``
        presses (templates already in the slot are deleted first) and returns
        its reports as an iterator; see :class:`EnrollProcedure`.

        A cancelled enrollment (a cancel, a close, an exception leaving the
        ``with`` block) deletes the presses it had accepted, so the slot is
        left empty, as ``dactyl`` does; ``keep_on_cancel=True`` keeps them."""
        self._current_only("BeginEnrollmentProcedure")
        _finger(finger)
        if not 1 <= steps <= 255:
            raise ValueError(f"steps must be 1..255 presses, not {steps!r}")
        geometry = self.query_size()
        return EnrollProcedure(self.library, finger, steps, geometry.width, geometry.height,
                               on_reader_closed=self._closed_by_library, keep_on_cancel=keep_on_cancel)

    def register_image(self, parameter: int, image: Image) -> Union[Code, int]:
        """Uploads one image with a parameter byte (``RegModuleEx``, handle only):
        ``CODE_OK`` accepted, ``CODE_NOT_MATCH`` refused."""
        if self._handle is None:
            raise TypeError("RegModuleEx works on a handle; open the Reader with use_handle=True")
        buffer = self._image_buffer(image)
        result = self.library.RegModuleEx(ctypes.c_void_p(self._handle), parameter, buffer)
        if result not in (_OK, Code.CODE_NOT_MATCH):
            raise _fail("RegModuleEx", result)
        return as_code(result)

    # ---- verification and identification -----------------------------------------

    def verify(self, finger: int, *, timeout: Optional[float] = None) -> Union[Code, int]:
        """Verifies the finger on the sensor against slot ``finger``
        (``DoVerifyRequest``; waits for the finger until it comes,
        :meth:`cancel` or Ctrl-C): ``CODE_MATCH``, ``CODE_NOT_MATCH``,
        ``CODE_FAKE_FINGER`` or ``CODE_CANCELING``.  After ``timeout``
        seconds the wait is cancelled and TimeoutError raised."""
        slot = _finger(finger)
        result = _interruptible(self.library, lambda: self._run(
            "DoVerifyRequest", slot, handle_name="",
            accept=(Code.CODE_MATCH, Code.CODE_NOT_MATCH, Code.CODE_FAKE_FINGER, Code.CODE_CANCELING)),
            "DoVerifyRequest", timeout)
        return as_code(result)

    def identify(self, *, timeout: Optional[float] = None) -> Identification:
        """Identifies the finger on the sensor among all slots (``DoIdentifyRequest``);
        after ``timeout`` seconds the wait is cancelled and TimeoutError raised."""
        finger = _u8()
        result = _interruptible(self.library, lambda: self._run(
            "DoIdentifyRequest", ctypes.byref(finger), handle_name="",
            accept=(Code.CODE_MATCH, Code.CODE_NOT_MATCH, Code.CODE_CANCELING)), "DoIdentifyRequest", timeout)
        return Identification(as_code(result), finger.value if result == Code.CODE_MATCH else None)

    def identify_upload(self, image: Image) -> Identification:
        """Identifies an uploaded image instead of a fresh capture (``DoIdentifyRequestEx``)."""
        buffer = self._image_buffer(image)
        finger = _u8()
        result = self._run("DoIdentifyRequestEx", ctypes.byref(finger), buffer, handle_name="",
                           accept=(Code.CODE_MATCH, Code.CODE_NOT_MATCH))
        return Identification(as_code(result), finger.value if result == Code.CODE_MATCH else None)

    def is_finger_on(self) -> bool:
        """Whether a finger is on the sensor (``IsFingerOn``)."""
        result = int(self._current_only("IsFingerOn")())
        if result not in (0, 1):
            raise _fail("IsFingerOn", result)
        return result == 1

    def finger_status(self) -> Union[Code, int]:
        """``CODE_OK`` finger on, ``CODE_FINGER_STATE_13`` or ``CODE_FINGER_STATE_15``
        no finger (``FingerStatus``)."""
        state = _u8()
        result = int(self._current_only("FingerStatus")(ctypes.byref(state)))
        if result != 0:
            raise _fail("FingerStatus", result)
        return as_code(state.value)

    def verify_period(self) -> VerifyPeriod:
        """The two matching times the reader reports (``GetVerifyPeriod``)."""
        first, second = _int(), _int()
        self._run("GetVerifyPeriod", ctypes.byref(first), ctypes.byref(second), handle_name="")
        return VerifyPeriod(first.value, second.value)

    def verify_in_background(self) -> VerifyProcedure:
        """Starts the verify procedure (one identification on a library thread)
        and returns its reports as an iterator; see :class:`VerifyProcedure`."""
        self._current_only("BeginVerifyProcedure")
        geometry = self.query_size()
        return VerifyProcedure(self.library, geometry.width, geometry.height)

    # ---- deletion, card issuing, firmware -------------------------------------------

    def delete(self, finger: int) -> None:
        """Deletes slot ``finger``'s templates; :data:`ALL_FINGERS` deletes
        slots 1..5 (``DoDeleteFingerRequest``; ``SmartCard_delete_finger`` for all)."""
        if _finger(finger, all_allowed=True) == ALL_FINGERS:
            self._run("SmartCard_delete_finger", finger, handle_name="")
        else:
            self._run("DoDeleteFingerRequest", finger, handle_name="")

    def delete_in_background(self, finger: int = ALL_FINGERS) -> ResultProcedure:
        """Deletes one slot (or all) on a library thread; ``.wait()`` gives the result."""
        lib = self.library
        self._current_only("BeginDeleteEnrolledByFingerIdProcedure")
        if _finger(finger, all_allowed=True) == ALL_FINGERS:
            return ResultProcedure("BeginDeleteEnrolledFingerProcedure", lib.BeginDeleteEnrolledFingerProcedure)
        return ResultProcedure("BeginDeleteEnrolledByFingerIdProcedure",
                               lambda callback: int(lib.BeginDeleteEnrolledByFingerIdProcedure(finger, callback)))

    def issue_card(self) -> None:
        """Issues the card (``IssueCard``)."""
        self._run("IssueCard", handle_name="")

    def issue_card_in_background(self) -> ResultProcedure:
        """Issues the card on a library thread, which then closes the reader
        (``BeginIssueCardProcedure``); ``.wait()`` gives the result once the
        reader is closed, so a new :class:`Reader` can be opened at once."""
        self._current_only("BeginIssueCardProcedure")
        procedure = ResultProcedure("BeginIssueCardProcedure", self.library.BeginIssueCardProcedure,
                                    on_reader_closed=self._closed_by_library)
        # No command may go to the reader the library is about to close; it
        # stays this process's current reader until the run has closed it.
        self._open = False
        return procedure

    def card_issued(self) -> bool:
        """Whether the card is issued (``CheckCardIssued``)."""
        issued = _u8()
        self._run("CheckCardIssued", ctypes.byref(issued), handle_name="")
        return issued.value == 1

    def firmware_version(self, offset: int = 0, length: int = FIRMWARE_TEXT_BYTES) -> str:
        """The firmware version text (``GetFirmwareVersion``), up to its first NUL."""
        if offset < 0 or length < 0 or offset + length > FIRMWARE_TEXT_BYTES:
            raise ValueError(f"offset and length must lie within the {FIRMWARE_TEXT_BYTES}-byte text")
        buffer = (_u8 * max(length, 1))()
        self._run("GetFirmwareVersion", offset, length, buffer)
        return bytes(buffer[:length]).split(b"\0", 1)[0].decode("latin-1")

    # ---- device control -------------------------------------------------------

    def cancel(self) -> bool:
        """Cancels the enrollment, verification or identification that waits on
        another thread (``DoCancel``); True when the reader confirmed."""
        return bool(self.library.DoCancel() == _OK)

    def initialise(self) -> None:
        """Clears the cancel flag and initialises the reader (``InititalDevice``)."""
        self._run("InititalDevice", handle_name="")

    def switch_to_boot(self) -> None:
        """Switches the reader to its boot loader (``SwitchToBoot``)."""
        self._run("SwitchToBoot", handle_name="")

    def rf_connection(self) -> None:
        """Sends the RF connection command (``RfConnection``)."""
        self._run("RfConnection")

    def set_leds(self, state: int) -> None:
        """Sets the LEDs (``ChangeLEDsStatus``; the library itself uses 3)."""
        self._run("ChangeLEDsStatus", state)

    def set_device_status(self, status: int) -> None:
        """Sets the device status (``ChangeDevStatus``: 1 working, 0 let go)."""
        self._run("ChangeDevStatus", status, handle_name="")

    def send_raw(self, command_block: bytes, data: bytes, timeout_seconds: int = 10) -> None:
        """Sends ``data`` with a 16-byte command block of your making (``SendDataTransaction``)."""
        block = self._command_block(command_block)
        buffer = (_u8 * max(len(data), 1)).from_buffer_copy(data.ljust(1, b"\0"))
        self._run("SendDataTransaction", block, buffer, len(data), timeout_seconds)

    def receive_raw(self, command_block: bytes, length: int, timeout_seconds: int = 10) -> bytes:
        """Receives ``length`` bytes for a 16-byte command block of your making
        (``RecvDataTransaction``); the reply is not interpreted."""
        block = self._command_block(command_block)
        if length < 0:
            raise ValueError("length must not be negative")
        buffer = (_u8 * max(length, 1))()
        self._run("RecvDataTransaction", block, buffer, length, timeout_seconds)
        return bytes(buffer[:length])

    @staticmethod
    def _command_block(command_block: bytes) -> Any:
        if len(command_block) != 16:
            raise ValueError(f"a command block has 16 bytes, not {len(command_block)}")
        return (_u8 * 16).from_buffer_copy(command_block)

    # ---- vendor code, product information, flash ------------------------------

    def vendor_code(self) -> int:
        """The 16-bit vendor code (``VendorCodeOperation`` 0)."""
        code = _u16()
        self._run("VendorCodeOperation", 0, ctypes.byref(code), 0)
        return code.value

    def set_vendor_code(self, code: int, extra: int = 0) -> None:
        """Writes the 16-bit vendor code (``VendorCodeOperation`` 1)."""
        value = _u16(code)
        self._run("VendorCodeOperation", 1, ctypes.byref(value), extra)

    def long_vendor_code(self) -> bytes:
        """The 8-byte vendor code (``VendorCodeOperationEx`` 0x80)."""
        code = (_u8 * 8)()
        self._run("VendorCodeOperationEx", 0x80, code, handle_name="VendorCodeOperationWithHandleEx")
        return bytes(code)

    def set_long_vendor_code(self, code: bytes) -> None:
        """Writes the 8-byte vendor code (``VendorCodeOperationEx`` 0x81)."""
        if len(code) != 8:
            raise ValueError("the long vendor code has 8 bytes")
        buffer = (_u8 * 8).from_buffer_copy(code)
        self._run("VendorCodeOperationEx", 0x81, buffer, handle_name="VendorCodeOperationWithHandleEx")

    def write_vendor_code(self, code: bytes) -> None:
        """Writes 1..8 bytes of the long vendor code, the rest 0 (``WriteVendorCode``)."""
        if not 1 <= len(code) <= 8:
            raise ValueError("the vendor code has 1 to 8 bytes")
        buffer = (_u8 * 8).from_buffer_copy(code.ljust(8, b"\0"))
        self._run("WriteVendorCode", buffer, len(code), handle_name="", accept=(0,))

    def secure_challenge(self) -> bytes:
        """The scrambled challenge: 32 bytes (``GetSecureVendorCode``), or 8 on
        a handle (``GetSecureVendorCodeWithHandle``)."""
        length = 8 if self._handle is not None else 32
        buffer = (_u8 * 32)()
        self._run("GetSecureVendorCode", buffer)
        return bytes(buffer[:length])

    def confirm_vendor_code(self, code: int) -> bool:
        """Proves the 16-bit vendor code (``ConfirmSecureVendorCode``); True when accepted."""
        command, function = self._export("ConfirmSecureVendorCode")
        return bool(function(code) == _OK)

    def confirm_vendor_code_bytes(self, code: bytes) -> bool:
        """Proves vendor code bytes: up to 8 on the current reader
        (``ConfirmSecureVendorCodeEx``, which connects to the one reader
        present), exactly 8 on a handle.  True accepted, False rejected."""
        if self._handle is not None:
            if len(code) != 8:
                raise ValueError("a handle proves exactly 8 code bytes")
            buffer = (_u8 * 8).from_buffer_copy(code)
            result = self.library.ConfirmSecureVendorCodeWithHandleEx(ctypes.c_void_p(self._handle), buffer)
            return bool(result == _OK)
        if len(code) > 8:
            raise ValueError("at most 8 code bytes")
        buffer = (_u8 * 8).from_buffer_copy(code.ljust(8, b"\0"))
        result = self.library.ConfirmSecureVendorCodeEx(buffer, len(code))
        if result == 0:
            return True
        if result == 252:
            return False
        raise _fail("ConfirmSecureVendorCodeEx", result)

    def ct_module(self) -> int:
        """The reader's CT module answer (``CheckCTModule``)."""
        module = _u8()
        self._run("CheckCTModule", ctypes.byref(module), handle_name="")
        return module.value

    def product_info(self, length: int = PRODUCT_INFO_BYTES) -> ProductInfo:
        """Reads the product information block (``ProductInfoOperation`` 0)."""
        return ProductInfo(self._block("ProductInfoOperation", length))

    def write_product_info(self, data: bytes) -> None:
        """Writes the product information block (``ProductInfoOperation`` 1)."""
        self._write_block("ProductInfoOperation", data)

    def read_flash(self, length: int) -> bytes:
        """Reads ``length`` bytes of the flash data block (``FlashOperation`` 0)."""
        return self._block("FlashOperation", length)

    def write_flash(self, data: bytes) -> None:
        """Writes the flash data block (``FlashOperation`` 1)."""
        self._write_block("FlashOperation", data)

    def _block(self, name: str, length: int) -> bytes:
        if not 0 < length <= 0xFFFF:
            raise ValueError("a block has 1 to 65535 bytes")
        buffer = (_u8 * length)()
        self._run(name, 0, length, buffer)
        return bytes(buffer)

    def _write_block(self, name: str, data: bytes) -> None:
        if not 0 < len(data) <= 0xFFFF:
            raise ValueError("a block has 1 to 65535 bytes")
        buffer = (_u8 * len(data)).from_buffer_copy(data)
        self._run(name, 1, len(data), buffer)

    def zero_initial_limit_time(self) -> None:
        """Sets the initial limit time to 0 and checks it (``ZeroInitialLimitTime``)."""
        self._run("ZeroInitialLimitTime", handle_name="", accept=(0,))

    def set_initial_limit_time_10(self) -> None:
        """Sets the initial limit time to 10 and checks it (``SetInitialLimitTime_10``)."""
        self._run("SetInitialLimitTime_10", handle_name="", accept=(0,))

    # ---- test mode and diagnostics ----------------------------------------------

    def enter_test_mode(self) -> None:
        """Enters the reader's test mode (``EnterTestMode``)."""
        self._run("EnterTestMode")

    def exit_test_mode(self) -> None:
        """Leaves test mode (``ExitTestMode``)."""
        self._run("ExitTestMode")

    def g55_status(self) -> None:
        """Asks the G55 status (``GetG55Status``)."""
        self._run("GetG55Status")

    def ic_type(self) -> ICType:
        """The IC type (``GetICtype``)."""
        first, second, third = _u16(), _u16(), _u8()
        self._run("GetICtype", ctypes.byref(first), ctypes.byref(second), ctypes.byref(third),
                  accept=(Code.CODE_MATCH,))
        return ICType(first.value, second.value, third.value)

    def _check(self, name: str, handle_name: Optional[str] = None) -> CheckResult:
        value = _u8()
        result = self._run(name, ctypes.byref(value), handle_name=handle_name,
                           accept=(_OK, Code.CODE_NOT_MATCH))
        return CheckResult(result == _OK, value.value)

    def sensor_io_check(self) -> CheckResult:
        """The sensor I/O check (``SensorIOCheck``)."""
        return self._check("SensorIOCheck")

    def module_io_check(self) -> CheckResult:
        """The module I/O check (``ModuleIOCheck``)."""
        return self._check("ModuleIOCheck")

    def self_test(self) -> CheckResult:
        """The reader's self test (``smartcard_auto_test``); ``value`` is the
        failure code when it failed."""
        value = _u8()
        result = self._run("smartcard_auto_test", ctypes.byref(value), handle_name="",
                           accept=(_OK, Code.CODE_NOT_MATCH))
        return CheckResult(result == _OK, None if result == _OK else value.value)

    def acf_bonding_check(self) -> None:
        """The ACF bonding I/O check (``AcfBondingIoCheck``); raises when it does not pass."""
        self._run("AcfBondingIoCheck")

    def enter_sensing_mode(self) -> None:
        """Enters sensing mode (``EnterSensingMode``)."""
        self._run("EnterSensingMode")

    def current_data(self) -> bytes:
        """The 5 bytes of current data (``GetCurrentData``)."""
        data = (_u8 * 5)()
        self._run("GetCurrentData", data)
        return bytes(data)

    def vcb(self) -> int:
        """The VCB value (``GetVCB``)."""
        value = _u8()
        self._run("GetVCB", ctypes.byref(value), handle_name="")
        return value.value

    def set_vcb(self, value: int) -> None:
        """Sets the VCB value (``SetVCB``)."""
        self._run("SetVCB", value, handle_name="")

    def enter_woe(self) -> None:
        """Enters WOE mode (``EnterWOE``)."""
        self._run("EnterWOE")

    def exit_woe(self) -> None:
        """Leaves WOE mode (``ExitWOE``)."""
        self._run("ExitWOE")

    def woe_status(self) -> WoeStatus:
        """The three WOE status bytes (``ReadWOEstatus``)."""
        first, second, third = _u8(), _u8(), _u8()
        self._run("ReadWOEstatus", ctypes.byref(first), ctypes.byref(second), ctypes.byref(third))
        return WoeStatus(first.value, second.value, third.value)

    # ---- calibration and registers -----------------------------------------------

    def calibrate(self, first: int, second: int, third: int) -> Calibration:
        """Calibrates with three parameters (``DoCalibration``); a calibration the
        reader refuses (status 6) is a result with ``passed`` False."""
        first_result, second_result, error = _u16(), _u16(), _u8()
        result = self._run("DoCalibration", first, second, third, ctypes.byref(first_result),
                           ctypes.byref(second_result), ctypes.byref(error), accept=(_OK, Code.CODE_NOT_MATCH))
        return Calibration(result == _OK, first_result.value, second_result.value, error.value)

    def calibration_image(self, selector: int) -> Image:
        """One calibration image, chosen by ``selector`` (``OutputCalibrationImage``)."""
        return self._read_image("OutputCalibrationImage", selector)

    def base_image(self) -> Image:
        """The stored base image (``OutputBaseImage``)."""
        return self._read_image("OutputBaseImage")

    def dac(self) -> int:
        """The DAC value (``OutputDAC``)."""
        value = _u8()
        self._run("OutputDAC", ctypes.byref(value))
        return value.value

    def update_base_image(self) -> None:
        """Refreshes the stored base image (``UpdateBaseImage``)."""
        self._run("UpdateBaseImage", handle_name="")

    def read_register(self, address: int, bank: int = 0) -> int:
        """Reads a register (``ReadRegister``, ``ReadRegisterEx`` for another bank;
        bank 0 only on a handle)."""
        value = _u8()
        if bank == 0:
            self._run("ReadRegister", address, ctypes.byref(value))
        else:
            self._run("ReadRegisterEx", bank, address, ctypes.byref(value), handle_name="")
        return value.value

    def write_register(self, address: int, value: int, bank: int = 0, *, as_default: bool = False) -> None:
        """Writes a register (``WriteRegister``/``WriteRegisterEx``); ``as_default``
        also stores it as the power-on value (``WriteRegisterAsDefault``)."""
        if as_default:
            if self._handle is not None:
                if bank != 0:
                    raise TypeError("a handle writes power-on values of bank 0 only")
                self._run("WriteRegisterAsDefault", address, value,
                          handle_name="WriteRegisterAsDefaultWithHandle")
            else:
                self._run("WriteRegisterAsDefault", bank, address, value)
        elif bank == 0:
            self._run("WriteRegister", address, value)
        else:
            self._run("WriteRegisterEx", bank, address, value, handle_name="")
