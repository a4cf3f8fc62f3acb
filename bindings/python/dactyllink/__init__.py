"""dactyllink: the fingerprint smart-card reader's library, from Python.

A thin layer over the DactylLink shared library (``ctypes``, no compiler):

    >>> import dactyllink
    >>> for info in dactyllink.list_readers():
    ...     print(info.path)
    >>> with dactyllink.Reader() as reader:
    ...     print(reader.firmware_version())
    ...     if reader.verify(1) == dactyllink.Code.CODE_MATCH:
    ...         print("finger 1")

Results are :class:`Code` members; failures raise :class:`DactylLinkError`
with the code and the export's name.  The library is found through
``DACTYLLINK_LIBRARY``, beside this package, or the system's search
(:func:`load_library`).  :mod:`dactyllink.testing` starts virtual readers.
"""

from ._library import LIBRARY_VARIABLE, Library, default_library, load_library
from .codes import Code
from .errors import DactylLinkError, LibraryNotFoundError, ReaderInUseError
from .image import Geometry, Image
from .procedures import EnrollProcedure, ProcedureEvent, ResultProcedure, VerifyProcedure
from .reader import (ALL_FINGERS, FINGERS, PRODUCT, VENDOR, Calibration, CheckResult, EnrollStep, ICType,
                     Identification, ImageCheck, ProductInfo, Reader, ReaderInfo, VerifyPeriod, WoeStatus,
                     list_readers)

__version__ = "0.1.0"

__all__ = [
    "ALL_FINGERS", "FINGERS", "Calibration", "CheckResult", "Code", "DactylLinkError", "EnrollProcedure", "EnrollStep",
    "Geometry", "ICType", "Identification", "Image", "ImageCheck", "LIBRARY_VARIABLE", "Library",
    "LibraryNotFoundError", "PRODUCT", "ProcedureEvent", "ProductInfo", "Reader", "ReaderInfo",
    "ReaderInUseError", "ResultProcedure", "VENDOR", "VerifyPeriod", "VerifyProcedure", "WoeStatus", "default_library",
    "list_readers", "load_library",
]
