// Finding and connecting the reader through the library's public functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output.h"

namespace dactyl::cli {

// Interface paths of the readers present, in the library's order.
std::vector<std::string> list_readers();

// Makes `path` (or, when empty, the only reader present) the library's
// current reader. nullopt when connected, else the exit code after the
// message was printed.
std::optional<int> connect_reader(const Output& out, const std::string& path);

// Lets the reader go again (device status 0, handle closed).
void disconnect_reader();

std::string narrow(const std::wstring& wide);
std::wstring widen(const std::string& narrow);

}  // namespace dactyl::cli
