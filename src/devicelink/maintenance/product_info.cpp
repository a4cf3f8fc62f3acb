// Product information and flash blocks: one unpolled block transfer each way,
// and the read-modify-write-verify of the initial limit time. Nothing here is
// logged; a busy reader is a failure, not a reason to ask again.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "dactyllink/dactyllink.h"
#include "abi/export_guard.h"
#include "transport/status_poll.h"
#include "transport/device_io.h"
#include "transport/transport_state.h"
#include "transport/handles_in_use.h"

namespace dactyl::link {

using protocol::CMD_FLASH_OPERATION, protocol::CMD_PRODUCT_INFO, protocol::CODE_ERROR, protocol::CODE_OK,
    protocol::CommandBlock, protocol::kTimeout3;

namespace {

// An operation of 0 reads; block_operation sends every other value, not only 1, to write_block,
// and that value goes into byte 3 of the command unchanged.
constexpr std::uint8_t kReadOperation = 0;
constexpr std::uint8_t kWriteOperation = 1;
// set_initial_limit_time reads, rewrites and verifies the whole 62-byte product information block
// to change its last byte, at index 61.
constexpr std::uint16_t kProductInfoBytes = 62;
constexpr std::size_t kLimitTimeOffset = 61;

// Byte 3 carries the operation and the two bytes from index 4 carry the transfer length, so the
// reader knows how many data bytes follow or are wanted.
CommandBlock block_command(std::uint8_t code, std::uint8_t operation, std::uint16_t length) {
  return CommandBlock(code, 0).set(3, operation).set_u16(4, length);
}

// Read: the reply is an echo, a status and then the N data bytes.
bool read_block(void* handle, std::uint8_t code, std::uint16_t length, std::uint8_t* out) {
  // Computed in size_t so the largest length cannot wrap: 65535 + 2 gives 65537. A 62-byte read
  // asks for a 64-byte reply.
  const std::size_t reply_length = std::size_t{length} + 2;
  // Nothrow and value-initialised, so a failed allocation becomes a false result rather than an
  // exception, and unreceived bytes read as zero.
  std::unique_ptr<std::uint8_t[]> reply(new (std::nothrow) std::uint8_t[reply_length]());
  if (!reply) return false;
  if (!receive(handle, block_command(code, kReadOperation, length), reply.get(),
               static_cast<std::uint32_t>(reply_length), kTimeout3))
    return false;
  // On a wrong echo or a status other than CODE_OK, `out` is left untouched.
  if (reply[0] != code || reply[1] != CODE_OK) return false;
  if (length > 0) std::memcpy(out, reply.get() + 2, length);  // a zero-length read may come with no buffer
  return true;
}

// Write: the N bytes out, then (only when they went out) a status request.
bool write_block(void* handle, std::uint8_t code, std::uint8_t operation, std::uint16_t length, std::uint8_t* data) {
  const CommandBlock command = block_command(code, operation, length);
  // When the data does not go out, no status request is made.
  if (!send(handle, command, data, length, kTimeout3)) return false;
  // The status request is the same command at stage 1. ok_or_failure yields 2 for anything but an
  // answered CODE_OK reply, so only that case counts as done.
  return ok_or_failure(request_status(handle, command.with_stage(1), kTimeout3)) == CODE_OK;
}

unsigned char block_operation(void* handle, std::uint8_t code, std::uint8_t operation, std::uint16_t length,
                              unsigned char* data) {
  // A null buffer is accepted only with a length of 0. For example, a 0-byte read with null data
  // reaches read_block, which then skips the copy.
  if (data == nullptr && length > 0) return CODE_ERROR;
  const bool done = operation == kReadOperation ? read_block(handle, code, length, data)
                                                : write_block(handle, code, operation, length, data);
  return done ? CODE_OK : CODE_ERROR;
}

// The result names the step that failed: -1 the first read, -2 the write, -3 the read-back, -4 a
// read-back that differs. It is 0 when all three steps succeed.
int set_initial_limit_time(std::uint8_t value) {
  const CurrentReader reader;
  void* handle = reader.handle();
  std::array<std::uint8_t, kProductInfoBytes> stored{};
  if (!read_block(handle, CMD_PRODUCT_INFO, kProductInfoBytes, stored.data())) return -1;
  // The write starts from the stored block, so the other 61 bytes go back exactly as the reader
  // sent them.
  std::array<std::uint8_t, kProductInfoBytes> wanted = stored;
  wanted[kLimitTimeOffset] = value;
  if (!write_block(handle, CMD_PRODUCT_INFO, kWriteOperation, kProductInfoBytes, wanted.data())) return -2;
  std::array<std::uint8_t, kProductInfoBytes> read_back{};
  if (!read_block(handle, CMD_PRODUCT_INFO, kProductInfoBytes, read_back.data())) return -3;
  // All 62 bytes are compared, not only byte 61, so any change the reader made elsewhere also
  // gives -4.
  return read_back == wanted ? 0 : -4;
}

}  // namespace
}  // namespace dactyl::link

using namespace dactyl::link;

extern "C" {

DL_API unsigned char DL_CALL ProductInfoOperation(unsigned char operation, uint16_t length, unsigned char* data) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    // The plain exports act on the current reader's handle; the WithHandle variants pass the
    // caller's handle through.
    return block_operation(CurrentReader().handle(), CMD_PRODUCT_INFO, operation, length, data);
  });
}
DL_API unsigned char DL_CALL ProductInfoOperationWithHandle(DL_HANDLE handle, unsigned char operation, uint16_t length,
                                                            unsigned char* data) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return block_operation(handle, CMD_PRODUCT_INFO, operation, length, data);
  });
}
DL_API unsigned char DL_CALL FlashOperation(unsigned char operation, uint16_t length, unsigned char* data) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return block_operation(CurrentReader().handle(), CMD_FLASH_OPERATION, operation, length, data);
  });
}
DL_API unsigned char DL_CALL FlashOperationWithHandle(DL_HANDLE handle, unsigned char operation, uint16_t length,
                                                      unsigned char* data) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return block_operation(handle, CMD_FLASH_OPERATION, operation, length, data);
  });
}

// Returns 0 or a negative step code from set_initial_limit_time. The guarded fallback of -1 is the
// same value as a failed first read.
DL_API int DL_CALL ZeroInitialLimitTime(void) {
  return guarded<int>(-1, [&] { return set_initial_limit_time(0); });
}
DL_API int DL_CALL SetInitialLimitTime_10(void) {
  return guarded<int>(-1, [&] { return set_initial_limit_time(10); });
}

}  // extern "C"
