"""Finding and loading the shared library, and the C prototype of every export.

The library is looked for the way the operator tool looks for it: an explicit
path (the ``library=`` argument, else the ``DACTYLLINK_LIBRARY`` environment
variable), then beside this package, then the system's own search.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import threading
from pathlib import Path
from typing import Any, Callable, Dict, List, Optional, Tuple, Union

from .errors import LibraryNotFoundError

#: Environment variable naming the library file to load.
LIBRARY_VARIABLE = "DACTYLLINK_LIBRARY"

#: Environment variable of the library's diagnostic log folder.

#: Length in wide characters of each path ExtractDevicePath fills.
DEVICE_PATH_CHARS = 256

_WINDOWS = sys.platform == "win32"

if _WINDOWS:  # pragma: no cover - exercised on Windows only
    _FILE_NAMES = ["DactylLink.dll"]
    _FUNCTYPE: Callable[..., Any] = ctypes.WINFUNCTYPE  # type: ignore[attr-defined]
elif sys.platform == "darwin":  # pragma: no cover
    _FILE_NAMES = ["libDactylLink.dylib"]
    _FUNCTYPE = ctypes.CFUNCTYPE
else:
    _FILE_NAMES = ["libDactylLink.so", "libDactylLink.so.0"]
    _FUNCTYPE = ctypes.CFUNCTYPE

_u8p = ctypes.POINTER(ctypes.c_ubyte)

#: The procedures' callback types, as the header declares them.
ENROLL_CALLBACK = _FUNCTYPE(None, _u8p, _u8p)
VERIFY_CALLBACK = _FUNCTYPE(None, _u8p, _u8p, _u8p)
RESULT_CALLBACK = _FUNCTYPE(None, _u8p)

# Every export with the C types of its result and arguments, written as the
# header declares them without the argument names (the tests compare the two).
PROTOTYPES = """
unsigned char SendDataTransaction(const unsigned char*, void*, uint32_t, uint32_t)
unsigned char RecvDataTransaction(const unsigned char*, void*, uint32_t, uint32_t)
unsigned char SendDataTransactionWithHandle(DL_HANDLE, const unsigned char*, void*, uint32_t, uint32_t)
unsigned char RecvDataTransactionWithHandle(DL_HANDLE, const unsigned char*, void*, uint32_t, uint32_t)
int ExtractDevicePath(const wchar_t*, const wchar_t*, wchar_t(*)[DL_DEVICE_PATH_CHARS], int, int*)
int ObtainHandleFromPath(DL_HANDLE*, const wchar_t*)
int DeviceDisConnection(void)
unsigned char DoCancel(void)
unsigned char InititalDevice(void)
unsigned char SwitchToBoot(void)
unsigned char RfConnection(void)
unsigned char RfConnectionWithHandle(DL_HANDLE)
unsigned char ChangeLEDsStatus(unsigned char)
unsigned char ChangeLEDsStatusWithHandle(DL_HANDLE, unsigned char)
unsigned char ChangeDevStatus(unsigned char)
unsigned char sew_patch_enable(unsigned char)
unsigned char EnterTestMode(void)
unsigned char SE_Test(void)
unsigned char EnterTestModeWithHandle(DL_HANDLE)
unsigned char SE_TestWithHandle(DL_HANDLE)
unsigned char ExitTestMode(void)
unsigned char ExitTestModeWithHandle(DL_HANDLE)
unsigned char GetG55Status(void)
unsigned char GetG55StatusWithHandle(DL_HANDLE)
unsigned char GetICtype(uint16_t*, uint16_t*, unsigned char*)
unsigned char GetICtypeWithHandle(DL_HANDLE, uint16_t*, uint16_t*, unsigned char*)
unsigned char SensorIOCheck(unsigned char*)
unsigned char SensorIOCheckWithHandle(DL_HANDLE, unsigned char*)
unsigned char ModuleIOCheck(unsigned char*)
unsigned char ModuleIOCheckWithHandle(DL_HANDLE, unsigned char*)
unsigned char EnterSensingMode(void)
unsigned char EnterSensingModeWithHandle(DL_HANDLE)
unsigned char GetCurrentData(unsigned char*)
unsigned char GetCurrentDataWithHandle(DL_HANDLE, unsigned char*)
unsigned char GetVCB(unsigned char*)
unsigned char SetVCB(unsigned char)
unsigned char smartcard_auto_test(unsigned char*)
unsigned char EnterWOE(void)
unsigned char EnterWOEWithHandle(DL_HANDLE)
unsigned char ExitWOE(void)
unsigned char ExitWOEWithHandle(DL_HANDLE)
unsigned char ReadWOEstatus(unsigned char*, unsigned char*, unsigned char*)
unsigned char ReadWOEstatusWithHandle(DL_HANDLE, unsigned char*, unsigned char*, unsigned char*)
unsigned char AcfBondingIoCheck(void)
unsigned char AcfBondingIoCheckWithHandle(DL_HANDLE)
unsigned char DoCalibration(uint16_t, uint16_t, uint16_t, uint16_t*, uint16_t*, unsigned char*)
unsigned char DoCalibrationWithHandle(DL_HANDLE, uint16_t, uint16_t, uint16_t, uint16_t*, uint16_t*, unsigned char*)
unsigned char OutputCalibrationImage(unsigned char*, unsigned char)
unsigned char OutputCalibrationImageWithHandle(DL_HANDLE, unsigned char*, unsigned char)
unsigned char OutputBaseImage(unsigned char*)
unsigned char OutputBaseImageWithHandle(DL_HANDLE, unsigned char*)
unsigned char OutputDAC(unsigned char*)
unsigned char OutputDACWithHandle(DL_HANDLE, unsigned char*)
unsigned char UpdateBaseImage(void)
unsigned char ReadRegister(unsigned char, unsigned char*)
unsigned char ReadRegisterEx(unsigned char, unsigned char, unsigned char*)
unsigned char ReadRegisterWithHandle(DL_HANDLE, unsigned char, unsigned char*)
unsigned char WriteRegister(unsigned char, unsigned char)
unsigned char WriteRegisterEx(unsigned char, unsigned char, unsigned char)
unsigned char WriteRegisterAsDefault(unsigned char, unsigned char, unsigned char)
unsigned char WriteRegisterWithHandle(DL_HANDLE, unsigned char, unsigned char)
unsigned char WriteRegisterAsDefaultWithHandle(DL_HANDLE, unsigned char, unsigned char)
unsigned char QuerySize(int*, int*)
unsigned char QuerySize_16(int*, int*)
unsigned char QuerySizeEx(int*, int*, unsigned char*)
unsigned char QuerySizeWithHandle(DL_HANDLE, int*, int*)
unsigned char QuerySizeWithHandle_16(DL_HANDLE, int*, int*)
unsigned char GetRawImage(unsigned char*)
unsigned char GetRawImageWithHandle(DL_HANDLE, unsigned char*)
unsigned char GetCurrentImage(unsigned char*)
unsigned char GetCurrentImageWithHandle(DL_HANDLE, unsigned char*)
unsigned char DumpFlashImage(unsigned char*)
unsigned char DumpFlashImageWithHandle(DL_HANDLE, unsigned char*)
unsigned char GetBufferImage(int, int, unsigned char*)
unsigned char SimpleGetImage(unsigned char*, int*)
unsigned char SimpleGetImageWithHandle(DL_HANDLE, unsigned char*, int*)
int SimpleGetFingerprint(unsigned char*)
unsigned char SimpleSentImage(unsigned char*)
unsigned char SimpleSentImageWithHandle(DL_HANDLE, unsigned char*)
unsigned char CheckImage(unsigned char*)
unsigned char DoDeleteFingerRequest(unsigned char)
unsigned char SmartCard_delete_finger(unsigned char)
unsigned char BeginDeleteEnrolledFingerProcedure(DL_RESULT_CALLBACK)
unsigned char BeginDeleteEnrolledByFingerIdProcedure(unsigned char, DL_RESULT_CALLBACK)
unsigned char IssueCard(void)
unsigned char CheckCardIssued(unsigned char*)
unsigned char BeginIssueCardProcedure(DL_RESULT_CALLBACK)
unsigned char GetFirmwareVersion(int, int, unsigned char*)
unsigned char GetFirmwareVersionWithHandle(DL_HANDLE, int, int, unsigned char*)
unsigned char VendorCodeOperation(unsigned char, uint16_t*, unsigned char)
unsigned char VendorCodeOperationWithHandle(DL_HANDLE, unsigned char, uint16_t*, unsigned char)
unsigned char VendorCodeOperationEx(unsigned char, unsigned char*)
unsigned char VendorCodeOperationWithHandleEx(DL_HANDLE, unsigned char, unsigned char*)
int WriteVendorCode(const unsigned char*, int)
unsigned char GetSecureVendorCode(unsigned char*)
unsigned char GetSecureVendorCodeWithHandle(DL_HANDLE, unsigned char*)
unsigned char ConfirmSecureVendorCode(uint16_t)
unsigned char ConfirmSecureVendorCodeWithHandle(DL_HANDLE, uint16_t)
int ConfirmSecureVendorCodeEx(const unsigned char*, int)
unsigned char ConfirmSecureVendorCodeWithHandleEx(DL_HANDLE, const unsigned char*)
unsigned char CheckCTModule(unsigned char*)
unsigned char ProductInfoOperation(unsigned char, uint16_t, unsigned char*)
unsigned char ProductInfoOperationWithHandle(DL_HANDLE, unsigned char, uint16_t, unsigned char*)
unsigned char FlashOperation(unsigned char, uint16_t, unsigned char*)
unsigned char FlashOperationWithHandle(DL_HANDLE, unsigned char, uint16_t, unsigned char*)
int ZeroInitialLimitTime(void)
int SetInitialLimitTime_10(void)
int IsFingerOn(void)
int FingerStatus(unsigned char*)
unsigned char DoVerifyRequest(unsigned char)
unsigned char DoIdentifyRequest(unsigned char*)
unsigned char DoIdentifyRequestEx(unsigned char*, unsigned char*)
unsigned char GetVerifyPeriod(int*, int*)
unsigned char BeginVerifyProcedure(DL_VERIFY_CALLBACK)
unsigned char SmartCard_Verify(int*, int*, DL_VERIFY_CALLBACK)
unsigned char QueryEnrollAmount(unsigned char, int*)
unsigned char DoEnrollRequest(unsigned char)
unsigned char CheckEnrollStatus(void)
unsigned char RegModuleEx(DL_HANDLE, unsigned char, unsigned char*)
unsigned char max_enroll_per_finger(unsigned char*)
unsigned char BeginEnrollmentProcedure(unsigned char, unsigned char, DL_ENROLL_CALLBACK)
unsigned char SmartCard_Enrollment(unsigned char, unsigned char, int*, int*, DL_ENROLL_CALLBACK)
unsigned char CompleteEnrollmentProcedure(void)
unsigned char CompleteVerifyProcedure(void)
unsigned char StopEnrollmentProcedure(void)
unsigned char StopVerifyProcedure(void)
unsigned char SmartCard_StopEnroll(void)
unsigned char SmartCard_StopVerify(void)
unsigned char GetIdentifyImage(unsigned char*)
unsigned char GetEnrollImage(unsigned char*)
unsigned char GetVerifyImage(unsigned char*)
int Trans16To8Img(const unsigned char*, unsigned char*, int, int)
int DeviceConnection(const wchar_t*, const wchar_t*)
int CheckDeviceConnection(void)
int CheckDeviceConnectionNoFwCheck(void)
int CheckDeviceConnectionWithFirmwareVer(const wchar_t*)
int GetDevConnectionByVendorCode(int)
int OpenDevice(void)
void CloseDevice(void)
"""

_C_TYPES: Dict[str, Any] = {
    "void": None,
    "int": ctypes.c_int,
    "unsigned char": ctypes.c_ubyte,
    "uint16_t": ctypes.c_uint16,
    "uint32_t": ctypes.c_uint32,
    "DL_HANDLE": ctypes.c_void_p,
    "void*": ctypes.c_void_p,
    "int*": ctypes.POINTER(ctypes.c_int),
    "unsigned char*": _u8p,
    "const unsigned char*": _u8p,
    "uint16_t*": ctypes.POINTER(ctypes.c_uint16),
    "DL_HANDLE*": ctypes.POINTER(ctypes.c_void_p),
    "const wchar_t*": ctypes.c_wchar_p,
    "wchar_t(*)[DL_DEVICE_PATH_CHARS]": ctypes.POINTER(ctypes.c_wchar * DEVICE_PATH_CHARS),
    "DL_ENROLL_CALLBACK": ENROLL_CALLBACK,
    "DL_VERIFY_CALLBACK": VERIFY_CALLBACK,
    "DL_RESULT_CALLBACK": RESULT_CALLBACK,
}


def parse_prototypes(text: str) -> Dict[str, Tuple[str, List[str]]]:
    """``{name: (result type, [argument types])}`` from lines like PROTOTYPES'."""
    table: Dict[str, Tuple[str, List[str]]] = {}
    for line in text.strip().splitlines():
        head, _, args = line.partition("(")
        result, _, name = head.strip().rpartition(" ")
        arguments = args.rstrip(")").strip()
        kinds = [] if arguments == "void" else [a.strip() for a in arguments.split(", ")]
        table[name] = (result.strip(), kinds)
    return table


