// The library's one current reader: discovery by vendor and product word,
// and opening and closing the reader every handle-less command uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dactyl::link {

// Interface paths are refused from this length on: callers' buffers hold 256
// wide characters including the terminator.
inline constexpr std::size_t kMaxDevicePathChars = 256;

inline constexpr std::wstring_view kDefaultVendorWord = L"kest";
inline constexpr std::wstring_view kDefaultProductWord = L"finger_module";

// Whether an interface path contains "ven_<vendor>" and "prod_<product>" (case-sensitive).
bool path_matches(std::wstring_view path, std::wstring_view vendor, std::wstring_view product);

// Paths of the matching interfaces in enumeration order; nullopt when the
// device set is unavailable.
std::optional<std::vector<std::wstring>> EnumerateReaders(std::wstring_view vendor, std::wstring_view product);

// Closes any current reader, then opens `path` as the current one. False when
// the open fails, with no reader left open.
bool OpenCurrentReader(const std::wstring& path);

// Closes the current reader if one is open; the close call's result.
bool CloseCurrentReader();

// Path of the reader opened last (empty when none was).
std::wstring current_reader_path();

}  // namespace dactyl::link
