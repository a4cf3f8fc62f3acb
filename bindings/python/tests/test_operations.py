"""Whole operations against the virtual reader: the card captures, matches and
keeps the templates; the tests press, lift and unplug through its control
channel and wait on what the card reports, never on the clock."""

from __future__ import annotations

import threading
from typing import Any, Callable

import pytest

from dactyllink import ALL_FINGERS, Code, DactylLinkError, Reader
from dactyllink.testing import VirtualReader

E = Code  # short names in the tables of expected events
CHECK_ENROLL_STATUS = 0x11  # the card's command that reports an enrollment press
VERIFY_CAPTURE_STATUS = "0x20:1"  # the card's report of a verification's capture


def in_thread(call: Callable[[], Any]) -> Callable[[], Any]:
    """Runs ``call`` on a thread; the returned function joins it and gives its
    result (or raises what it raised)."""
    outcome: dict[str, Any] = {}

    def run() -> None:
        try:
            outcome["value"] = call()
        except BaseException as failure:  # handed to the test's thread
            outcome["error"] = failure

    thread = threading.Thread(target=run)
    thread.start()

    def join() -> Any:
        thread.join(60)
        assert not thread.is_alive(), "the call never returned"
        if "error" in outcome:
            raise outcome["error"]
        return outcome["value"]

    return join


def test_whole_cycle_enroll_verify_identify_delete(sim: VirtualReader, reader: Reader) -> None:
    sim.auto(7)
    steps = [reader.enroll_step(2) for _ in range(3)]
    assert [s.code for s in steps] == [E.CODE_OK] * 3
    assert all(s.image is not None and s.image.depth == 16 for s in steps)
    assert reader.enroll_count(2) == 3

    assert reader.verify(2) == E.CODE_MATCH
    assert reader.identify().finger == 2
    sim.auto(8)
    assert reader.verify(2) == E.CODE_NOT_MATCH
    assert reader.identify().code == E.CODE_NOT_MATCH

    reader.delete(2)
    assert reader.enroll_count(2) == 0
    sim.auto(7)
    assert reader.identify().code == E.CODE_NOT_MATCH


def test_background_enrollment_reports_every_press(sim: VirtualReader, reader: Reader) -> None:
    sim.auto(7)
    with reader.enroll(1, steps=2) as procedure:
        events = list(procedure)
    assert [e.code for e in events] == [E.EVT_WAIT_FINGER, E.EVT_FINGER_CAPTURED, E.CODE_OK,
                                        E.EVT_WAIT_FINGER, E.EVT_FINGER_CAPTURED, E.EVT_ENROLL_DONE]
    assert [e.image is not None for e in events] == [False, False, True, False, False, True]
    assert events[-1].final and events[-1].image is not None and events[-1].image.depth == 8
    assert reader.enroll_count(1) == 2
    assert reader.verify(1) == E.CODE_MATCH


def test_background_enrollment_is_cancelled_while_it_waits(sim: VirtualReader, reader: Reader) -> None:
    # The card answers the first status request busy: once that fault is used
    # up, the library is polling for the press and the cancel lands there.
    sim.fault(f"status {CHECK_ENROLL_STATUS} {int(E.CODE_BUSY)} 1")
    with reader.enroll(4, steps=3) as procedure:
        codes = []
        for event in procedure:
            codes.append(event.code)
            if event.code == E.EVT_WAIT_FINGER:
                sim.wait_for_status("faults 0")
                assert procedure.cancel()
    assert codes == [E.EVT_WAIT_FINGER, E.CODE_CANCELING, E.EVT_CANCELLED]
    assert procedure.outcome is not None and procedure.outcome.code == E.EVT_CANCELLED
    # The slot holds nothing, and the reader stays open.
    assert reader.enroll_count(4) == 0


def test_fake_finger_in_background_enrollment_asks_the_press_again(sim: VirtualReader, reader: Reader) -> None:
    seen = []
    with reader.enroll(5, steps=1) as procedure:
        for event in procedure:
            seen.append((event.code, event.image is not None))
            if event.code == E.EVT_WAIT_FINGER:
                sim.press_fake() if len(seen) == 1 else sim.press(7)
    assert seen == [(E.EVT_WAIT_FINGER, False), (E.CODE_FAKE_FINGER, False), (E.CODE_FAKE_FINGER, True),
                    (E.EVT_WAIT_FINGER, False), (E.EVT_FINGER_CAPTURED, False), (E.EVT_ENROLL_DONE, True)]


