// Drives a CardModel request by request, as the host would, on a clock the
// test moves: cheap prints, 160 x 160 x 16-bit, default timing.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cheap_prints.h"
#include "simulator/card/card_model.h"

namespace dactyl::sim::test {

using Params = std::initializer_list<std::pair<std::size_t, std::uint8_t>>;

// Pairs are written in list order, so a later pair for the same index overwrites an earlier one.
inline protocol::CommandBlock command(std::uint8_t code, std::uint8_t stage, Params params = {}) {
  protocol::CommandBlock block(code, stage);
  for (auto [index, value] : params) block.set(index, value);
  return block;
}

// The image is row-major. At 2 bytes per pixel the value is little-endian, so bytes 0x34, 0x12
// give 0x1234; at 1 byte per pixel the byte itself is the value.
inline std::uint16_t pixel(const std::vector<std::uint8_t>& image, int width, int row, int column, int bpp = 2) {
  const std::size_t i = static_cast<std::size_t>(row) * width + column;
  return bpp == 1 ? image[i] : static_cast<std::uint16_t>(image[2 * i] | image[2 * i + 1] << 8);
}

class CardHarness : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  // Replaces the card, dropping its stored state and the refusals gathered so far. SetUp calls
  // this with defaults, and a test may call it again with another config or stored state.
  void start(CardConfig config = {}, StoredState stored = {}) {
    config_ = config;
    refusals_.clear();
    // The refusal callback captures this. card_ is declared last and so destroyed first, before
    // refusals_ goes away.
    card_ = std::make_unique<CardModel>(config, std::move(stored), std::make_shared<CheapSource>(),
                                        std::make_shared<PixelMatcher>(), time_.clock(),
                                        [this](const std::string& line) { refusals_.push_back(line); });
  }

  // length is how many bytes the host expects to read; eight is the size of a status reply.
  Reply ask(std::uint8_t code, std::uint8_t stage, Params params = {}, std::uint32_t length = 8) {
    return card_->handle(Request::in(command(code, stage, params), length));
  }
  Reply send(std::uint8_t code, std::uint8_t stage, Params params, std::vector<std::uint8_t> data) {
    return card_->handle(Request::out(command(code, stage, params), std::move(data)));
  }
  // Expects a carried-out eight-byte reply that echoes the code in byte 0, and returns byte 1, the
  // status.
  std::uint8_t status(std::uint8_t code, std::uint8_t stage, Params params = {}) {
    auto reply = ask(code, stage, params);
    EXPECT_TRUE(reply.carried_out);
    EXPECT_EQ(reply.data.size(), 8u);
    EXPECT_EQ(reply.data.at(0), code);
    return reply.data.at(1);
  }
  // Polls like the library: one request per 100 ms tick while the card is busy.
  Reply poll(std::uint8_t code, std::uint8_t stage, Params params = {}, int max_polls = 100) {
    Reply reply = ask(code, stage, params);
    // Stops on a reply that is not busy, on one too short to hold a status, or after max_polls
    // more requests (10 s of clock at the default). The last reply is returned as it is, so the
    // caller must still check it.
    for (int i = 0; i < max_polls && reply.data.size() > 1 && reply.data[1] == protocol::CODE_BUSY; ++i) {
      time_.advance(100);
      reply = ask(code, stage, params);
    }
    return reply;
  }
  // Asks stage 1 for the config's full image size, so config_ must describe the card that start()
  // built.
  std::vector<std::uint8_t> image(std::uint8_t code, Params params = {}) {
    return ask(code, 1, params, static_cast<std::uint32_t>(config_.image_bytes())).data;
  }

  CardConfig config_;
  // The card reads the time through the counter this clock shares, so time_.advance moves the
  // card's clock as well.
  ManualClock time_;
  std::vector<std::string> refusals_;  // what the card reported about requests it refused
  std::unique_ptr<CardModel> card_;
};

}  // namespace dactyl::sim::test
