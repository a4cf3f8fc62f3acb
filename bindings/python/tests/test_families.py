"""One call of every family of exports against the virtual card, on the
current reader and through a handle, checked against what the card holds."""

from __future__ import annotations

from typing import Any, Callable

import pytest

import dactyllink
from dactyllink import Code, DactylLinkError, Geometry, Image, Reader
from dactyllink.testing import VirtualReader

# (family, call, what the virtual card answers)
CURRENT: list[tuple[str, Callable[[Reader], Any], Callable[[Any], bool]]] = [
    ("size", lambda r: r.query_size(), lambda g: g == Geometry(160, 160, 2)),
    ("size 16", lambda r: r.query_size(sixteen_bit=True), lambda g: g == Geometry(160, 160, 2)),
    ("raw image", lambda r: r.raw_image(), lambda i: (i.width, i.height, i.depth) == (160, 160, 16)),
    ("current image", lambda r: r.current_image(), lambda i: len(i.data) == 160 * 160 * 2),
    ("flash image", lambda r: r.flash_image(), lambda i: i.depth == 16),
    ("buffer image", lambda r: r.buffer_image(16, 4), lambda b: len(b) == 64),
    ("firmware", lambda r: r.firmware_version(), lambda t: t == "DactylFW-KS-V1.00"),
    ("firmware part", lambda r: r.firmware_version(9, 2), lambda t: t == "KS"),
    ("templates per finger", lambda r: r.max_templates_per_finger(), lambda n: n == 8),
    ("enroll count", lambda r: r.enroll_count(3), lambda n: n == 0),
    ("finger status", lambda r: r.finger_status(), lambda c: c == Code.CODE_FINGER_STATE_15),
    ("finger on", lambda r: r.is_finger_on(), lambda on: on is False),
    ("verify period", lambda r: r.verify_period(), lambda p: (p.first, p.second) == (0, 0)),
    ("card issued", lambda r: r.card_issued(), lambda issued: issued is False),
    ("initialise", lambda r: r.initialise(), lambda x: x is None),
    ("leds", lambda r: r.set_leds(3), lambda x: x is None),
    ("device status", lambda r: r.set_device_status(1), lambda x: x is None),
    ("rf", lambda r: r.rf_connection(), lambda x: x is None),
    ("vendor code", lambda r: r.vendor_code(), lambda c: c == 0x1234),
    ("long vendor code", lambda r: r.long_vendor_code(), lambda c: c == bytes([0x12, 0x34, 0, 0, 0, 0, 0, 0])),
    ("secure challenge", lambda r: r.secure_challenge(), lambda c: len(c) == 32),
    ("secure vendor code", lambda r: r.confirm_vendor_code(0x1234), lambda ok: ok is True),
    ("ct module", lambda r: r.ct_module(), lambda m: m == 1),
    ("product info", lambda r: r.product_info(),
     lambda p: (p.customer_code, p.initial_limit_time, b"Dactyl virtual reader" in p.data) == (0x1234, 10, True)),
    ("flash", lambda r: r.read_flash(16), lambda b: b == b"\xff" * 16),
    ("ic type", lambda r: r.ic_type(), lambda t: (t.first, t.second, t.third) == (0x55, 2, 1)),
    ("sensor io", lambda r: r.sensor_io_check(), lambda c: c.passed and c.value == 0),
    ("module io", lambda r: r.module_io_check(), lambda c: c.passed and c.value == 0),
    ("self test", lambda r: r.self_test(), lambda c: c.passed),
    ("acf bonding", lambda r: r.acf_bonding_check(), lambda x: x is None),
    ("g55", lambda r: r.g55_status(), lambda x: x is None),
    ("vcb", lambda r: r.vcb(), lambda v: isinstance(v, int)),
    ("woe status", lambda r: r.woe_status(), lambda s: s.first == 0),
    ("dac", lambda r: r.dac(), lambda d: d == 120),
    ("base image", lambda r: r.base_image(), lambda i: i.depth == 16),
    ("calibration image", lambda r: r.calibration_image(1), lambda i: i.width == 160),
    ("update base image", lambda r: r.update_base_image(), lambda x: x is None),
    ("register", lambda r: r.read_register(0x00), lambda v: v == 0x55),
    ("register bank 1", lambda r: r.read_register(0x10, bank=1), lambda v: v == 0),
]