class Library:
    """The loaded DactylLink library with every export typed.

    ``path`` is the file that was loaded.  Exports are attributes, called
    exactly as the header declares them (``lib.QuerySizeEx(...)``).
    """

    def __init__(self, path: str) -> None:
        self.path: str = path
        loader = ctypes.WinDLL if _WINDOWS else ctypes.CDLL  # type: ignore[attr-defined]
        self._dll = loader(path)
        for name, (result, arguments) in parse_prototypes(PROTOTYPES).items():
            function = getattr(self._dll, name)
            function.restype = _C_TYPES[result]
            function.argtypes = [_C_TYPES[a] for a in arguments]
            setattr(self, name, function)

    def __getattr__(self, name: str) -> Any:  # only reached for unknown names
        raise AttributeError(f"DactylLink has no export {name}")

    def __repr__(self) -> str:
        return f"Library({self.path!r})"


def _candidates(explicit: Optional[Union[str, "os.PathLike[str]"]]) -> List[Tuple[str, str]]:
    """(how it was found, what to load) in the order they are tried."""
    found: List[Tuple[str, str]] = []
    if explicit is not None:
        found.append(("the library= argument", os.fspath(explicit)))
    elif os.environ.get(LIBRARY_VARIABLE):
        found.append((LIBRARY_VARIABLE, os.environ[LIBRARY_VARIABLE]))
    here = Path(__file__).resolve().parent
    for name in _FILE_NAMES:
        found.append(("beside the package", str(here / name)))
    system = ctypes.util.find_library("DactylLink")
    if system:
        found.append(("the system's search (find_library)", system))
    for name in _FILE_NAMES:
        found.append(("the system's search", name))
    return found


def load_library(path: Optional[Union[str, "os.PathLike[str]"]] = None) -> Library:
    """Loads the library: ``path``, else ``$DACTYLLINK_LIBRARY``, else the file
    beside this package, else the system's search.

    The argument wins over the variable.  Raises :class:`~dactyllink.LibraryNotFoundError` listing every
    place tried and why each failed.  The library's diagnostic log goes to
    ``DACTYLLINK_LOG_DIR`` when set; else, for an interpreter installed for
    every user, to ``DactylLink/SmartCard_Log`` in the user's state folder.
    """
    tried: List[str] = []
    for how, candidate in _candidates(path):
        if os.sep in candidate or (os.altsep and os.altsep in candidate):
            if not os.path.exists(candidate):
                tried.append(f"{candidate} ({how}): no such file")
                continue
        try:
            return Library(candidate)
        except (OSError, AttributeError) as failure:
            tried.append(f"{candidate} ({how}): {failure}")
    raise LibraryNotFoundError(tried)


_default: Optional[Library] = None
_default_lock = threading.Lock()


def default_library() -> Library:
    """The library loaded once for the process (see :func:`load_library`)."""
    global _default
    with _default_lock:
        if _default is None:
            _default = load_library()
        return _default
