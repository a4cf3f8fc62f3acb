#include "transport/diagnostic_log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/os_services.h"
#include "protocol/text.h"

namespace dactyl::link {

using protocol::path_from_utf8;

namespace fs = std::filesystem;

namespace {

struct LogState {
  std::mutex mutex;  // one line at a time, from every thread
  std::optional<fs::path> folder;
};

LogState& state() {
  static LogState instance;
  return instance;
}

fs::path file_name(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "SmartCard_Log[%d].txt", index);
  return name;
}

struct NewestFile {
  fs::path path;
  std::uintmax_t size = 0;
  fs::file_time_type time{};
};

// The file that takes the next line: the newest of the log's own files while
// it is under the limit, else the next name in rotation, emptied first.
std::optional<fs::path> choose_current_file(const fs::path& folder) {
  // Only the log's own names are looked at, in name order (of files with
  // equal times the last wins the same way on every file system): the folder
  // is never listed, so other files in it cost nothing per line.
  std::optional<NewestFile> newest;
  for (int i = 0; i < kLogFileCount; ++i) {
    std::error_code error;
    const fs::directory_entry entry(folder / file_name(i), error);
    if (error) continue;
    // A link is no log file, whatever it names: its size and time are never read.
    const auto type = entry.symlink_status(error).type();
    if (error || type != fs::file_type::regular || platform::is_hidden_system_or_temporary(entry)) continue;
    auto time = entry.last_write_time(error);
    if (error) continue;
    auto size = entry.file_size(error);
    if (error) continue;
    if (!newest || time >= newest->time) newest = NewestFile{entry.path(), size, time};
  }
  if (!newest) return folder / file_name(0);
  if (newest->size < kLogRotateBytes) return newest->path;

  // The sixth character from the end is the n of "SmartCard_Log[n].txt".
  const std::string text = newest->path.string();
  int n = 0;
  if (text.size() >= 6) {
    char c = text[text.size() - 6];
    if (c >= '0' && c <= '9') n = c - '0';
  }
  fs::path next = folder / file_name((n + 1) % kLogFileCount);
  // Only a regular file is emptied; anything else of that name refuses the line.
  platform::remove_regular_file(next);
  return next;
}

std::string format_line(std::string_view text) {
  auto t = platform::local_time_now();
  char prefix[40];
  int n = std::snprintf(prefix, sizeof prefix, "%04d%02d%02d %02d:%02d:%02d %03d => ", t.year, t.month, t.day, t.hour,
                        t.minute, t.second, t.millisecond);
  std::string line(prefix, n > 0 ? static_cast<std::size_t>(n) : 0);
  const std::size_t room = kMaxLogLine - 2 > line.size() ? kMaxLogLine - 2 - line.size() : 0;
  line.append(text.substr(0, room));
  line.append("\r\n");
  return line;
}

}  // namespace

std::optional<fs::path> default_log_folder(const fs::path& executable) {
  const fs::path beside = executable.parent_path();
  if (!platform::is_system_program_folder(beside)) return beside / kLogFolderName;
  auto state = platform::user_state_folder();
  if (!state) return std::nullopt;
  return *state / "DactylLink" / kLogFolderName;
}

// Every problem of the log, running out of memory included, ends here: the
// log never fails a caller, and nothing of it crosses the library's boundary.
void InitLogFolder() noexcept {
  try {
    std::optional<fs::path> folder;
    if (auto configured = platform::environment(kLogDirVariable); configured && !configured->empty()) {
      folder = path_from_utf8(*configured);
    } else if (auto exe = platform::executable_path()) {
      folder = default_log_folder(*exe);
    }
    if (!folder) return;
    std::error_code error;
    fs::create_directories(*folder, error);  // already there, or not creatable: the lines decide
    std::lock_guard lock(state().mutex);
    state().folder = std::move(folder);
  } catch (...) {
  }
}

void AppendLogLine(std::string_view text) noexcept {
  try {
    LogState& log = state();
    std::lock_guard lock(log.mutex);
    if (!log.folder) return;
    auto current = choose_current_file(*log.folder);
    if (!current) return;
    // A link, FIFO, device or folder of the file's name drops the line.
    platform::append_to_regular_file(*current, platform::to_ansi(format_line(text)));
  } catch (...) {
  }
}

std::optional<fs::path> log_folder() {
  std::lock_guard lock(state().mutex);
  return state().folder;
}

void reset_log_for_testing() {
  std::lock_guard lock(state().mutex);
  state().folder.reset();
}

}  // namespace dactyl::link
