// UTF-8 (the core's texts) to and from the UTF-16 of the Windows calls.
#pragma once

#include <string>
#include <string_view>

namespace dactyl::station::win32 {

std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

}  // namespace dactyl::station::win32
