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

// Connects to the same reader again, after its connection broke during a
// command (the library does not reopen a broken one). False when it is gone.
bool reconnect_reader();

// A command the card did not carry out. Exit 1 with `why` (and `advice`);
// when the connected reader can no longer be opened, it went away during the
// command (unplugged, its virtual reader stopped): exit 3 saying so.
int card_failure(const Output& out, const std::string& why, const std::string& advice = "");

std::string narrow(const std::wstring& wide);
std::wstring widen(const std::string& narrow);

}  // namespace dactyl::cli
