"""Finding the library and running the virtual reader."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

import dactyllink
from dactyllink import load_library
from dactyllink.testing import READERS_VARIABLE, VirtualReaderError, virtual_reader


def test_a_library_that_cannot_load_says_every_place_tried(tmp_path: Path) -> None:
    # In a process of its own: this one has the library loaded already, and
    # the system's search would find it by its name.
    package = Path(dactyllink.__file__).parent
    missing = tmp_path / "libDactylLink.so"
    environment = {k: v for k, v in os.environ.items() if k not in ("DACTYLLINK_LIBRARY", "LD_LIBRARY_PATH")}
    environment["PYTHONPATH"] = str(package.parent)
    script = ("import dactyllink\n"
              "try:\n"
              f"    dactyllink.load_library({str(missing)!r})\n"
              "except dactyllink.LibraryNotFoundError as failure:\n"
              "    print('\\n'.join(failure.tried))\n")
    tried = subprocess.run([sys.executable, "-c", script], env=environment, capture_output=True, text=True,
                           check=True).stdout.splitlines()
    assert tried[0] == f"{missing} (the library= argument): no such file"
    assert f"{package / 'libDactylLink.so'} (beside the package): no such file" in tried
    assert any(place.startswith("libDactylLink.so (the system's search): ") for place in tried)


def test_the_variable_names_the_library(monkeypatch: pytest.MonkeyPatch) -> None:
    path = os.environ.get(dactyllink.LIBRARY_VARIABLE)
    if not path:
        pytest.skip("DACTYLLINK_LIBRARY is not set")
    assert os.path.samefile(load_library().path, path)


def test_the_readers_folder_is_set_for_the_block_only(monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv(READERS_VARIABLE, "/elsewhere")
    with virtual_reader() as sim:
        assert os.environ[READERS_VARIABLE] == str(sim.folder)
        assert sim.status().startswith("plugged")
    assert os.environ[READERS_VARIABLE] == "/elsewhere"
    assert not sim.folder.exists() and sim.process.returncode == 0


def test_the_card_is_kept_in_the_given_state_file(tmp_path: Path) -> None:
    state = tmp_path / "card.state"
    with virtual_reader(state_file=state, auto=7), dactyllink.Reader() as reader:
        reader.enroll_step(5)
    with virtual_reader(state_file=state), dactyllink.Reader() as reader:
        assert reader.enroll_count(5) == 1


def test_a_corrupt_state_file_stops_the_start(tmp_path: Path) -> None:
    state = tmp_path / "card.state"
    state.write_bytes(b"not a card")
    with pytest.raises(VirtualReaderError, match="did not start"):
        with virtual_reader(state_file=state):
            pass


def test_the_log_of_a_system_interpreter_goes_to_the_users_state_folder(tmp_path: Path) -> None:
    # Beside the executable would be the interpreter's system folder.
    if not os.path.realpath(sys.executable).startswith("/usr/"):
        pytest.skip("the interpreter is not installed for every user")
    environment = {k: v for k, v in os.environ.items() if k != "DACTYLLINK_LOG_DIR"}
    environment.update(XDG_STATE_HOME=str(tmp_path), PYTHONPATH=str(Path(dactyllink.__file__).parent.parent))
    script = ("import dactyllink\n"
              "from dactyllink.testing import virtual_reader\n"
              "with virtual_reader() as sim, dactyllink.Reader() as reader:\n"
              "    sim.fault('status 0x34 2')\n"
              "    try:\n"
              "        reader.query_size()\n"
              "    except dactyllink.DactylLinkError:\n"
              "        pass\n")
    subprocess.run([sys.executable, "-c", script], env=environment, check=True)
    folder = tmp_path / "DactylLink" / "SmartCard_Log"
    assert "QuerySize" in (folder / "SmartCard_Log[0].txt").read_text(errors="replace")


@pytest.mark.parametrize("folder, says", [
    ("absent", "no build folder"),
    ("empty", "is missing: build DactylLink and dactyl-sim"),
], ids=["absent", "empty"])
def test_the_wheel_script_says_what_a_build_folder_lacks(tmp_path: Path, folder: str, says: str) -> None:
    (tmp_path / "empty").mkdir()
    script = Path(__file__).resolve().parents[3] / "scripts" / "python-wheel.sh"
    done = subprocess.run(["bash", str(script), str(tmp_path / folder)], capture_output=True, text=True)
    assert done.returncode == 2 and says in done.stderr
