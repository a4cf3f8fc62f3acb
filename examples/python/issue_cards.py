#!/usr/bin/env python3
"""Issues cards on a production line, with one JSON audit line per card.

    issue_cards.py [--cards 1] [--fingers 1 2] [--steps 3] [--timeout 60] [--virtual]

For each card: enrolls the fingers (with at most the presses the card allows
a finger), verifies each, identifies one, issues the card and checks it.  A
card that fails at any step is left without half-enrolled slots: the slots it
enrolled are deleted (a failed enrollment closes the reader, so a new one is
opened to do it).  The library keeps one current reader per process: run one
process per reader to drive several.  With --virtual each card is a fresh
dactyl-sim virtual card that presses a synthetic finger whenever it waits.
Exit status 0 when every card was issued.
"""

from __future__ import annotations

import argparse
import contextlib
import json
import sys
import time
from typing import Any, Dict, Iterator, List

import dactyllink
from dactyllink import Code


class CardFailed(Exception):
    """A step of the card's issuing did not give what it must."""


def issue(reader: dactyllink.Reader, fingers: List[int], steps: int, timeout: float, record: Dict[str, Any]) -> None:
    steps = min(steps, reader.max_templates_per_finger())
    record["firmware"] = reader.firmware_version()
    for finger in fingers:
        outcome = reader.enroll(finger, steps).wait(timeout=timeout)
        record["enrolled"].append(finger)
        if outcome.code != Code.EVT_ENROLL_DONE:
            raise CardFailed(f"the enrollment of finger {finger} ended with {outcome.code}")
    for finger in fingers:
        verdict = reader.verify(finger, timeout=timeout)
        if verdict != Code.CODE_MATCH:
            raise CardFailed(f"finger {finger} did not verify: {verdict}")
    found = reader.identify(timeout=timeout)
    if found.finger not in fingers:
        raise CardFailed(f"the identification found {found.code}, finger {found.finger}")
    reader.issue_card()
    if not reader.card_issued():
        raise CardFailed("the card does not say it is issued")
    record["issued"] = True


def clean_up(reader: dactyllink.Reader, fingers: List[int]) -> None:
    """Deletes the slots a failed card enrolled, on a reader opened anew if the library closed it."""
    with contextlib.ExitStack() as stack:
        if not reader.is_open:
            reader = stack.enter_context(dactyllink.Reader())
        for finger in fingers:
            reader.delete(finger)


def one_card(number: int, fingers: List[int], steps: int, timeout: float) -> Dict[str, Any]:
    record: Dict[str, Any] = {"card": number, "issued": False, "enrolled": []}
    began = time.monotonic()
    try:
        with dactyllink.Reader() as reader:
            try:
                issue(reader, fingers, steps, timeout, record)
            except (CardFailed, dactyllink.DactylLinkError, TimeoutError) as failure:
                record["error"] = str(failure)
                clean_up(reader, record["enrolled"])
                record["cleaned"] = True
    except dactyllink.DactylLinkError as failure:  # no reader, or the clean-up failed
        record["error"] = str(failure)
    record["seconds"] = round(time.monotonic() - began, 2)
    return record


@contextlib.contextmanager
def card(virtual: bool) -> Iterator[None]:
    if not virtual:
        yield
        return
    from dactyllink.testing import virtual_reader
    with virtual_reader(auto=7):
        yield


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cards", type=int, default=1)
    parser.add_argument("--fingers", type=int, nargs="+", default=[1, 2], choices=list(dactyllink.FINGERS))
    parser.add_argument("--steps", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=60.0, help="seconds to wait for each finger")
    parser.add_argument("--virtual", action="store_true", help="a dactyl-sim virtual card for each card")
    args = parser.parse_args()
    issued = 0
    for number in range(1, args.cards + 1):
        with card(args.virtual):
            record = one_card(number, args.fingers, args.steps, args.timeout)
        print(json.dumps(record), flush=True)
        issued += record["issued"]
    return 0 if issued == args.cards else 1


if __name__ == "__main__":
    sys.exit(main())
