"""The named result and event codes of the library, as one ``IntEnum``.

The members carry the names the C header gives them, without its ``DL_``
prefix: ``Code.CODE_MATCH`` is ``DL_CODE_MATCH`` (5), ``Code.EVT_WAIT_FINGER``
is ``DL_EVT_WAIT_FINGER`` (18).  The tests check this table against the header.
"""

from __future__ import annotations

import enum
from typing import Union


class Code(enum.IntEnum):
    """A result of an export, or an event of a background procedure."""

    #: done; an enrollment press accepted
    CODE_OK = 1
    #: failed; also "started" for the deletion and issuing starters
    CODE_ERROR = 2
    #: the reader is still working (only seen by raw callers)
    CODE_BUSY = 3
    #: the finger matched
    CODE_MATCH = 5
    #: no match, or a check that failed
    CODE_NOT_MATCH = 6
    #: the reader took the press for a fake finger
    CODE_FAKE_FINGER = 7
    #: cancelled
    CODE_CANCELING = 8
    #: the reader does not know the command
    CODE_UNKNOWN_CMD = 9
    #: finger status: no finger (the reader waits for one)
    CODE_FINGER_STATE_13 = 13
    #: an upload's other accepting status
    CODE_UPLOAD_FINAL = 14
    #: finger status: no finger (it was lifted)
    CODE_FINGER_STATE_15 = 15
    #: a procedure of the same kind still runs
    CODE_PROCEDURE_RUNNING = 16
    #: the last enrollment press was accepted
    EVT_ENROLL_DONE = 17
    #: waiting for the finger
    EVT_WAIT_FINGER = 18
    #: the press was taken
    EVT_FINGER_CAPTURED = 19
    #: the procedure ended after a cancel
    EVT_CANCELLED = 20

    # The name on every Python: a plain IntEnum prints "Code.CODE_MATCH" before
    # 3.11 and "5" from 3.11 on; audit lines and messages want the name.
    def __str__(self) -> str:
        return self.name

    def __format__(self, format_text: str) -> str:
        return self.name if not format_text else format(int(self), format_text)


def as_code(value: int) -> Union[Code, int]:
    """``value`` as a :class:`Code` when it is a named one, else the plain int."""
    try:
        return Code(value)
    except ValueError:
        return value
