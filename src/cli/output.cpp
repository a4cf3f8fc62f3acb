#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dactyl::cli {

void Output::put(const std::string& line, std::FILE* stream) const {
  errno = 0;
  const bool written = std::fprintf(stream, "%s\n", line.c_str()) >= 0;
  const bool flushed = std::fflush(stream) == 0;
  if ((!written || !flushed) && stream == stdout) {
    int none = 0;
    write_error_.compare_exchange_strong(none, errno ? errno : EIO);
  }
}

void Output::progress(const std::string& text, nlohmann::json event) const {
  put(json_ ? event.dump() : text, stdout);
}

void Output::result(const std::string& text, nlohmann::json value) const {
  put(json_ ? value.dump() : text, stdout);
}

std::string Output::error_line(int exit_code, const std::string& text) {
  return nlohmann::json{{"error", text}, {"exit_code", exit_code}}.dump();
}

int Output::error(int exit_code, const std::string& text) const {
  if (json_) put(error_line(exit_code, text), stdout);
  else put("dactyl: " + text, stderr);
  return exit_code;
}

int Output::finish(int exit_code) const {
  errno = 0;
  int none = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) write_error_.compare_exchange_strong(none, errno ? errno : EIO);
  // What a file system only notices when the file is closed shows when a
  // copy of the descriptor closes; standard output itself stays open.
  if (write_error_ == 0) {
    const int copy = ::dup(STDOUT_FILENO);
    if (copy >= 0 && ::close(copy) != 0 && errno != EINTR) write_error_ = errno;
  }
  if (write_error_ == 0) return exit_code;
  std::fprintf(stderr, "dactyl: could not write the output: %s\n", std::strerror(write_error_.load()));
  return exit_code == kExitOk ? kExitNotSaved : exit_code;
}

}  // namespace dactyl::cli
