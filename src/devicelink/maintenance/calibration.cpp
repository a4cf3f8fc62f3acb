// Calibration, the calibration and base images, the DAC value, the base-image
// update and the sensor registers. Nothing here is logged or cancellable; a
// final status other than CODE_OK is handed back as the reader gave it.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "dactyllink/dactyllink.h"
#include "abi/export_guard.h"
#include "imaging/sensor_geometry.h"
#include "transport/status_poll.h"
#include "transport/device_io.h"
#include "transport/transport_state.h"
#include "transport/handles_in_use.h"

namespace dactyl::link {

using protocol::CMD_DO_CALIBRATION, protocol::CMD_OUTPUT_BASE_IMAGE, protocol::CMD_OUTPUT_CALIBRATION_IMAGE,
    protocol::CMD_OUTPUT_DAC, protocol::CMD_READ_REGISTER, protocol::CMD_UPDATE_BASE_IMAGE,
    protocol::CMD_WRITE_REGISTER, protocol::CODE_ERROR, protocol::CODE_NOT_MATCH, protocol::CODE_OK,
    protocol::CommandBlock, protocol::kTimeout10, protocol::kTimeout3;

namespace {

// Fills a StatusPoll for one command and hands it to poll_status. Every reader request in this
// file goes through here except the data-in stage of read_image. on_echoed defaults to a
// default-constructed observer.
PolledReply run(void* handle, const CommandBlock& command, std::uint32_t timeout_seconds,
                ReplyObserver on_echoed = {}) {
  StatusPoll poll;
  poll.handle = handle;
  poll.command = command;
  poll.timeout_seconds = timeout_seconds;
  poll.on_echoed = on_echoed;
  return poll_status(poll);
}

// Joins two reply bytes little-endian, low byte first. For example, 0x34 at low and 0x12 at low +
// 1 give 0x1234.
std::uint16_t u16_at(const PolledReply& reply, std::size_t low) {
  return static_cast<std::uint16_t>(reply[low] | (reply[low + 1] << 8));
}

// The two calibration firmwares disagree on where the results sit: the
// handle-less command reads them from reply bytes 4..7, the handle twin from 2..5.
enum class ResultPlace : std::size_t { Bytes4To7 = 4, Bytes2To5 = 2 };

// Sends one CMD_DO_CALIBRATION at stage 1, with first at offset 3 and second at offset 5. third
// goes in at offset 7 only when both result pointers are given. The return value is what
// ok_or_status makes of the final reply.
unsigned char calibrate(void* handle, ResultPlace place, std::uint16_t first, std::uint16_t second, std::uint16_t third,
                        std::uint16_t* first_result, std::uint16_t* second_result, unsigned char* error_byte) {
  // error_byte is required even when no results are wanted. Without it, the reader is never asked.
  if (error_byte == nullptr) return CODE_ERROR;
  // One null result pointer is enough to skip both results and to leave third out of the command.
  const bool wants_results = first_result != nullptr && second_result != nullptr;
  CommandBlock command(CMD_DO_CALIBRATION, 1);
  command.set_u16(3, first).set_u16(5, second);
  if (wants_results) command.set_u16(7, third);
  // The enum values are the reply offsets themselves. Bytes4To7 reads first from 4..5 and second
  // from 6..7; Bytes2To5 reads them from 2..3 and 4..5.
  const auto at = static_cast<std::size_t>(place);
  // The reader reports its running results in busy replies too.
  const PolledReply reply = run(handle, command, kTimeout10, [&](const PolledReply& echoed) {
    // The observer runs for each echoed reply, so each one overwrites the outputs and they end up
    // holding the values of the last reply seen. Without result pointers it writes nothing.
    if (!wants_results) return;
    *first_result = u16_at(echoed, at);
    *second_result = u16_at(echoed, at + 2);
  });
  // Only a CODE_NOT_MATCH final status fills error_byte, from reply byte 2. On any other status,
  // or with no answer, the caller's value stays as it was.
  if (reply.answered() && reply.status() == CODE_NOT_MATCH) *error_byte = reply[2];
  return ok_or_status(reply);
}

// Two-stage image read: a polled status request, then one data-in request of
// one image of the current geometry into a work buffer, so that a failed
// transfer leaves the caller's buffer untouched.
unsigned char read_image(void* handle, std::uint8_t code, std::uint8_t selector, std::uint32_t timeout_seconds,
                         unsigned char* image) {
  // image_bytes is width × height × bytes per pixel of the caller's geometry. For example, 256 ×
  // 360 × 2 gives 184320 bytes. The size must also fit the 32-bit length that receive_whole takes.
  const std::size_t size = current_geometry().image_bytes();
  // Without a size query there is no image to read (and nothing to size the
  // transfer by); the reader is not asked.
  if (image == nullptr || size == 0 || size > UINT32_MAX) return CODE_ERROR;
  // The selector travels in byte 3 of a stage-0 request. The data request later reuses this same
  // block with only the stage changed to 1.
  const CommandBlock status_request = CommandBlock(code, 0).set(3, selector);
  // Any outcome of the status stage other than CODE_OK is reported as CODE_ERROR, whatever status
  // the reader gave, and no data is requested.
  if (ok_or_failure(run(handle, status_request, timeout_seconds)) != CODE_OK) return CODE_ERROR;
  // The work buffer is zero-filled and allocated with nothrow. If the allocation fails, CODE_ERROR
  // is returned before the data stage is sent.
  std::unique_ptr<std::uint8_t[]> work(new (std::nothrow) std::uint8_t[size]());
  if (!work) return CODE_ERROR;
  // If receive_whole fails, the function returns before the copy, so the caller's image keeps its
  // previous contents.
  if (!receive_whole(handle, status_request.with_stage(1), work.get(), static_cast<std::uint32_t>(size),
                     timeout_seconds))
    return CODE_ERROR;
  // This is reached only after the whole transfer succeeded. The caller's buffer must hold at
  // least size bytes.
  std::memcpy(image, work.get(), size);
  return CODE_OK;
}

// The DAC value is reply byte 2 of a stage-1 command. It is stored only when the result is
// CODE_OK.
unsigned char output_dac(void* handle, unsigned char* value) {
  if (value == nullptr) return CODE_ERROR;
  const PolledReply reply = run(handle, CommandBlock(CMD_OUTPUT_DAC, 1), kTimeout10);
  const unsigned char result = ok_or_status(reply);
  if (result == CODE_OK) *value = reply[2];
  return result;
}

// The address goes in byte 3 and the bank in byte 6 of a stage-1 command. The register value comes
// back in reply byte 2 and is stored only on CODE_OK.
unsigned char read_register(void* handle, std::uint8_t bank, std::uint8_t address, unsigned char* value) {
  if (value == nullptr) return CODE_ERROR;
  const CommandBlock command = CommandBlock(CMD_READ_REGISTER, 1).set(3, address).set(6, bank);
  const PolledReply reply = run(handle, command, kTimeout10);
  const unsigned char result = ok_or_status(reply);
  if (result == CODE_OK) *value = reply[2];
  return result;
}

// Byte 5 is 1 when the value is to be written as default and 0 otherwise. Only the status comes
// back.
unsigned char write_register(void* handle, std::uint8_t bank, std::uint8_t address, std::uint8_t value,
                             bool as_default) {
  const CommandBlock command =
      CommandBlock(CMD_WRITE_REGISTER, 1).set(3, address).set(4, value).set(5, as_default ? 1 : 0).set(6, bank);
  return ok_or_status(run(handle, command, kTimeout10));
}

}  // namespace
}  // namespace dactyl::link

