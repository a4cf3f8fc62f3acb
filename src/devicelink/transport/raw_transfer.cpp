// The four raw-transfer exports: one request of the caller's making, the
// reply left for the caller to read.
#include "protocol/commands.h"
#include "dactyllink/dactyllink.h"
#include "abi/export_guard.h"
#include "transport/device_io.h"
#include "transport/transport_state.h"
#include "transport/handles_in_use.h"

namespace dactyl::link {

using protocol::CODE_ERROR, protocol::CODE_OK, protocol::CommandBlock;

namespace {

// Rejects a missing command block, and a missing buffer unless the length is zero, before anything
// is sent. The reply status is not read, so CODE_OK only means the request was carried out.
unsigned char raw_transfer(void* handle, const unsigned char* command_block, void* data, std::uint32_t length,
                           std::uint32_t timeout, Direction direction) {
  if (command_block == nullptr || (data == nullptr && length > 0)) return CODE_ERROR;
  return transfer(handle, CommandBlock::from_bytes(command_block), direction, data, length, timeout) ? CODE_OK
                                                                                                     : CODE_ERROR;
}

}  // namespace
}  // namespace dactyl::link

using dactyl::link::CurrentReader;
using dactyl::link::Direction;
using dactyl::link::guarded;
using dactyl::link::raw_transfer;
using dactyl::protocol::CODE_ERROR;

extern "C" {

// The CurrentReader temporary lives until raw_transfer returns, so the current handle stays open
// for the whole request even if another thread closes the reader; a reader closed before it was
// read gives a null handle.
DL_API unsigned char DL_CALL SendDataTransaction(const unsigned char* command_block, void* data, uint32_t length,
                                                 uint32_t timeout_seconds) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return raw_transfer(CurrentReader().handle(), command_block, data, length, timeout_seconds, Direction::ToDevice);
  });
}

// As SendDataTransaction, except that the data buffer receives the reply from the device.
DL_API unsigned char DL_CALL RecvDataTransaction(const unsigned char* command_block, void* data, uint32_t length,
                                                 uint32_t timeout_seconds) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return raw_transfer(CurrentReader().handle(), command_block, data, length, timeout_seconds, Direction::FromDevice);
  });
}

// Uses the caller's handle as given, not the current reader; the HandleInUse inside transfer still
// defers a close of it until the request returns.
DL_API unsigned char DL_CALL SendDataTransactionWithHandle(DL_HANDLE handle, const unsigned char* command_block,
                                                           void* data, uint32_t length, uint32_t timeout_seconds) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return raw_transfer(handle, command_block, data, length, timeout_seconds, Direction::ToDevice);
  });
}

// As SendDataTransactionWithHandle, except that the data buffer receives the reply from the
// device.
DL_API unsigned char DL_CALL RecvDataTransactionWithHandle(DL_HANDLE handle, const unsigned char* command_block,
                                                           void* data, uint32_t length, uint32_t timeout_seconds) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return raw_transfer(handle, command_block, data, length, timeout_seconds, Direction::FromDevice);
  });
}

}  // extern "C"
