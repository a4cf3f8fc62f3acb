// A scripted reader's side of the secure vendor code exchange: it sends a
// scrambled challenge, unscrambles the response with the reader-side
// inverses and accepts it only when it carries the expected code.
#pragma once

#include <mutex>

#include "protocol/secure_scrambler.h"
#include "scripted_device.h"
#include "protocol/commands.h"

namespace dactyl::test {

class SecureReader {
 public:
  SecureReader(protocol::SecureKeys keys, std::vector<std::uint8_t> expected_code)
      : keys_(keys), expected_code_(std::move(expected_code)) {
    for (std::size_t i = 0; i < plain_.size(); ++i) plain_[i] = static_cast<std::uint8_t>(0x3C + 7 * i);
  }

  ScriptedReply answer(const RecordedRequest& r) {
    std::lock_guard lock(mutex_);
    if (r.code() == protocol::CMD_GET_SECURE_VENDOR_CODE) return challenge(r.command[3]);
    if (r.code() == protocol::CMD_CONFIRM_SECURE_VENDOR_CODE && r.stage() == 0 && r.direction == 0) {
      protocol::SecureBlock response{};
      std::copy_n(r.data.begin(), std::min(r.data.size(), response.size()), response.begin());
      protocol::SecureBlock expected = sent_plain_;
      std::copy(expected_code_.begin(), expected_code_.end(), expected.begin() + 8);
      accepted_ = r.data.size() == response.size() && protocol::UnscrambleResponse(response, keys_) == expected;
      return ScriptedReply{};
    }
    if (r.code() == protocol::CMD_CONFIRM_SECURE_VENDOR_CODE && r.stage() == 1)
      return status_reply(0x62, accepted_ ? protocol::CODE_OK : protocol::CODE_ERROR);
    return failed_reply();
  }

  // The echo and status bytes the challenge reply carries (the host ignores them).
  std::uint8_t challenge_echo = 0x61;
  std::uint8_t challenge_status = protocol::CODE_OK;

 private:
  ScriptedReply challenge(std::uint8_t length) {
    const protocol::SecureBlock scrambled = protocol::ScrambleChallenge(plain_, keys_);
    if (length == 32) {
      sent_plain_ = plain_;
      std::vector<std::uint8_t> reply{challenge_echo, challenge_status};
      reply.insert(reply.end(), scrambled.begin(), scrambled.end());
      return data_reply(reply);
    }
    // The short challenge: the host sees its first 7 bytes, then zeros.
    protocol::SecureBlock seen{};
    std::copy_n(scrambled.begin(), 7, seen.begin());
    sent_plain_ = protocol::UnscrambleChallenge(seen, keys_);
    std::vector<std::uint8_t> reply{challenge_echo};
    reply.insert(reply.end(), scrambled.begin(), scrambled.begin() + 7);
    return data_reply(reply);
  }

  std::mutex mutex_;
  protocol::SecureKeys keys_;
  std::vector<std::uint8_t> expected_code_;
  protocol::SecureBlock plain_{};
  protocol::SecureBlock sent_plain_{};
  bool accepted_ = false;
};

}  // namespace dactyl::test
