// Operating-system services the library needs above the device backends, one file per platform.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dactyl::link::platform {

struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};

// Full path of the executable of the process that loaded the library.
std::optional<std::filesystem::path> executable_path();

LocalTime local_time_now();

// Entries the log never writes to: hidden, system or temporary files
// (on Linux a dot-file counts as hidden).
bool is_hidden_system_or_temporary(const std::filesystem::directory_entry& entry);

// The bytes of a log line as the system's ANSI code page has them.
std::string to_ansi(const std::string& ascii_line);

// The first `max_bytes` bytes (or fewer) of a regular file, opened without
// blocking: a FIFO, a device or a folder is refused (nullopt with `why` set),
// so nothing named by the environment can make the library wait or read
// without end. `whole` says whether the file had no more than that.
struct SmallFile {
  std::string bytes;
  bool whole = true;
};
std::optional<SmallFile> read_regular_file_head(const std::filesystem::path& path, std::size_t max_bytes,
                                                std::string* why);

// Appends `bytes` to the regular file at `path`, creating it when it does not
// exist. Nothing is written through a symbolic link (dangling or not) or to a
// FIFO, a device or a folder, and opening never waits: such an entry is left
// as it is and false returned. False too when the file cannot be opened or
// not every byte was written.
bool append_to_regular_file(const std::filesystem::path& path, std::string_view bytes) noexcept;

// Deletes `path` when it is a regular file; a link is never followed (nor
// removed), a folder or special file is left alone. True when no regular
// file of that name is left.
bool remove_regular_file(const std::filesystem::path& path) noexcept;

// Value of an environment variable, nullopt when unset.
std::optional<std::string> environment(const char* name);

// Whether `folder` is one the system installs programs into for every user
// (on Linux /usr, /bin, /sbin, /opt and below them): no place for one user's
// files, even for a user who may write there. Never on Windows.
bool is_system_program_folder(const std::filesystem::path& folder);

// The user's folder for files a program keeps between runs: on Linux
// $XDG_STATE_HOME when it is an absolute path, else ~/.local/state; nullopt
// when neither is known (and on Windows, where programs keep their folder).
std::optional<std::filesystem::path> user_state_folder();

}  // namespace dactyl::link::platform
