#!/usr/bin/env python3
"""Enrolls a finger into a slot, verifies and identifies it, and deletes it again.

    enroll_and_verify.py [--finger 1] [--steps 3] [--png press.png] [--keep] [--virtual]

On an attached reader you press your finger when asked.  With --virtual, a
dactyl-sim virtual reader (DACTYLLINK_SIM or PATH) serves the run and presses
a synthetic finger whenever the card waits for one.  Exit status 0 when the
finger matched, 1 otherwise.
"""

from __future__ import annotations

import argparse
import contextlib
import sys

import dactyllink
from dactyllink import Code


def run(finger: int, steps: int, png: str | None, keep: bool) -> int:
    readers = dactyllink.list_readers()
    print("readers:", ", ".join(r.path for r in readers) or "none")
    with dactyllink.Reader() as reader:
        print("firmware:", reader.firmware_version(), "| sensor:", reader.query_size())
        with reader.enroll(finger, steps) as enrollment:
            for event in enrollment:
                if event.code == Code.EVT_WAIT_FINGER:
                    print("  press your finger")
                elif event.code in (Code.CODE_OK, Code.EVT_ENROLL_DONE):
                    print("  press accepted")
        if enrollment.outcome is None or enrollment.outcome.code != Code.EVT_ENROLL_DONE:
            print("enrollment failed:", enrollment.outcome)
            return 1
        print(f"finger {finger} enrolled with {reader.enroll_count(finger)} templates")

        print("verify: press your finger")
        verdict = reader.verify(finger)
        print("verify:", verdict.name if isinstance(verdict, Code) else verdict)
        print("identify: press your finger")
        found = reader.identify()
        print("identify:", f"finger {found.finger}" if found.matched else "no match")
        if png:
            reader.identify_image().to_display().save_png(png)
            print("image saved to", png)
        if not keep:
            reader.delete(finger)
            print(f"finger {finger} deleted")
        return 0 if verdict == Code.CODE_MATCH and found.finger == finger else 1


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--finger", type=int, default=1, choices=range(1, 6))
    parser.add_argument("--steps", type=int, default=3)
    parser.add_argument("--png", help="save the identified press as this PNG file")
    parser.add_argument("--keep", action="store_true", help="keep the enrolled finger")
    parser.add_argument("--virtual", action="store_true", help="run on a dactyl-sim virtual reader")
    options = parser.parse_args()
    with contextlib.ExitStack() as stack:
        if options.virtual:
            from dactyllink.testing import virtual_reader

            stack.enter_context(virtual_reader(auto=7))
        try:
            status = run(options.finger, options.steps, options.png, options.keep)
        except dactyllink.DactylLinkError as failure:
            print("error:", failure, file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
