// Conversions between the platform's wide strings and UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace dactyl::link {

std::string to_utf8(std::wstring_view wide);
std::wstring from_utf8(std::string_view utf8);

}  // namespace dactyl::link