@pytest.mark.parametrize("call, check", [pytest.param(c, k, id=n) for n, c, k in CURRENT])
def test_family_on_the_current_reader(reader: Reader, call: Callable[[Reader], Any],
                                      check: Callable[[Any], bool]) -> None:
    assert check(call(reader))


HANDLE: list[tuple[str, Callable[[Reader], Any], Callable[[Any], bool]]] = [
    ("size", lambda r: r.query_size(), lambda g: (g.width, g.height) == (160, 160)),
    ("firmware", lambda r: r.firmware_version(), lambda t: t.startswith("DactylFW")),
    ("raw image", lambda r: r.raw_image(), lambda i: i.depth == 16),
    ("vendor code", lambda r: r.vendor_code(), lambda c: c == 0x1234),
    ("long vendor code", lambda r: r.long_vendor_code()[:2], lambda c: c == b"\x12\x34"),
    ("short challenge", lambda r: r.secure_challenge(), lambda c: len(c) == 8),
    ("product info", lambda r: r.product_info(), lambda p: p.customer_code == 0x1234),
    ("ic type", lambda r: r.ic_type(), lambda t: t.first == 0x55),
    ("test mode", lambda r: (r.enter_test_mode(), r.exit_test_mode()), lambda x: x == (None, None)),
    ("register", lambda r: r.read_register(0x01), lambda v: v == 2),
    ("leds", lambda r: r.set_leds(3), lambda x: x is None),
]


@pytest.mark.parametrize("call, check", [pytest.param(c, k, id=n) for n, c, k in HANDLE])
def test_family_through_a_handle(sim: VirtualReader, call: Callable[[Reader], Any],
                                 check: Callable[[Any], bool]) -> None:
    # The current reader first, so the geometry knows the sensor's 2 bytes per pixel.
    with Reader(), Reader(sim.path, use_handle=True) as handle:
        assert handle.uses_handle
        assert check(call(handle))


def test_current_reader_operations_refuse_a_handle(sim: VirtualReader) -> None:
    with Reader(sim.path, use_handle=True) as handle, pytest.raises(TypeError, match="current reader"):
        handle.verify(1)


def test_readers_are_listed_with_their_interface_paths(sim: VirtualReader) -> None:
    (info,) = dactyllink.list_readers()
    assert (info.path, info.vendor, info.product) == (sim.path, "kest", "finger_module")


def test_a_reader_is_opened_by_its_path(sim: VirtualReader) -> None:
    with Reader(dactyllink.list_readers()[0]) as reader:
        assert reader.firmware_version().startswith("DactylFW")


def test_registers_vendor_code_and_product_info_are_written(reader: Reader) -> None:
    reader.write_register(0x20, 7, bank=2)
    reader.set_vendor_code(0xBEEF)
    info = bytearray(reader.product_info().data)
    info[61] = 33
    reader.write_product_info(bytes(info))
    reader.write_flash(b"\x01\x02\x03")
    assert (reader.read_register(0x20, bank=2), reader.vendor_code(), reader.product_info().initial_limit_time,
            reader.read_flash(3)) == (7, 0xBEEF, 33, b"\x01\x02\x03")


@pytest.mark.parametrize("level, passed", [(100, True), (200, False)])
def test_calibration_result_or_refusal(reader: Reader, level: int, passed: bool) -> None:
    result = reader.calibrate(level, 0, 0)
    assert result.passed is passed
    if not passed:
        assert result.error_byte == 1


def test_failure_raises_with_code_and_command(sim: VirtualReader, reader: Reader) -> None:
    sim.fault("status 0x34 2")
    with pytest.raises(DactylLinkError) as failure:
        reader.query_size()
    assert (failure.value.code, failure.value.command) == (Code.CODE_ERROR, "QuerySizeEx")