using namespace dactyl::link;

extern "C" {

// The handle-less export uses the current reader's handle and reads results from reply bytes 4..7.
DL_API unsigned char DL_CALL DoCalibration(uint16_t first, uint16_t second, uint16_t third, uint16_t* first_result,
                                           uint16_t* second_result, unsigned char* error_byte) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return calibrate(CurrentReader().handle(), ResultPlace::Bytes4To7, first, second, third, first_result,
                     second_result, error_byte);
  });
}
// The same calibration on a caller-given handle, reading results from reply bytes 2..5 instead.
DL_API unsigned char DL_CALL DoCalibrationWithHandle(DL_HANDLE handle, uint16_t first, uint16_t second, uint16_t third,
                                                     uint16_t* first_result, uint16_t* second_result,
                                                     unsigned char* error_byte) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return calibrate(handle, ResultPlace::Bytes2To5, first, second, third, first_result, second_result, error_byte);
  });
}

// Calibration images pass the caller's selector and use kTimeout3. The base-image exports below
// send selector 0 with kTimeout10.
DL_API unsigned char DL_CALL OutputCalibrationImage(unsigned char* image, unsigned char selector) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return read_image(CurrentReader().handle(), CMD_OUTPUT_CALIBRATION_IMAGE, selector, kTimeout3, image);
  });
}
DL_API unsigned char DL_CALL OutputCalibrationImageWithHandle(DL_HANDLE handle, unsigned char* image,
                                                              unsigned char selector) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return read_image(handle, CMD_OUTPUT_CALIBRATION_IMAGE, selector, kTimeout3, image);
  });
}

