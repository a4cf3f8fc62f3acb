"""Faults a production line met, each reproduced against the virtual reader."""

from __future__ import annotations

import gc
import logging
import os
import signal
import subprocess
import sys
import tempfile
import threading
import weakref
from pathlib import Path
from typing import Any, Callable

import pytest

from dactyllink import Code, DactylLinkError, Reader, ReaderInUseError, list_readers
from dactyllink.procedures import EnrollProcedure, ResultProcedure
from dactyllink.testing import VirtualReader, virtual_reader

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


def _finish(procedure: Any) -> Any:
    return procedure.wait(60) if isinstance(procedure, ResultProcedure) else procedure.wait()


@pytest.mark.parametrize("start", [
    lambda r: r.enroll(1, steps=1),
    lambda r: r.verify_in_background(),
    lambda r: r.delete_in_background(1),
], ids=["enrollment", "verification", "deletion"])
def test_a_finished_procedure_is_let_go(sim: VirtualReader, reader: Reader, start: Callable[[Reader], Any]) -> None:
    # A line runs thousands of procedures: none may keep its callback and
    # images once later runs of its kind have replaced it.
    sim.auto(7)
    first = start(reader)
    _finish(first)
    gone = weakref.ref(first)
    del first
    for _ in range(2):
        _finish(start(reader))
    gc.collect()
    assert gone() is None


def test_an_outcome_prints_its_image_in_one_short_line(sim: VirtualReader, reader: Reader) -> None:
    sim.auto(7)
    outcome = reader.enroll(1, steps=1).wait()
    assert outcome.image is not None
    assert repr(outcome.image) == "Image(160 x 160, 8 bits, 25600 bytes)"
    assert len(repr(outcome)) < 200


CHECK_ENROLL_STATUS = 0x11  # the card's command that reports an enrollment press


@pytest.mark.parametrize("closing_run", [
    lambda s, r: (s.fault(f"status {CHECK_ENROLL_STATUS} {int(E.CODE_ERROR)} 1"), r.enroll(1, steps=2).wait()),
    lambda s, r: r.issue_card_in_background().wait(60),
], ids=["failed enrollment", "card issuing"])
def test_a_run_that_closes_the_reader_has_closed_it_when_it_reports(
        sim: VirtualReader, closing_run: Callable[[VirtualReader, Reader], Any]) -> None:
    for _ in range(4):
        closing_run(sim, Reader())
        # Opened at once, as the package advises: the ended run must not close it.
        with Reader() as again:
            assert again.firmware_version().startswith("DactylFW")
            assert again.enroll_count(1) == 0


QUERY_ENROLL_AMOUNT = 0x13  # the card's command that reports a slot's templates


@pytest.mark.parametrize("what, arguments", [
    ("status 0x13 2", {"count": 2}),
    ("status 0x13 2 --count 2", {}),
    ("status 0x13 2", {"stage": 0, "count": 2}),
    ("status 0x13 2 --stage 0 --count 2", {}),
], ids=["count argument", "count option", "stage and count arguments", "stage and count options"])
def test_a_fault_takes_stage_and_count_as_dactyl_sim_fault_does(
        sim: VirtualReader, reader: Reader, what: str, arguments: dict[str, int]) -> None:
    sim.fault(what, **arguments)
    outcomes = []
    for _ in range(3):
        try:
            outcomes.append(reader.enroll_count(1))
        except DactylLinkError as failure:
            outcomes.append(failure.code)
    assert outcomes == [E.CODE_ERROR, E.CODE_ERROR, 0]


def test_virtual_readers_started_inside_each_other_are_listed_together(sim: VirtualReader) -> None:
    with virtual_reader() as second:
        assert [info.path for info in list_readers()] == [sim.path, second.path]


