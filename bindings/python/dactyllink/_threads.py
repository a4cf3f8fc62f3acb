"""Waiting for a library thread to end, known by the id the system gave it.

Some procedures end by closing the reader after their final report; the
package hands that report over only once the thread has done so, so that a
reader opened next is not closed under its caller.
"""

from __future__ import annotations

import ctypes
import os
import sys
import time

# A hang guard only: the thread's last steps take milliseconds.
_GUARD_SECONDS = 10.0
_POLL_SECONDS = 0.002


def wait_for_thread_end(native_id: int) -> None:
    """Returns once the thread with this system id has ended (or after the guard)."""
    if sys.platform.startswith("linux"):
        task = f"/proc/self/task/{native_id}"
        deadline = time.monotonic() + _GUARD_SECONDS
        while os.path.exists(task) and time.monotonic() < deadline:
            time.sleep(_POLL_SECONDS)
    elif sys.platform == "win32":  # pragma: no cover - exercised on Windows only
        kernel32 = getattr(ctypes, "windll").kernel32
        synchronize = 0x00100000
        handle = kernel32.OpenThread(synchronize, False, native_id)
        if handle:
            kernel32.WaitForSingleObject(handle, int(_GUARD_SECONDS * 1000))
            kernel32.CloseHandle(handle)
