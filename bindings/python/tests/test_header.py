"""The package's codes and prototypes against the public header."""

from __future__ import annotations

import re

from dactyllink import Code
from dactyllink._library import PROTOTYPES, parse_prototypes


def test_code_enum_is_exactly_the_headers_named_codes(header_text: str) -> None:
    named = {name: int(value) for name, value in re.findall(r"\bDL_((?:CODE|EVT)_\w+)\s*=\s*(\d+)", header_text)}
    assert named, "no codes found in the header"
    assert {member.name: member.value for member in Code} == named


def _declarations(header_text: str) -> dict[str, tuple[str, list[str]]]:
    """Every export of the header as (result type, [argument types]), names dropped."""
    flat = re.sub(r"/\*.*?\*/", " ", header_text, flags=re.S)
    table = {}
    for result, name, arguments in re.findall(r"DL_API\s+([\w ]+?\*?)\s+DL_CALL\s+(\w+)\((.*?)\);", flat,
                                              flags=re.S):
        arguments = " ".join(arguments.split())
        kinds = []
        if arguments != "void":
            for argument in arguments.split(", "):
                special = re.fullmatch(r"(\w+) \(\*\w+\)\[(\w+)\]", argument)
                if special:
                    kinds.append(f"{special.group(1)}(*)[{special.group(2)}]")
                else:
                    kinds.append(re.sub(r"\s*\b\w+$", "", argument).replace(" *", "*"))
        table[name] = (result.strip(), kinds)
    return table


def test_every_export_is_typed_as_the_header_declares_it(header_text: str) -> None:
    declared = _declarations(header_text)
    assert len(declared) == 139
    assert parse_prototypes(PROTOTYPES) == declared
