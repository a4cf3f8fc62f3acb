// Replacing one of the tool's files whole or not at all, never through a link.
#pragma once

#include <string>

namespace dactyl::station {

enum class SavedFileMode {
  // A file that is replaced keeps its permissions (its owner may always
  // read and write it); a new one gets the usual ones (0666 less the
  // process's umask).
  KeepOrDefault,
  // Readable and writable by its owner only, whatever the old file had.
  OwnerOnly,
};

// `path` is UTF-8 text; `content` the file's bytes.
// Writes `content` to a temporary file beside `path` (named
// "<name>.station-tmp.XXXXXX", see RemoveStaleTemporaryFiles), flushes it to
// disk and renames it over `path`.
//
// `path` itself must be a regular file or absent: a symbolic link (dangling or
// not), a folder, a FIFO or a device there is refused and left as it is. The
// rename replaces the name `path`, never what a link points to, so should a
// link appear at `path` after the check, the link itself is replaced and its
// target stays untouched: nothing is ever written through a link.
//
// On any failure (a short write included) the old file stays as it was, no
// temporary is left and the result is false; the reason goes to `why` when
// given, else to standard error as "<what> not saved to <path>: <reason>".
bool WriteFileAtomically(const std::string& path, const std::string& content, const char* what,
                         std::string* why = nullptr, SavedFileMode mode = SavedFileMode::KeepOrDefault);

// The part of a temporary file's name that marks it as the tool's own.
inline constexpr const char* kTemporaryFileMarker = ".station-tmp.";

// Removes from `folder` the temporary files a save left behind when its
// process ended in the middle (a crash, a kill): regular files named
// "<name>.station-tmp.XXXXXX" that no running save holds (a save keeps its
// temporary file locked until it is renamed). Links and anything else are
// left alone and never followed. Returns how many files were removed.
int RemoveStaleTemporaryFiles(const std::string& folder);

}  // namespace dactyl::station
