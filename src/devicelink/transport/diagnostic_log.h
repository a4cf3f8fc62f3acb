// The diagnostic log: failed commands and connection attempts, one time-stamped
// line each, spread over ten rotating files of about 20 KB in a folder beside
// the host executable. Logging never fails a caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace dactyl::link {

inline constexpr const char* kLogFolderName = "SmartCard_Log";
inline constexpr const char* kLogDirVariable = "DACTYLLINK_LOG_DIR";
inline constexpr std::uintmax_t kLogRotateBytes = 20480;
inline constexpr int kLogFileCount = 10;
inline constexpr std::size_t kMaxLogLine = 255;

// Computes and creates the log folder: DACTYLLINK_LOG_DIR when set (installed
// executables often sit in folders users cannot write), else "SmartCard_Log"
// beside the executable. Lines logged before the first call are dropped.
void InitLogFolder() noexcept;

// The log folder of a host at `executable` when none is configured:
// "SmartCard_Log" beside it, unless it is a program installed for every user
// (/usr/bin/dactyl, a system Python): then DactylLink/SmartCard_Log in the
// user's state folder, so a package's folders never collect logs. Nullopt
// when that folder is not known.
std::optional<std::filesystem::path> default_log_folder(const std::filesystem::path& executable);

// Appends one line "YYYYMMDD hh:mm:ss mmm => text" ending in CR LF. Only a
// regular file takes it: a log file that is a link (dangling or not), a FIFO,
// a device or a folder drops the line, and nothing here waits or throws.
void AppendLogLine(std::string_view text) noexcept;

// The folder in use, if any (tests and tools).
std::optional<std::filesystem::path> log_folder();

// Forgets the folder, as at load time (tests only).
void reset_log_for_testing();

}  // namespace dactyl::link
