// The tool's few operating-system services: one file per system
// (os_posix.cpp, os_windows.cpp); the commands themselves are OS-neutral.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dactyl::cli {

// A new folder only this user may use, under the system's temporary folder,
// its name starting with `prefix`. Throws std::runtime_error when it cannot be made.
std::filesystem::path make_private_folder(const std::string& prefix);

// Where the user's programs keep their state: $XDG_STATE_HOME, or
// ~/.local/state; on Windows %LOCALAPPDATA%. nullopt when none is set.
std::optional<std::filesystem::path> user_state_folder();

// Sets the process's environment variable, or removes it (nullopt); the
// library reads it from the process environment.
void set_environment(const char* name, const std::optional<std::string>& value);

// Writes the text straight to standard output or standard error, past the
// streams' buffers and locks (another thread may hold them); gives up on an error.
void write_straight(bool to_stdout, const std::string& text);

// Closes a copy of standard output: what a file system only reports when a
// file is closed shows then. 0, or the errno value.
int close_copy_of_stdout();

// Closes a handle from ObtainHandleFromPath: a descriptor on POSIX; on
// Windows a device handle, or a socket for a virtual reader.
void close_reader_handle(void* handle);

// Replaces `file` with `bytes` in one step (through a temporary file beside
// it, on disk before the rename), so a failure never leaves half a file. Only
// a regular file or a new name is written: a link (dangling or not), a
// folder, a FIFO or a device there is refused and left alone, and nothing is
// opened that could block. nullopt on success, else why, naming the file.
std::optional<std::string> replace_file(const std::string& file, const std::vector<std::uint8_t>& bytes);

}  // namespace dactyl::cli
