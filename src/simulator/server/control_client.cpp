#include "simulator/server/control_client.h"

#include <fstream>

#include "simulator/server/control_protocol.h"
#include "simulator/server/socket_io.h"

namespace dactyl::sim {

namespace fs = std::filesystem;

namespace {

// A press grows the finger's pattern first, which takes long in unoptimised builds.
constexpr int kReplyTimeoutSeconds = 180;

UniqueFd connect_endpoint(const fs::path& endpoint, std::string* error) {
  std::error_code code;
  const auto type = fs::status(endpoint, code).type();
  if (type == fs::file_type::socket) return net::connect_unix(endpoint.string(), error);
  if (type == fs::file_type::regular) {
    std::ifstream in(endpoint);
    std::string line;
    constexpr std::string_view prefix = "tcp:127.0.0.1:";
    if (std::getline(in, line) && line.starts_with(prefix)) {
      try {
        const int port = std::stoi(line.substr(prefix.size()));
        if (port > 0 && port < 65536) return net::connect_loopback(static_cast<std::uint16_t>(port), error);
      } catch (const std::exception&) {
      }
    }
  }
  if (error) *error = "no running reader has a control channel at " + endpoint.string();
  return UniqueFd{};
}

}  // namespace

std::optional<std::string> send_control_line(const fs::path& endpoint, const std::string& line, std::string* error) {
  UniqueFd fd = connect_endpoint(endpoint, error);
  if (!fd) return std::nullopt;
  net::set_receive_timeout(fd.get(), std::chrono::seconds(kReplyTimeoutSeconds));
  const std::string request = line + "\n";
  // A reader with no room for this connection says why and closes it, maybe
  // before the request is taken: its line is read all the same.
  const bool sent = net::write_all(fd.get(), request.data(), request.size());
  auto reply = net::read_line(fd.get(), 4096);
  if (!sent && !reply) {
    if (error) *error = "the reader closed the control channel";
    return std::nullopt;
  }
  if (!reply && error) *error = "the reader did not answer";
  return reply;
}

}  // namespace dactyl::sim