DL_API unsigned char DL_CALL OutputBaseImage(unsigned char* image) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return read_image(CurrentReader().handle(), CMD_OUTPUT_BASE_IMAGE, 0, kTimeout10, image);
  });
}
DL_API unsigned char DL_CALL OutputBaseImageWithHandle(DL_HANDLE handle, unsigned char* image) {
  return guarded<unsigned char>(
      CODE_ERROR, [&]() -> unsigned char { return read_image(handle, CMD_OUTPUT_BASE_IMAGE, 0, kTimeout10, image); });
}

DL_API unsigned char DL_CALL OutputDAC(unsigned char* value) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return output_dac(CurrentReader().handle(), value); });
}
DL_API unsigned char DL_CALL OutputDACWithHandle(DL_HANDLE handle, unsigned char* value) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return output_dac(handle, value); });
}

// A stage-0 command with no parameters and no output. The reader's final status is passed through
// ok_or_status.
DL_API unsigned char DL_CALL UpdateBaseImage(void) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return ok_or_status(run(CurrentReader().handle(), CommandBlock(CMD_UPDATE_BASE_IMAGE, 0), kTimeout10));
  });
}

// The plain and WithHandle register exports always use bank 0; only the Ex and AsDefault variants
// take the caller's bank.
DL_API unsigned char DL_CALL ReadRegister(unsigned char address, unsigned char* value) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return read_register(CurrentReader().handle(), 0, address, value); });
}
DL_API unsigned char DL_CALL ReadRegisterEx(unsigned char bank, unsigned char address, unsigned char* value) {
  return guarded<unsigned char>(CODE_ERROR,
                                [&] { return read_register(CurrentReader().handle(), bank, address, value); });
}
DL_API unsigned char DL_CALL ReadRegisterWithHandle(DL_HANDLE handle, unsigned char address, unsigned char* value) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return read_register(handle, 0, address, value); });
}

DL_API unsigned char DL_CALL WriteRegister(unsigned char address, unsigned char value) {
  return guarded<unsigned char>(CODE_ERROR,
                                [&] { return write_register(CurrentReader().handle(), 0, address, value, false); });
}
DL_API unsigned char DL_CALL WriteRegisterEx(unsigned char bank, unsigned char address, unsigned char value) {
  return guarded<unsigned char>(CODE_ERROR,
                                [&] { return write_register(CurrentReader().handle(), bank, address, value, false); });
}
// Same as WriteRegisterEx, but with the default byte set to 1.
DL_API unsigned char DL_CALL WriteRegisterAsDefault(unsigned char bank, unsigned char address, unsigned char value) {
  return guarded<unsigned char>(CODE_ERROR,
                                [&] { return write_register(CurrentReader().handle(), bank, address, value, true); });
}
DL_API unsigned char DL_CALL WriteRegisterWithHandle(DL_HANDLE handle, unsigned char address, unsigned char value) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return write_register(handle, 0, address, value, false); });
}
// Unlike WriteRegisterAsDefault, this handle variant takes no bank and always writes to bank 0.
DL_API unsigned char DL_CALL WriteRegisterAsDefaultWithHandle(DL_HANDLE handle, unsigned char address,
                                                              unsigned char value) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return write_register(handle, 0, address, value, true); });
}

}  // extern "C"
