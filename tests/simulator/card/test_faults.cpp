// Injected faults: which requests they hit, what the host sees, when they end.
#include <gtest/gtest.h>

#include "card_harness.h"
#include "protocol/commands.h"

namespace dactyl::sim::test {
namespace {

using protocol::CMD_CANCEL, protocol::CMD_CHECK_CARD_ISSUED, protocol::CMD_FLASH_OPERATION, protocol::CMD_GET_RAW_IMAGE,
    protocol::CMD_INITIAL_DEVICE, protocol::CMD_ISSUE_CARD, protocol::CMD_PRODUCT_INFO, protocol::CMD_QUERY_SIZE,
    protocol::CODE_BUSY, protocol::CODE_ERROR, protocol::CODE_OK;

using Faults = CardHarness;

// A count of 2 replaces exactly two QuerySize answers with CODE_ERROR. The CHECK_CARD_ISSUED
// request in between neither gets the fault nor uses up its count. The third QuerySize gets
// CODE_OK, and the spent fault has left the card's list.
TEST_F(Faults, StatusFaultReplacesTheAnswerForItsCount) {
  card_->inject(Fault::answer(CMD_QUERY_SIZE, CODE_ERROR, 2));
  EXPECT_EQ(status(CMD_QUERY_SIZE, 0), CODE_ERROR);
  EXPECT_EQ(status(CMD_CHECK_CARD_ISSUED, 0), CODE_OK);  // other codes are untouched
  EXPECT_EQ(status(CMD_QUERY_SIZE, 0), CODE_ERROR);
  EXPECT_EQ(status(CMD_QUERY_SIZE, 0), CODE_OK);
  EXPECT_TRUE(card_->faults().empty());
}

// A status fault answers in place of the command, so ISSUE_CARD never runs and the card still
// reads as not issued.
TEST_F(Faults, TheCommandDoesNotRunUnderAStatusFault) {
  card_->inject(Fault::answer(CMD_ISSUE_CARD, 4));
  EXPECT_EQ(status(CMD_ISSUE_CARD, 0), 4);
  // Byte 2 of the CHECK_CARD_ISSUED reply is 0 on a card that was never issued (see CardNotIssued
  // in the command table).
  EXPECT_EQ(ask(CMD_CHECK_CARD_ISSUED, 0).data[2], 0);
}

TEST_F(Faults, StageSelectsTheRequest) {
  // `on_stage(1)` limits the fault to stage-1 requests of the code, so the stage-0 request below
  // gets its normal answer.
  card_->inject(Fault::answer(CMD_GET_RAW_IMAGE, 9, 0).on_stage(1));
  EXPECT_EQ(status(CMD_GET_RAW_IMAGE, 0), CODE_OK);
  // Byte 1 is the reply's status, which the fault sets to 9 while the asked length of 8 is kept.
  EXPECT_EQ(ask(CMD_GET_RAW_IMAGE, 1, {}, 8).data[1], 9);
  EXPECT_EQ(ask(CMD_GET_RAW_IMAGE, 1, {}, 8).data[1], 9);  // count 0: until cleared
  card_->clear_faults();
  // Once the faults are cleared, the image read works again and returns the configured image size.
  EXPECT_EQ(image(CMD_GET_RAW_IMAGE).size(), config_.image_bytes());
}

TEST_F(Faults, WrongEchoNoReplyAndFailure) {
  // The command still runs under a wrong echo; only byte 0 of the reply is altered.
  card_->inject(Fault::wrong_echo(CMD_QUERY_SIZE));
  auto echoed = ask(CMD_QUERY_SIZE, 0);
  EXPECT_NE(echoed.data[0], CMD_QUERY_SIZE);
  EXPECT_EQ(echoed.data[2], 160);  // the command itself ran

  card_->inject(Fault::no_reply(CMD_CANCEL));
  // `no_reply` silences exactly one request; the second CANCEL is answered normally.
  EXPECT_TRUE(ask(CMD_CANCEL, 0).silent);
  EXPECT_FALSE(ask(CMD_CANCEL, 0).silent);

  card_->inject(Fault::failure(CMD_PRODUCT_INFO));
  // Under `failure` the transfer itself is not carried out, which the host cannot tell from a
  // refused request.
  EXPECT_FALSE(send(CMD_PRODUCT_INFO, 0, {{3, 1}, {4, 1}}, {5}).carried_out);
}

TEST_F(Faults, CutRunsTheCommandUnplugDoesNot) {
  card_->inject(Fault::cut(CMD_QUERY_SIZE));
  auto cut = ask(CMD_QUERY_SIZE, 0);
  EXPECT_EQ(cut.hangup, Reply::Hangup::MidFrame);
  EXPECT_EQ(cut.data[2], 160);  // the command ran; the server sends half of this
  // A cut hits one request only; the next QuerySize ends normally.
  EXPECT_EQ(ask(CMD_QUERY_SIZE, 0).hangup, Reply::Hangup::None);

  card_->inject(Fault::unplug(CMD_ISSUE_CARD));
  auto unplugged = ask(CMD_ISSUE_CARD, 0);
  // An unplug ends the exchange without any reply data and without running the command, unlike a
  // cut.
  EXPECT_EQ(unplugged.hangup, Reply::Hangup::Unplug);
  EXPECT_TRUE(unplugged.silent);
  EXPECT_EQ(ask(CMD_CHECK_CARD_ISSUED, 0).data[2], 0);  // the card was not issued
  EXPECT_TRUE(card_->faults().empty());
}

// The busy window opens at the first matching request, at time 1000. Requests at 1000 and 1249 are
// busy. The one at 1250, which is 250 after the first, gets CODE_OK, and the fault is gone.
TEST_F(Faults, BusyLastsItsTimeFromTheFirstRequest) {
  card_->inject(Fault::busy_for(CMD_INITIAL_DEVICE, 250));
  time_.advance(1000);  // the time starts with the first request, not with the injection
  EXPECT_EQ(status(CMD_INITIAL_DEVICE, 0), CODE_BUSY);
  time_.advance(249);
  EXPECT_EQ(status(CMD_INITIAL_DEVICE, 0), CODE_BUSY);
  time_.advance(1);
  EXPECT_EQ(status(CMD_INITIAL_DEVICE, 0), CODE_OK);
  EXPECT_TRUE(card_->faults().empty());
}

// A status-shaped fault leaves data-out transfers alone. The data is taken, and the fault lands on
// the stage-1 status request that follows.
TEST_F(Faults, DataOutRequestsPassStatusShapedFaults) {
  card_->inject(Fault::answer(CMD_FLASH_OPERATION, CODE_ERROR));
  EXPECT_TRUE(send(CMD_FLASH_OPERATION, 0, {{3, 1}, {4, 1}}, {5}).carried_out);
  EXPECT_EQ(status(CMD_FLASH_OPERATION, 1), CODE_ERROR);  // the fault hits the status request
}

}  // namespace
}  // namespace dactyl::sim::test
