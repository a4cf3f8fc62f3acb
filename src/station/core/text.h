// Text and path helpers of the tool's core: every text is UTF-8 in a
// std::string; the device libraries take UTF-16 where they take wide text.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace dactyl::station {

// UTF-8 <-> UTF-16. A malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// A path from UTF-8 text and back, on every platform (never the local 8-bit
// code page).
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);
// `folder`/`name` as UTF-8 text.
std::string JoinPath(const std::string& folder, const std::string& name);

// The system's text for an error number.
std::string SystemErrorText(int error);

// Where the core's warnings go (a file not saved, a file not read): standard
// error unless a window system's log takes them. Safe from any thread.
using WarningSink = std::function<void(const std::string& message)>;
void SetWarningSink(WarningSink sink);  // an empty sink restores standard error
void Warn(const std::string& message);

// The value of an environment variable as UTF-8; empty when unset.
std::string EnvironmentText(const char* name);

}  // namespace dactyl::station