def test_the_folder_is_an_option() -> None:
    # A short folder: the control sockets' paths are limited to about 100 bytes.
    with tempfile.TemporaryDirectory(prefix="dl") as name:
        folder = Path(name)
        with virtual_reader(folder=folder) as first, virtual_reader(options=["--dir", name]) as second:
            assert first.folder == second.folder == folder
            assert [info.path for info in list_readers()] == [first.path, second.path]


def test_a_second_current_reader_is_refused_and_the_first_keeps_working(sim: VirtualReader, reader: Reader) -> None:
    with pytest.raises(ReaderInUseError):
        Reader()
    assert Reader.current() is reader
    assert reader.is_open and reader.firmware_version().startswith("DactylFW")


@pytest.mark.parametrize("closing_run", [
    lambda s, r: (s.fault(f"status {CHECK_ENROLL_STATUS} {int(E.CODE_ERROR)} 1"), r.enroll(1, steps=2).wait()),
    lambda s, r: r.issue_card_in_background().wait(60),
], ids=["failed enrollment", "card issuing"])
def test_a_reader_the_library_closed_says_so(sim: VirtualReader, reader: Reader,
                                             closing_run: Callable[[VirtualReader, Reader], Any]) -> None:
    closing_run(sim, reader)
    assert not reader.is_open and "closed" in repr(reader)
    assert Reader.current() is None


def test_a_path_opens_that_reader_or_raises(sim: VirtualReader) -> None:
    with tempfile.TemporaryDirectory(prefix="dl") as name:
        # Another folder: the library now lists only the second reader, whose
        # path ends as the first one's does.
        with virtual_reader(folder=name, options=["--width", "40", "--height", "24"]) as other:
            assert [info.path for info in list_readers()] == [other.path]
            with pytest.raises(DactylLinkError, match="no reader"):
                Reader(sim.path)
            with Reader(other.path) as opened:
                assert opened.geometry.width == 40


@pytest.mark.parametrize("keep, left", [(False, 0), (True, 1)], ids=["cleared", "kept"])
def test_a_cancelled_enrollment_clears_its_accepted_presses_unless_kept(
        sim: VirtualReader, reader: Reader, keep: bool, left: int) -> None:
    waits = 0
    with reader.enroll(3, steps=3, keep_on_cancel=keep) as procedure:
        for event in procedure:
            if event.code == E.EVT_WAIT_FINGER:
                waits += 1
                if waits == 1:
                    sim.press(7)
                else:
                    procedure.cancel()
            elif event.code == E.CODE_OK:
                sim.lift()
    assert procedure.outcome is not None and procedure.outcome.code == E.EVT_CANCELLED
    assert reader.enroll_count(3) == left


def _script(body: str) -> "subprocess.Popen[str]":
    """A Python process of its own running ``body`` (signals go to its main thread)."""
    return subprocess.Popen([sys.executable, "-c", "import dactyllink, sys\n" + body], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


@pytest.mark.parametrize("call, waiting", [
    ("reader.verify(1)", "operation verify waiting-for-finger"),
    ("reader.identify()", "operation identify waiting-for-finger"),
    ("reader.check_image()", "operation image-check waiting-for-finger"),
], ids=["verify", "identify", "image check"])
def test_ctrl_c_cancels_the_cards_wait(sim: VirtualReader, call: str, waiting: str) -> None:
    process = _script("with dactyllink.Reader() as reader:\n"
                      "    try:\n"
                      f"        {call}\n"
                      "    except KeyboardInterrupt:\n"
                      "        print('interrupted', flush=True)\n")
    try:
        sim.wait_for_status(waiting)
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=30)
    finally:
        if process.poll() is None:
            sim.auto(7)
            process.communicate(timeout=60)
    assert out.startswith("interrupted"), err
    assert "cancelled" in sim.status()


