/*
 * Prints each message as one line of well-formed UTF-8, either plain text or single-line JSON
 * chosen by the json flag. Bytes that are not valid UTF-8 become U+FFFD before printing. Every
 * write to standard output that fails stores its errno in the shared atomic write_error_, and only
 * the first such errno is kept. finish must run last: it flushes, closes a copy of the descriptor
 * to surface late file-system errors, and reports any recorded failure.
 */
#include "output.h"

#include <cerrno>
#include <cstring>

#include "os.h"

namespace dactyl::cli {

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
std::size_t sequence_length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // These bounds reject overlong forms and out-of-range code points. Example: "\xE0\x80\x80" fails
  // because after E0 the second byte must be at least A0, and F4 allows at most 8F so nothing
  // passes U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead == 0xE0) length = 3, low = 0xA0;
  else if (lead >= 0xE1 && lead <= 0xEC) length = 3;
  else if (lead == 0xED) length = 3, high = 0x9F;  // no surrogates
  else if (lead >= 0xEE && lead <= 0xEF) length = 3;
  else if (lead == 0xF0) length = 4, low = 0x90;
  else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
  else if (lead == 0xF4) length = 4, high = 0x8F;
  else return 0;
  // A sequence cut off by the end of the text counts as malformed, so each of its remaining bytes
  // is replaced one at a time.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

std::string dump(const nlohmann::json& value) {
  // Indent -1 keeps the object on one line, and the replace handler substitutes invalid UTF-8
  // instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = sequence_length(text, at);
    if (length == 0) {
      out += kReplacement;
      // Skipping only one byte lets the next valid sequence line up again. Example: "a\xFFb"
      // becomes "a", U+FFFD, "b".
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

void Output::put(const std::string& text, std::FILE* stream) const {
  const std::string line = printable(text);
  // Clearing errno first keeps a stale value from being reported; EIO stands in when a failure
  // leaves errno at zero.
  errno = 0;
  const bool written = std::fprintf(stream, "%s\n", line.c_str()) >= 0;
  const bool flushed = std::fflush(stream) == 0;
  // Failures on standard error are not recorded, since finish reports through that stream.
  if ((!written || !flushed) && stream == stdout) {
    int none = 0;
    // The exchange succeeds only while no error is stored, so the first failure wins even with two
    // threads printing.
    write_error_.compare_exchange_strong(none, errno ? errno : EIO);
  }
}

void Output::progress(const std::string& text, nlohmann::json event) const { put(json_ ? dump(event) : text, stdout); }

void Output::result(const std::string& text, nlohmann::json value) const { put(json_ ? dump(value) : text, stdout); }

std::string Output::error_line(int exit_code, const std::string& text) {
  return dump(nlohmann::json{{"error", text}, {"exit_code", exit_code}});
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
  if (write_error_ == 0) write_error_ = close_copy_of_stdout();
  if (write_error_ == 0) return exit_code;
  std::fprintf(stderr, "dactyl: could not write the output: %s\n", std::strerror(write_error_.load()));
  // A failing command keeps its own exit code; only a success turns into kExitNotSaved.
  return exit_code == kExitOk ? kExitNotSaved : exit_code;
}

}  // namespace dactyl::cli
