// The client side of the control channel, used by the dactyl-sim control
// subcommands.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace dactyl::sim {

// Sends one command line and returns the reply line; nullopt with the reason
// when the reader cannot be reached or does not answer.
std::optional<std::string> send_control_line(const std::filesystem::path& endpoint, const std::string& line,
                                             std::string* error);

}  // namespace dactyl::sim