def test_the_testing_helper_cleans_up_on_sigterm() -> None:
    process = _script("import signal\n"
                      "from dactyllink.testing import virtual_reader\n"
                      "with virtual_reader() as sim:\n"
                      "    print(sim.folder, sim.process.pid, flush=True)\n"
                      "    signal.pause()\n")
    try:
        assert process.stdout is not None
        folder, pid = process.stdout.readline().split()
        process.terminate()
        assert process.wait(timeout=60) == 143
    finally:
        process.kill()
        process.communicate()
    assert not Path(folder).exists()
    with pytest.raises(ProcessLookupError):
        os.kill(int(pid), 0)


def test_a_background_verify_is_refused_while_an_enrollment_waits(sim: VirtualReader, reader: Reader) -> None:
    with reader.enroll(2, steps=1) as procedure:
        assert next(procedure).code == E.EVT_WAIT_FINGER
        with pytest.raises(DactylLinkError) as refused:
            reader.verify_in_background()
        assert refused.value.command == "BeginVerifyProcedure"
    assert procedure.outcome is not None and procedure.outcome.code == E.EVT_CANCELLED


@pytest.mark.parametrize("call", [
    lambda r: r.enroll(9),
    lambda r: r.enroll(1, steps=0),
    lambda r: r.enroll(1, steps=256),
    lambda r: r.verify(0),
    lambda r: r.enroll_count(6),
    lambda r: r.start_enroll_step(9),
    lambda r: r.delete(9),
    lambda r: r.delete_in_background(0),
], ids=["enroll finger 9", "no steps", "256 steps", "verify finger 0", "count of slot 6", "press for slot 9",
        "delete slot 9", "delete slot 0 in background"])
def test_a_bad_argument_is_refused_before_the_library(sim: VirtualReader, reader: Reader,
                                                      call: Callable[[Reader], Any]) -> None:
    with pytest.raises(ValueError):
        call(reader)
    assert "operation none" in sim.status()


def test_a_code_prints_its_name() -> None:
    assert (str(E.CODE_MATCH), f"{E.EVT_CANCELLED}", f"{E.CODE_OK:d}") == ("CODE_MATCH", "EVT_CANCELLED", "1")


def _second_report(procedure: EnrollProcedure) -> Any:
    assert procedure.next(timeout=60).code == E.EVT_WAIT_FINGER
    return procedure.next(timeout=0.2)


# No finger is ever pressed: each call can only end by its timeout.
@pytest.mark.parametrize("call", [
    lambda r: r.verify(1, timeout=0.2),
    lambda r: r.identify(timeout=0.2),
    lambda r: r.check_image(timeout=0.2),
    lambda r: r.enroll(1).wait(timeout=0.2),
    lambda r: r.verify_in_background().wait(timeout=0.2),
    lambda r: _second_report(r.enroll(1)),
], ids=["verify", "identify", "image check", "enrollment", "background verify", "next report"])
def test_a_timeout_cancels_the_cards_wait(sim: VirtualReader, reader: Reader, call: Callable[[Reader], Any]) -> None:
    with pytest.raises(TimeoutError):
        call(reader)
    assert "waiting-for-finger" not in sim.status()
    # The reader is left usable, with nothing running.
    assert reader.enroll_count(1) == 0
    with reader.verify_in_background() as procedure:
        assert next(procedure).code == E.EVT_WAIT_FINGER


def test_commands_and_reports_are_audited_through_logging(sim: VirtualReader, reader: Reader,
                                                          caplog: pytest.LogCaptureFixture) -> None:
    sim.auto(7)
    with caplog.at_level(logging.INFO, logger="dactyllink"):
        reader.enroll_count(1)
        reader.enroll(1, steps=1).wait()
    records = [(r.command, getattr(r, "result", getattr(r, "event", None))) for r in caplog.records]
    assert records[0] == ("QueryEnrollAmount", E.CODE_OK)
    assert ("BeginEnrollmentProcedure", E.CODE_OK) in records
    assert records[-1] == ("BeginEnrollmentProcedure", E.EVT_ENROLL_DONE)
    assert all(r.name == "dactyllink" for r in caplog.records)
