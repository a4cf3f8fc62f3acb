"""Faults a production line met, each reproduced against the virtual reader."""

from __future__ import annotations

import threading
from typing import Any, Callable

import pytest

from dactyllink import Code, Reader
from dactyllink.procedures import EnrollProcedure
from dactyllink.testing import VirtualReader

E = Code


def finishes(sim: VirtualReader, call: Callable[[], Any]) -> Any:
    """Runs ``call`` on a thread and gives its result. A call still waiting
    after the hang guard is released by pressing a finger, then fails the test."""
    outcome: dict[str, Any] = {}

    def run() -> None:
        try:
            outcome["value"] = call()
        except BaseException as failure:
            outcome["error"] = failure

    thread = threading.Thread(target=run)
    thread.start()
    thread.join(30)
    if thread.is_alive():
        sim.auto(7)
        thread.join(60)
        pytest.fail("the call waited for a finger")
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]


@pytest.mark.parametrize("stop", [
    lambda p: p.close(),
    lambda p: (p.cancel(), p.wait())[1],
], ids=["close", "cancel then wait"])
def test_a_stop_right_after_an_enrollment_starts_ends_it(sim: VirtualReader, reader: Reader,
                                                         stop: Callable[[EnrollProcedure], Any]) -> None:
    for _ in range(3):
        procedure = reader.enroll(2, steps=3)
        finishes(sim, lambda: stop(procedure))
        assert procedure.outcome is not None and procedure.outcome.code == E.EVT_CANCELLED
        assert reader.enroll_count(2) == 0
