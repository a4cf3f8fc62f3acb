/*
 * Converts between wide strings and UTF-8 by hand. wchar_t is treated as UTF-16 where it is 2
 * bytes wide and as whole code points otherwise. Malformed input never stops a conversion: each
 * bad sequence becomes U+FFFD, and decoding resumes one byte further on. The path helpers hand
 * filesystem::path the string type it takes natively on each platform.
 */
#include "protocol/text.h"

#include <cstdint>

namespace dactyl::protocol {

namespace {
// Expects cp at most 0x10FFFF, which to_utf8 makes sure of. For example, U+00E9 becomes 0xC3 0xA9.
void append_code_point(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// On 2-byte wchar_t, U+1F600 becomes 0xF600 after the subtraction and is emitted as 0xD83D 0xDE00.
void append_wide(std::wstring& out, char32_t cp) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (cp >> 10));
      out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
      return;
    }
  }
  out += static_cast<wchar_t>(cp);
}
}  // namespace

std::string to_utf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t cp = static_cast<char32_t>(wide[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      // A high surrogate joins only with a following low surrogate. A lone one stays as it is and
      // is encoded in 3 bytes.
      if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < wide.size()) {
        char32_t low = static_cast<char32_t>(wide[i + 1]);
        if (low >= 0xDC00 && low < 0xE000) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
    }
    // Only reachable with 4-byte wchar_t, whose values can exceed the Unicode range.
    if (cp > 0x10FFFF) cp = 0xFFFD;
    append_code_point(out, cp);
  }
  return out;
}

std::wstring from_utf8(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto b0 = static_cast<std::uint8_t>(utf8[i]);
    // Counts continuation bytes from the lead byte's pattern: 110xxxxx gives 1, 1110xxxx gives 2
    // and 11110xxx gives 3. A stray continuation byte or 0xF8 and above gives -1.
    int extra = b0 < 0x80 ? 0 : (b0 >> 5) == 0x6 ? 1 : (b0 >> 4) == 0xE ? 2 : (b0 >> 3) == 0x1E ? 3 : -1;
    // A sequence cut off by the end of the input yields U+FFFD for its lead byte, and each
    // leftover byte is then treated as a stray.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= utf8.size()) {
      append_wide(out, 0xFFFD);
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload: 0x1F for 2-byte, 0x0F for 3-byte and 0x07 for 4-byte
    // forms.
    char32_t cp = extra == 0 ? b0 : (b0 & (0x3F >> extra));
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      auto b = static_cast<std::uint8_t>(utf8[i + k]);
      if ((b & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    if (!ok) {
      append_wide(out, 0xFFFD);
      // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh on
      // the next pass.
      ++i;
      continue;
    }
    append_wide(out, cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// On Windows the text is widened first, because a narrow string would be read in the active code
// page.
std::filesystem::path path_from_utf8(std::string_view utf8) {
#ifdef _WIN32
  return std::filesystem::path(from_utf8(utf8));
#else
  return std::filesystem::path(std::string(utf8));
#endif
}

std::filesystem::path path_from_wide(std::wstring_view wide) {
#ifdef _WIN32
  return std::filesystem::path(std::wstring(wide));
#else
  return std::filesystem::path(to_utf8(wide));
#endif
}

}  // namespace dactyl::protocol
