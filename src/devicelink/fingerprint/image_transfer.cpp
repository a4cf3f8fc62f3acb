/*
 * Moves fingerprint images between the library and the reader. Reads go through a zeroed work
 * buffer from make_work_buffer, and the caller's `out` is written only after the data request
 * succeeded. two_stage_read first polls the status request (second byte 0) and then sends the data
 * request (second byte 1). single_read sends only the data request. buffer_image_read hands its
 * buffer back together with an outcome. upload_image runs announce, data and confirm, and
 * optionally a final request, in that order. Each polling phase is paced by its own Pacer.
 */
#include "fingerprint/image_transfer.h"

#include <algorithm>
#include <cstring>

#include "imaging/sensor_geometry.h"
#include "transport/status_poll.h"
#include "transport/clock.h"
#include "transport/device_io.h"
#include "transport/diagnostic_log.h"
#include "transport/polled_exchange.h"
#include "transport/transport_state.h"

namespace dactyl::link {

using protocol::CMD_GET_BUFFER_IMAGE, protocol::CMD_SEND_IMAGE, protocol::CODE_BUSY, protocol::CODE_ERROR,
    protocol::CODE_NOT_MATCH, protocol::CODE_OK, protocol::CODE_UPLOAD_FINAL, protocol::CommandBlock,
    protocol::StatusBlock, protocol::kTimeout10;

namespace {

// Each upload phase builds a fresh Pacer with this limit, so the announce, confirm and final
// phases do not share one time budget.
constexpr std::uint32_t kPhaseLimitMs = 5000;

// The outcome of one status request of the upload.
struct Answer {
  bool carried_out = false;
  StatusBlock reply;
};

Answer ask(void* handle, const CommandBlock& command) {
  std::uint8_t raw[StatusBlock::kSize] = {};
  Answer answer;
  // `raw` starts zeroed, so after a failed transfer `reply` is parsed from zeros. Callers must
  // check carried_out before trusting reply.
  answer.carried_out = receive(handle, command, raw, sizeof raw, kTimeout10);
  answer.reply = StatusBlock::parse(raw);
  return answer;
}

}  // namespace

std::vector<std::uint8_t> make_work_buffer(std::size_t bytes) {
  // For example, a request for 4 bytes, or for 0, still yields StatusBlock::kSize zeroed bytes, so
  // a status block always fits.
  return std::vector<std::uint8_t>(std::max<std::size_t>(bytes, StatusBlock::kSize), 0);
}

// Sizes the upload's data phase, so an uploaded image must hold this many bytes.
std::size_t current_image_bytes() { return current_geometry().image_bytes(); }

int two_stage_read(void* handle, std::uint8_t code, std::uint32_t timeout_seconds, std::string_view log_name,
                   std::uint8_t* out, std::size_t bytes) {
  std::vector<std::uint8_t> work = make_work_buffer(bytes);
  PollSpec exchange;
  exchange.handle = handle;
  exchange.command = CommandBlock(code, 0);
  exchange.timeout_seconds = timeout_seconds;
  exchange.log_name = log_name;
  // The poll writes its status block into the front of `work`, which is why the buffer is at least
  // kSize long.
  exchange.status_buffer = work.data();
  // Runs only after the status poll reported OK. Zeroing drops the status bytes so they cannot
  // show through a short data read.
  exchange.on_ok = [&](const StatusBlock&) {
    std::fill(work.begin(), work.end(), std::uint8_t{0});
    if (!receive_whole(handle, CommandBlock(code, 1), work.data(), static_cast<std::uint32_t>(bytes), timeout_seconds))
      return CODE_ERROR;
    std::memcpy(out, work.data(), bytes);
    return CODE_OK;
  };
  // The result is either on_ok's CODE_OK or CODE_ERROR, or whatever PolledExchange returns when
  // the status phase itself ends otherwise.
  return PolledExchange(exchange);
}

bool single_read(void* handle, std::uint8_t code, std::uint8_t* out, std::size_t bytes) {
  // No status phase here: only the cancel flag is cleared before the data request.
  CancelRequested.store(0);
  std::vector<std::uint8_t> work = make_work_buffer(bytes);
  if (!receive_whole(handle, CommandBlock(code, 1), work.data(), static_cast<std::uint32_t>(bytes), kTimeout10))
    return false;
  std::memcpy(out, work.data(), bytes);
  return true;
}

BufferRead buffer_image_read(void* handle, std::size_t bytes) {
  // `end` starts as StatusFailed, so both early returns below report a status failure with a
  // zeroed buffer.
  BufferRead read;
  read.work = make_work_buffer(bytes);
  StatusPoll poll;
  poll.handle = handle;
  poll.command = CommandBlock(CMD_GET_BUFFER_IMAGE, 0);
  poll.timeout_seconds = kTimeout10;
  const PolledReply status = poll_status(poll);
  if (status.end == PolledReply::End::TransferFailed) {
    AppendLogLine("GetBufferImage : RecvDataTransaction Fail(CMD_FLAG)");
    return read;
  }
  // A reply that is not OK, or no answer at all, is returned without a log line; only a transfer
  // failure is logged.
  if (!status.answered() || status.status() != CODE_OK) return read;
  // The status block stays in the first bytes, as the reader left it.
  std::copy_n(status.bytes.begin(), StatusBlock::kSize, read.work.begin());
  if (!receive_whole(handle, CommandBlock(CMD_GET_BUFFER_IMAGE, 1), read.work.data(), static_cast<std::uint32_t>(bytes),
                     kTimeout10)) {
    AppendLogLine("GetBufferImage : RecvDataTransaction Fail(STATUS_FLAG)");
    read.end = BufferRead::End::DataFailed;
    return read;
  }
  read.end = BufferRead::End::Done;
  return read;
}

int upload_image(void* handle, std::uint8_t parameter, std::uint8_t* image, bool final_phase) {
  // The three requests differ only in the second constructor argument; all carry `parameter` in
  // byte 3.
  const CommandBlock announce = CommandBlock(CMD_SEND_IMAGE, 0).set(3, parameter);
  const CommandBlock data = CommandBlock(CMD_SEND_IMAGE, 1).set(3, parameter);
  const CommandBlock confirm = CommandBlock(CMD_SEND_IMAGE, 2).set(3, parameter);

  // Announce: only failed transfers are tried again; the first reply is final.
  Answer answer;
  for (Pacer pacer(kTickMs, kPhaseLimitMs);;) {
    if (pacer.next() == Pacer::Slot::TimeUp) return CODE_ERROR;
    answer = ask(handle, announce);
    if (answer.carried_out) break;
  }
  // CODE_NOT_MATCH is passed through unchanged so the caller can tell a refusal apart from a
  // failure.
  if (answer.reply.echo != CMD_SEND_IMAGE) return CODE_ERROR;
  if (answer.reply.status == CODE_NOT_MATCH) return CODE_NOT_MATCH;
  if (answer.reply.status != CODE_OK) return CODE_ERROR;

  const std::size_t bytes = current_image_bytes();
  if (!send(handle, data, image, static_cast<std::uint32_t>(bytes), kTimeout10)) return CODE_ERROR;

  // Confirm: busy and failed transfers go on at the next tick.
  for (Pacer pacer(kTickMs, kPhaseLimitMs);;) {
    if (pacer.next() == Pacer::Slot::TimeUp) return CODE_ERROR;
    answer = ask(handle, confirm);
    if (!answer.carried_out) continue;
    if (answer.reply.echo != CMD_SEND_IMAGE) return CODE_ERROR;
    if (answer.reply.status == CODE_BUSY) continue;
    if (answer.reply.status != CODE_OK) return CODE_ERROR;
    break;
  }
  // Without final_phase, a confirmed upload already counts as success.
  if (!final_phase) return CODE_OK;

  // Final: the reader's own verdict; anything else is asked again.
  for (Pacer pacer(kTickMs, kPhaseLimitMs);;) {
    if (pacer.next() == Pacer::Slot::TimeUp) return CODE_ERROR;
    answer = ask(handle, confirm);
    if (!answer.carried_out) continue;
    if (answer.reply.echo != CMD_SEND_IMAGE) return CODE_ERROR;
    // Any other status, CODE_BUSY included, is asked again until the pacer reports TimeUp.
    if (answer.reply.status == CODE_OK || answer.reply.status == CODE_UPLOAD_FINAL) return answer.reply.status;
  }
}

}  // namespace dactyl::link
