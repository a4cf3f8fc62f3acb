// The vendor code stored in the reader, in its short (16-bit) and long
// (8-byte) forms, WriteVendorCode, and the CT module query. Nothing here is
// logged; the reader is polled while busy, without limit and uncancellable.
#include <array>
#include <cstring>

#include "dactyllink/dactyllink.h"
#include "abi/export_guard.h"
#include "transport/status_poll.h"
#include "transport/transport_state.h"
#include "transport/handles_in_use.h"

namespace dactyl::link {

using protocol::CMD_CHECK_CT_MODULE, protocol::CMD_VENDOR_CODE, protocol::CODE_ERROR, protocol::CODE_NOT_MATCH,
    protocol::CODE_OK, protocol::CODE_UNKNOWN_CMD, protocol::CommandBlock, protocol::StatusBlock, protocol::kTimeout3;

namespace {

constexpr std::uint8_t kShortRead = 0;
constexpr std::uint8_t kShortWrite = 1;
constexpr std::uint8_t kLongRead = 0x80;
constexpr std::uint8_t kLongWrite = 0x81;
constexpr std::size_t kLongCodeBytes = 8;
constexpr std::uint32_t kLongReplyBytes = 10;

// Status 6 and "unknown command" both mean the reader has no such vendor code
// function and read as 6; every other final status is passed on.
unsigned char vendor_result(const PolledReply& reply) {
  if (!reply.answered()) return CODE_ERROR;
  if (reply.status() == CODE_OK) return CODE_OK;
  if (reply.status() == CODE_NOT_MATCH || reply.status() == CODE_UNKNOWN_CMD) return CODE_NOT_MATCH;
  return reply.status();
}

PolledReply run_vendor(void* handle, const CommandBlock& command, std::uint32_t reply_length) {
  StatusPoll poll;
  poll.handle = handle;
  poll.command = command;
  poll.timeout_seconds = kTimeout3;
  poll.reply_length = reply_length;
  poll.clear_cancel = true;
  return poll_status(poll);
}

unsigned char short_form(void* handle, std::uint8_t operation, std::uint16_t* code, std::uint8_t extra) {
  const bool uses_code = operation == kShortRead || operation == kShortWrite;
  if (uses_code && code == nullptr) return CODE_ERROR;
  CommandBlock command = CommandBlock(CMD_VENDOR_CODE, 0).set(3, operation);
  if (operation == kShortWrite)
    command.set(4, static_cast<std::uint8_t>(*code >> 8)).set(5, static_cast<std::uint8_t>(*code & 0xFF)).set(6, extra);
  const PolledReply reply = run_vendor(handle, command, StatusBlock::kSize);
  const unsigned char result = vendor_result(reply);
  // The reader sends the code big-endian.
  if (result == CODE_OK && operation == kShortRead) *code = static_cast<std::uint16_t>((reply[2] << 8) | reply[3]);
  return result;
}

unsigned char long_form(void* handle, std::uint8_t operation, unsigned char* code) {
  const bool uses_code = operation == kLongRead || operation == kLongWrite;
  if (uses_code && code == nullptr) return CODE_ERROR;
  CommandBlock command = CommandBlock(CMD_VENDOR_CODE, 0).set(3, operation);
  if (operation == kLongWrite)
    for (std::size_t i = 0; i < kLongCodeBytes; ++i) command.set(4 + i, code[i]);
  const PolledReply reply = run_vendor(handle, command, kLongReplyBytes);
  const unsigned char result = vendor_result(reply);
  if (result == CODE_OK && operation == kLongRead) std::memcpy(code, &reply.bytes[2], kLongCodeBytes);
  return result;
}

}  // namespace
}  // namespace dactyl::link

using namespace dactyl::link;

extern "C" {

DL_API unsigned char DL_CALL VendorCodeOperation(unsigned char operation, uint16_t* code, unsigned char extra) {
  return guarded<unsigned char>(CODE_ERROR,
                                [&] { return short_form(CurrentReader().handle(), operation, code, extra); });
}
DL_API unsigned char DL_CALL VendorCodeOperationWithHandle(DL_HANDLE handle, unsigned char operation, uint16_t* code,
                                                           unsigned char extra) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return short_form(handle, operation, code, extra); });
}
DL_API unsigned char DL_CALL VendorCodeOperationEx(unsigned char operation, unsigned char* code) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return long_form(CurrentReader().handle(), operation, code); });
}
DL_API unsigned char DL_CALL VendorCodeOperationWithHandleEx(DL_HANDLE handle, unsigned char operation,
                                                             unsigned char* code) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return long_form(handle, operation, code); });
}

// Only `length` bytes of the caller's buffer are read; the rest of the
// 8-byte code is sent as zeros, so a short buffer is never read past.
DL_API int DL_CALL WriteVendorCode(const unsigned char* code, int length) {
  return guarded<int>(-3, [&]() -> int {
    if (length < 1 || length > static_cast<int>(kLongCodeBytes)) return -1;
    if (code == nullptr) return -2;
    std::array<unsigned char, kLongCodeBytes> padded{};
    std::memcpy(padded.data(), code, static_cast<std::size_t>(length));
    return long_form(CurrentReader().handle(), kLongWrite, padded.data()) == CODE_OK ? 0 : -3;
  });
}

DL_API unsigned char DL_CALL CheckCTModule(unsigned char* module) {
  if (module == nullptr) return CODE_ERROR;
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    const CurrentReader reader;
    StatusPoll poll;
    poll.handle = reader.handle();
    poll.command = CommandBlock(CMD_CHECK_CT_MODULE, 0).set(3, 8);
    poll.timeout_seconds = kTimeout3;
    const PolledReply reply = poll_status(poll);
    const unsigned char result = vendor_result(reply);
    if (result == CODE_OK) *module = reply[2];
    return result;
  });
}

}  // extern "C"
