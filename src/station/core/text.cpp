/*
 * Converts text between UTF-8, UTF-16 and filesystem paths, and returns system error text and
 * environment variables as UTF-8. Both decoders replace malformed input with U+FFFD instead of
 * failing. Warnings go through one process-wide sink guarded by a mutex: SetWarningSink replaces
 * it, and Warn calls it or falls back to stderr.
 */
#include "station/core/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX  // the compiler may define it already
#endif
#include <windows.h>
#endif

namespace dactyl::station {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Uses 1 to 4 bytes by range: U+00E9 becomes C3 A9, and U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Above U+FFFF, the value minus 0x10000 is split into two 10-bit halves, so U+1F600 gives D83D
// DE00.
void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}

WarningSink& Sink() {
  static WarningSink sink;
  return sink;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Each byte consumed yields at most one unit, and a 4-byte sequence yields two, so the output
  // never outgrows the input's byte count.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    int extra = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07, least = 0x10000;
    } else {
      out += static_cast<char16_t>(kReplacement);
      ++i;
      continue;
    }
    // A sequence needs bytes i through i+extra. When these run past the end, only the lead byte is
    // replaced, and the remaining bytes are handled one at a time.
    if (i + static_cast<std::size_t>(extra) >= utf8.size() && extra > 0) {
      out += static_cast<char16_t>(kReplacement);
      ++i;
      continue;
    }
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF, and surrogates are
    // replaced. Only the lead byte is consumed, so "E2 28 A1" becomes U+FFFD, '(', U+FFFD.
    if (!valid || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += static_cast<char16_t>(kReplacement);
      ++i;
      continue;
    }
    AppendUtf16(out, c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    // A high surrogate joins the next unit only when that unit is a low surrogate. A lone half of
    // either kind becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
#if defined(_WIN32)
  const std::u16string wide = Utf8ToUtf16(utf8);
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
  return std::filesystem::path(std::string(utf8));
#endif
}

std::string PathToUtf8(const std::filesystem::path& path) {
#if defined(_WIN32)
  const std::wstring wide = path.wstring();
  return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
#else
  return path.string();
#endif
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return PathToUtf8(PathFromUtf8(folder) / PathFromUtf8(name));
}

std::string SystemErrorText(int error) {
#if defined(_WIN32)
  char buffer[256] = {};
  strerror_s(buffer, sizeof buffer, error);
  return buffer;
#else
  // Thread-safe: strerror's buffer may be shared.
  char buffer[256] = {};
  // strerror_r returns a char* that may point elsewhere than the buffer in its GNU form, and an
  // int that is 0 on success in its XSI form. The lambda accepts either.
  const auto text = [&](auto result) -> std::string {
    if constexpr (std::is_same_v<decltype(result), char*>) {
      return result != nullptr ? result : buffer;
    } else {
      return result == 0 ? buffer : "error " + std::to_string(error);
    }
  };
  return text(strerror_r(error, buffer, sizeof buffer));
#endif
}

void SetWarningSink(WarningSink sink) {
  std::lock_guard lock(SinkMutex());
  Sink() = std::move(sink);
}

void Warn(const std::string& message) {
  WarningSink sink;
  {
    std::lock_guard lock(SinkMutex());
    // The sink is copied under the lock and called outside it, so a sink may itself call Warn or
    // SetWarningSink without deadlocking.
    sink = Sink();
  }
  if (sink) {
    sink(message);
  } else {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
}

std::string EnvironmentText(const char* name) {
#if defined(_WIN32)
  std::u16string wideName;
  for (const char* p = name; *p != 0; ++p) wideName += static_cast<char16_t>(static_cast<unsigned char>(*p));
  const auto* key = reinterpret_cast<const wchar_t*>(wideName.c_str());
  // Called with no buffer, it returns the size needed including the terminator, or 0 when the
  // variable is unset. The second call returns the length without the terminator, hence the
  // resize.
  const DWORD needed = GetEnvironmentVariableW(key, nullptr, 0);
  if (needed == 0) return {};
  std::wstring value(needed, L'\0');
  const DWORD got = GetEnvironmentVariableW(key, value.data(), needed);
  value.resize(got);
  return Utf16ToUtf8(std::u16string(value.begin(), value.end()));
#else
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
#endif
}

}  // namespace dactyl::station
