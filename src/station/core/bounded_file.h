// Reading one of the tool's files (Config.dat, Password.hash, a dropped
// bitmap): only a regular file, never through a symbolic link, never waiting
// on a FIFO or a device, and never more than the file's kind can need. The
// tool may run as a privileged user in a folder others can write to, so every
// file it reads goes through here.
#pragma once

#include <cstdint>
#include <string>

namespace dactyl::station {

enum class FileReadStatus {
  Read,        // the whole file is in `bytes`
  Missing,     // nothing of that name (a link, even a dangling one, is not missing)
  Refused,     // a symbolic link, not a regular file, or larger than its kind allows; left as it is
  Unreadable,  // a regular file this user may not (or cannot) read; left as it is
};

struct FileReadResult {
  FileReadStatus status = FileReadStatus::Missing;
  std::string bytes;
  // Why it was not read, to follow "cannot be read (...)": "it is a symbolic
  // link; ...", "it is a FIFO, not a regular file", "Permission denied"...
  std::string reason;
  unsigned int mode = 0;  // the file's type and permission bits once opened
};

// How large each kind of file may be. Config.dat holds 17 short lines (about
// 500 bytes; the filter line at most 268); the hash file one line of at most
// 128 bytes. A bitmap may be as large as its image with padded rows plus its
// headers, palette and any gap before the pixels (kBitmapHeaderAllowance).
inline constexpr std::int64_t kConfigFileLimit = 64 * 1024;
inline constexpr std::int64_t kPasswordFileLimit = 4 * 1024;
inline constexpr std::int64_t kBitmapHeaderAllowance = 64 * 1024;

// Opens `path` without following a final symbolic link and without blocking,
// and reads it whole when it is a regular file of at most `limit` bytes.
// Nothing is written, and nothing but a regular file is ever read.
// `path` is UTF-8 text.
FileReadResult ReadRegularFile(const std::string& path, std::int64_t limit);

// Why a file of this mode (as lstat gives it) is neither read nor written:
// "it is a symbolic link; ...", "it is a FIFO, not a regular file", ...
std::string NotRegularFileReason(unsigned int mode);

}  // namespace dactyl::station
