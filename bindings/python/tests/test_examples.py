"""The examples, run as a line would run them, against virtual readers."""

from __future__ import annotations

import importlib.util
import json
import subprocess
import sys
from pathlib import Path
from types import ModuleType

import pytest

from dactyllink import Code, Reader
from dactyllink.testing import VirtualReader

EXAMPLES = Path(__file__).resolve().parents[3] / "examples" / "python"
CHECK_ENROLL_STATUS = 0x11
VERIFY_CAPTURE_STATUS = "0x20:1"


def _example(name: str) -> ModuleType:
    found = importlib.util.spec_from_file_location(name, EXAMPLES / f"{name}.py")
    assert found is not None and found.loader is not None
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def test_issue_cards_issues_each_card_with_one_audit_line() -> None:
    done = subprocess.run([sys.executable, str(EXAMPLES / "issue_cards.py"), "--virtual", "--cards", "2",
                           "--steps", "1"], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    records = [json.loads(line) for line in done.stdout.splitlines()]
    assert [(r["card"], r["issued"], r["enrolled"]) for r in records] == [(1, True, [1, 2]), (2, True, [1, 2])]


@pytest.mark.parametrize("fault", [
    f"status {CHECK_ENROLL_STATUS} {int(Code.CODE_ERROR)}",  # the library closes the reader
    f"status {VERIFY_CAPTURE_STATUS} {int(Code.CODE_ERROR)}",  # both fingers are enrolled by then
], ids=["enrollment fails", "verification fails"])
def test_a_failed_card_is_left_without_enrolled_slots(sim: VirtualReader, fault: str) -> None:
    sim.auto(7)
    sim.fault(fault)
    record = _example("issue_cards").one_card(1, [1, 2], 1, 60.0)
    assert not record["issued"] and record["cleaned"] and "error" in record
    with Reader() as reader:
        assert [reader.enroll_count(finger) for finger in (1, 2)] == [0, 0]