@pytest.mark.parametrize("operation, result", [
    (lambda r: r.verify(1), E.CODE_FAKE_FINGER),
    (lambda r: (r.start_enroll_step(1), r.wait_enroll_step())[1], E.CODE_FAKE_FINGER),
    (lambda r: r.check_image().code, E.CODE_FAKE_FINGER),
    (lambda r: r.identify().code, E.CODE_NOT_MATCH),
], ids=["verify", "enroll step", "image check", "identify"])
def test_fake_finger_is_a_result(sim: VirtualReader, reader: Reader, operation: Callable[[Reader], Any],
                                 result: Code) -> None:
    sim.press_fake()
    assert operation(reader) == result


@pytest.mark.parametrize("operation, waiting, command", [
    (lambda r: r.identify(), "operation identify waiting-for-finger", "DoIdentifyRequest"),
    (lambda r: r.enroll_step(1), "operation enroll waiting-for-finger", "CheckEnrollStatus"),
    (lambda r: r.check_image(), "operation image-check waiting-for-finger", "CheckImage"),
], ids=["identify", "enroll step", "image check"])
def test_unplug_while_the_card_waits_for_the_finger(sim: VirtualReader, reader: Reader,
                                                    operation: Callable[[Reader], Any], waiting: str,
                                                    command: str) -> None:
    join = in_thread(lambda: operation(reader))
    sim.wait_for_status(waiting)
    sim.unplug()
    with pytest.raises(DactylLinkError) as failure:
        join()
    assert (failure.value.command, failure.value.code) == (command, E.CODE_ERROR)
    sim.plug()
    reader.close()
    with Reader() as again:
        assert again.firmware_version().startswith("DactylFW")


def test_a_failed_press_ends_a_background_enrollment(sim: VirtualReader, reader: Reader) -> None:
    sim.fault(f"status {CHECK_ENROLL_STATUS} {int(E.CODE_ERROR)} 1")
    with reader.enroll(1, steps=3) as procedure:
        events = list(procedure)
    # The failed press, then the final report; the library closed the reader.
    assert [(e.code, e.final) for e in events] == [(E.EVT_WAIT_FINGER, False), (E.CODE_ERROR, False),
                                                   (E.CODE_ERROR, True)]


def test_cancel_ends_a_verification_that_waits(sim: VirtualReader, reader: Reader) -> None:
    # The first status request answers busy: once used up, the library polls.
    sim.fault(f"status {VERIFY_CAPTURE_STATUS} {int(E.CODE_BUSY)} 1")
    join = in_thread(lambda: reader.verify(1))
    sim.wait_for_status("faults 0")
    assert reader.cancel()
    assert join() == E.CODE_CANCELING


@pytest.mark.parametrize("finger, code, matched", [(7, E.CODE_MATCH, 3), (8, E.CODE_NOT_MATCH, None)])
def test_background_verification(sim: VirtualReader, reader: Reader, finger: int, code: Code,
                                 matched: int) -> None:
    sim.auto(7)
    reader.enroll_step(3)
    sim.auto(finger)
    with reader.verify_in_background() as procedure:
        events = list(procedure)
    assert [e.code for e in events] == [E.EVT_WAIT_FINGER, code]
    assert events[-1].finger == matched and events[-1].image is not None


def test_background_verification_is_cancelled(reader: Reader) -> None:
    with reader.verify_in_background() as procedure:
        assert next(procedure).code == E.EVT_WAIT_FINGER
        procedure.cancel()
        assert [e.code for e in procedure] == [E.CODE_CANCELING, E.EVT_CANCELLED]


def test_background_deletion_reports_its_result(sim: VirtualReader, reader: Reader) -> None:
    sim.auto(7)
    reader.enroll_step(1)
    reader.enroll_step(2)
    assert reader.delete_in_background(1).wait(60) == E.CODE_OK
    assert (reader.enroll_count(1), reader.enroll_count(2)) == (0, 1)
    assert reader.delete_in_background(ALL_FINGERS).wait(60) == E.CODE_OK
    assert reader.enroll_count(2) == 0


def test_identify_image_and_upload(sim: VirtualReader, reader: Reader) -> None:
    sim.auto(7)
    reader.enroll_step(4)
    assert reader.identify().finger == 4
    image = reader.identify_image()
    assert (image.width, image.height, image.depth) == (160, 160, 16)
    assert reader.identify_upload(image).finger == 4
