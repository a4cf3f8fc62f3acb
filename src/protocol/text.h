// Conversions between the platform's wide strings and UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dactyl::protocol {

std::string to_utf8(std::wstring_view wide);
std::wstring from_utf8(std::string_view utf8);

// File-system paths from UTF-8 text or wide strings, exact on every platform:
// on Windows the standard library would read narrow text in another code page.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::filesystem::path path_from_wide(std::wstring_view wide);

}  // namespace dactyl::protocol
