"""The audit records: the standard ``logging`` logger ``dactyllink``.

One INFO record per command the package sends through the library (its
export, result and duration) and one per report of a background procedure.
Nothing is written unless the application configures logging; the records
carry ``command``, ``result`` and ``duration_ms`` (commands) or ``command``,
``event`` and ``final`` (reports) as attributes for structured handlers.
"""

from __future__ import annotations

import logging
import time

from .codes import as_code

logger = logging.getLogger("dactyllink")
logger.addHandler(logging.NullHandler())


def command(name: str, result: int, started: float) -> None:
    """Records one export's call; ``started`` is its ``time.monotonic()`` start."""
    if logger.isEnabledFor(logging.INFO):
        duration_ms = (time.monotonic() - started) * 1000
        code = as_code(result)
        logger.info("%s -> %s (%.1f ms)", name, code, duration_ms,
                    extra={"command": name, "result": int(result), "duration_ms": duration_ms})


def event(name: str, code: int, final: bool) -> None:
    """Records one report of a background procedure."""
    if logger.isEnabledFor(logging.INFO):
        logger.info("%s reports %s%s", name, as_code(code), " (final)" if final else "",
                    extra={"command": name, "event": int(code), "final": final})
