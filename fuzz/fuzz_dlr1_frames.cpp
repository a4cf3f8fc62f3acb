// The virtual reader's two inputs: control lines, and the DLR1 stream of a
// host connection. No sockets are listened on: the bytes go through a
// connected pair in memory, a fresh card answers, and the replies are drained.
//
// Input: u16 length (little-endian) of the control text, the control text
// (lines read and parsed as the control channel does; accepted commands that
// act on the card are applied to it), then the host's stream of requests.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "cheap_prints.h"
#include "input_stream.h"
#include "protocol/dlr_wire.h"
#include "simulator/card/card_model.h"
#include "simulator/server/control_protocol.h"
#include "simulator/server/reader_session.h"
#include "simulator/server/socket_io.h"

namespace {

using dactyl::fuzz::InputStream;
namespace sim = dactyl::sim;
namespace dlr = dactyl::protocol::dlr;

void check(bool condition) {
  if (!condition) std::abort();
}

// A connected pair: `host` is written by a thread (then closed for writing),
// `reader` is what the code under test reads and answers on; the answers are
// drained by another thread, so neither side ever waits on a full buffer.
struct Pair {
  int host = -1;
  int reader = -1;
  Pair() {
    int fds[2];
    check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    host = fds[0];
    reader = fds[1];
  }
  ~Pair() {
    ::close(host);
    ::close(reader);
  }
};

template <typename Body>
void with_stream(std::span<const std::uint8_t> bytes, Body body) {
  Pair pair;
  std::thread writer([&] {
    sim::net::write_all(pair.host, bytes.data(), bytes.size());
    ::shutdown(pair.host, SHUT_WR);
  });
  std::thread drain([&] {
    char sink[4096];
    while (::read(pair.host, sink, sizeof sink) > 0) {
    }
  });
  body(pair.reader);
  ::shutdown(pair.reader, SHUT_RDWR);
  writer.join();
  drain.join();
}

void apply(sim::CardModel& card, const sim::ControlCommand& command) {
  using V = sim::ControlCommand::Verb;
  switch (command.verb) {
    case V::Press: card.press(command.finger % 64, command.press_index); break;
    case V::PressFake: card.press_fake(); break;
    case V::Lift: card.lift(); break;
    case V::Auto: card.set_auto_press(command.finger % 64); break;
    case V::AutoOff: card.set_auto_press(std::nullopt); break;
    case V::AddFault: card.inject(command.fault); break;
    case V::ClearFaults: card.clear_faults(); break;
    case V::Status: (void)sim::describe(card.snapshot()); break;
    case V::Unplug:
    case V::Plug:
    case V::Stop: break;  // the server's, not the card's
  }
}

void control_lines(std::span<const std::uint8_t> text, sim::CardModel& card) {
  with_stream(text, [&](int fd) {
    for (;;) {
      bool too_long = false;
      auto line = sim::net::read_line(fd, sim::kMaxControlLine, &too_long);
      if (!line) return;
      auto parsed = sim::parse_control_line(*line);
      if (auto* command = std::get_if<sim::ControlCommand>(&parsed)) {
        // What is accepted reads back as a line that means the same.
        const std::string again = sim::format_control_line(*command);
        auto reparsed = sim::parse_control_line(again);
        auto* same = std::get_if<sim::ControlCommand>(&reparsed);
        check(same != nullptr && sim::format_control_line(*same) == again);
        apply(card, *command);
      }
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputStream input(data, size);
  const auto control = input.bytes(input.u16());
  const auto stream = input.rest();

  if (stream.size() >= dlr::kReplyHeaderSize) {
    if (auto reply = dlr::ReplyHeader::decode(stream.data())) {
      auto again = dlr::ReplyHeader::decode(reply->encode().data());
      check(again && again->carried_out == reply->carried_out && again->length == reply->length);
    }
  }

  // Card time moves on by a tick with every look at the clock, so busy
  // phases end after a few requests whatever the machine does. The tests'
  // quick finger pictures and matcher stand in for the synthetic prints,
  // whose drawing would cost seconds a press.
  std::uint64_t now = 0;
  sim::CardModel card(
      sim::CardConfig{}, {}, std::make_shared<sim::test::CheapSource>(), std::make_shared<sim::test::PixelMatcher>(),
      [&now] { return now += 100; }, [](const std::string&) {});
  control_lines(control, card);
  with_stream(stream, [&](int fd) { sim::serve_reader_session(fd, card, nullptr); });
  return 0;
}