def test_no_reader_raises_on_connect(monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.delenv("DACTYLLINK_VIRTUAL_READERS", raising=False)
    assert dactyllink.list_readers() == []
    with pytest.raises(DactylLinkError) as failure:
        Reader()
    assert failure.value.command == "CheckDeviceConnection"


def test_images_are_sized_from_the_geometry_the_reader_reports() -> None:
    from dactyllink.testing import virtual_reader

    with virtual_reader(options=["--width", "40", "--height", "24", "--depth", "8"]), Reader() as reader:
        image = reader.raw_image()
        assert (image.width, image.height, image.depth, len(image.data)) == (40, 24, 8, 40 * 24)
        assert image.to_display() is image


def test_an_upload_must_have_the_readers_geometry(reader: Reader) -> None:
    with pytest.raises(ValueError, match="geometry"):
        reader.send_image(Image(b"\0" * 16, 4, 4, 8))


def _pressed(sim: VirtualReader, reader: Reader, call: Callable[[Reader], Any]) -> Any:
    sim.press(7)
    return call(reader)


def _after_a_press(sim: VirtualReader, reader: Reader, call: Callable[[Reader], Any]) -> Any:
    sim.auto(7)
    return call(reader)


# (name, how the card is prepared and the call made, what it answers)
WITH_THE_CARD: list[tuple[str, Callable[[VirtualReader, Reader], Any], Callable[[Any], bool]]] = [
    ("raw size query", lambda s, r: r.receive_raw(bytes([0xE0, 0x34] + [0] * 14), 8, 3),
     lambda b: (b[1], b[2], b[3], b[4]) == (Code.CODE_OK, 160, 160, 2)),
    ("finger on", lambda s, r: _pressed(s, r, lambda r: (r.is_finger_on(), r.finger_status())),
     lambda x: x == (True, Code.CODE_OK)),
    ("capture", lambda s, r: _pressed(s, r, Reader.capture), lambda i: (i.width, i.depth) == (160, 16)),
    ("capture without a finger", lambda s, r: r.capture(), lambda i: i is None),
    ("simple image", lambda s, r: r.simple_image(), lambda i: len(i.data) == 160 * 160 * 2),
    ("enroll image", lambda s, r: _after_a_press(s, r, lambda r: (r.enroll_step(2), r.enroll_image())[1]),
     lambda i: i.depth == 16),
    ("verify image", lambda s, r: _after_a_press(s, r, lambda r: (r.verify(2), r.verify_image())[1]),
     lambda i: i.depth == 16),
    ("image check", lambda s, r: _after_a_press(s, r, Reader.check_image), lambda c: c.code == Code.CODE_OK),
    ("upload", lambda s, r: r.send_image(r.raw_image()), lambda c: c == Code.CODE_OK),
    ("issue card", lambda s, r: (r.issue_card(), r.card_issued())[1], lambda issued: issued is True),
    ("boot loader", lambda s, r: (r.switch_to_boot(), r.firmware_version())[1],
     lambda t: t.startswith("DactylBOOT")),
    ("sensing mode", lambda s, r: (r.enter_sensing_mode(), r.current_data())[1], lambda b: len(b) == 5),
    ("vcb", lambda s, r: (r.set_vcb(5), r.vcb())[1], lambda v: v == 5),
    ("woe", lambda s, r: (r.enter_woe(), r.woe_status())[1], lambda w: w.first == 1),
    ("pixel repair", lambda s, r: (r.set_pixel_repair(False), r.set_pixel_repair(True)), lambda x: x == (False, True)),
    ("write vendor code", lambda s, r: (r.write_vendor_code(b"\x01\x02"), r.long_vendor_code())[1],
     lambda c: c == b"\x01\x02" + b"\0" * 6),
    ("prove vendor code bytes", lambda s, r: r.confirm_vendor_code_bytes(b"\x12\x34"), lambda ok: ok is True),
    ("initial limit time", lambda s, r: (r.zero_initial_limit_time(), r.product_info().initial_limit_time)[1],
     lambda t: t == 0),
]


@pytest.mark.parametrize("call, check", [pytest.param(c, k, id=n) for n, c, k in WITH_THE_CARD])
def test_family_with_the_card(sim: VirtualReader, reader: Reader, call: Callable[[VirtualReader, Reader], Any],
                              check: Callable[[Any], bool]) -> None:
    assert check(call(sim, reader))


def test_an_image_is_registered_through_a_handle(sim: VirtualReader, reader: Reader) -> None:
    press = reader.raw_image()
    with Reader(sim.path, use_handle=True) as handle:
        assert handle.register_image(3, press) == Code.CODE_OK
    assert reader.enroll_count(3) == 1
