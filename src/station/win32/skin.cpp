/*
 * Loads skin bitmaps from the executable's resources, makes white-keyed premultiplied copies of
 * them, and creates fonts, keeping each in a function-local map that is filled on first request
 * and never emptied. DrawSkin picks the plain or the keyed bitmap. It alpha-blends the keyed one
 * and halftone-stretches the plain one onto the target. SkinFont turns a face into an installed
 * one through Resolve, which probes each candidate with Installed, and caches the resulting HFONT
 * by face, height, weight and the Japanese flag.
 */
#include "station/win32/skin.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "station/win32/gdi_handles.h"

namespace dactyl::station::win32 {

namespace {

bool g_japanese = false;

HBITMAP SkinBitmap(int id) {
  // Loaded once per run; the process's end gives them back.
  static std::map<int, HBITMAP> loaded;
  const auto found = loaded.find(id);
  if (found != loaded.end()) return found->second;
  // A failed load gives null, and that null is cached too, so a missing resource is not looked up
  // again and DrawSkin draws nothing for it.
  auto* bitmap = static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  loaded.emplace(id, bitmap);
  return bitmap;
}

// The bitmap with its white pixels made transparent, as a premultiplied
// 32-bit picture: scaled with its alpha, a keyed edge blends into what is
// below instead of leaving a white fringe.
HBITMAP KeyedBitmap(int id) {
  static std::map<int, HBITMAP> keyed;
  const auto found = keyed.find(id);
  if (found != keyed.end()) return found->second;
  HBITMAP result = nullptr;
  if (const HBITMAP source = SkinBitmap(id)) {
    BITMAP info{};
    GetObjectW(source, sizeof info, &info);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = info.bmWidth;
    // A negative height asks GetDIBits for a top-down layout, so the first pixels in the vector
    // are the picture's top row.
    format.bmiHeader.biHeight = -info.bmHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    // There is one 32-bit value per pixel; at 32 bits per pixel rows need no padding, so width
    // times height fills the buffer exactly.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(info.bmWidth) * static_cast<std::size_t>(info.bmHeight));
    WindowDc screen(nullptr);
    GetDIBits(screen.get(), source, 0, static_cast<UINT>(info.bmHeight), pixels.data(), &format, DIB_RGB_COLORS);
    // Pure white becomes 0, which is fully transparent and already premultiplied; every other
    // pixel gets alpha 255, so its colour needs no scaling. E.g. 0x00FFFFFF becomes 0, while
    // 0x00FFFFFE becomes 0xFFFFFFFE.
    for (std::uint32_t& p : pixels) p = (p & 0x00FFFFFFu) == 0x00FFFFFFu ? 0u : (p | 0xFF000000u);
    void* bits = nullptr;
    result = CreateDIBSection(screen.get(), &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (result != nullptr) std::copy(pixels.begin(), pixels.end(), static_cast<std::uint32_t*>(bits));
  }
  keyed.emplace(id, result);
  return result;
}

// Any match is enough: the flag is set, and returning 0 stops the enumeration at the first font
// found.
int CALLBACK NoteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool Installed(const std::wstring& face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, face.c_str(), LF_FACESIZE);
  bool found = false;
  WindowDc screen(nullptr);
  EnumFontFamiliesExW(screen.get(), &wanted, NoteFace, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

// The face to use for `face`: itself when installed, else the first of the
// stand-ins the machine has. Windows has the Japanese faces named first; Wine
// finds the Noto CJK fonts of a Linux host by their own name.
std::wstring Resolve(const std::wstring& face, bool japanese) {
  static std::map<std::pair<std::wstring, bool>, std::wstring> resolved;
  const auto key = std::make_pair(face, japanese);
  if (const auto found = resolved.find(key); found != resolved.end()) return found->second;
  std::vector<std::wstring> candidates;
  // For Japanese text these faces are tried before the requested face itself.
  if (japanese) candidates = {L"Meiryo UI", L"MS UI Gothic", L"Yu Gothic UI", L"Noto Sans CJK JP"};
  candidates.push_back(face);
  for (const wchar_t* stand_in : {L"DejaVu Sans", L"Liberation Sans", L"Noto Sans", L"Arial", L"Tahoma"})
    candidates.push_back(stand_in);
  // When nothing on the list is installed, the requested face is passed to CreateFontW as it
  // stands.
  std::wstring chosen = face;
  for (const std::wstring& candidate : candidates) {
    if (!candidate.empty() && Installed(candidate)) {
      chosen = candidate;
      break;
    }
  }
  resolved.emplace(key, chosen);
  return chosen;
}

}  // namespace

void SetJapaneseText(bool japanese) { g_japanese = japanese; }
bool JapaneseText() { return g_japanese; }

void DrawSkin(HDC dc, const RECT& target, int id, bool keyed, const RECT* source) {
  const HBITMAP bitmap = keyed ? KeyedBitmap(id) : SkinBitmap(id);
  if (bitmap == nullptr) return;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  const RECT whole{0, 0, info.bmWidth, info.bmHeight};
  const RECT& from = source != nullptr ? *source : whole;
  const int width = target.right - target.left;
  const int height = target.bottom - target.top;
  // An empty or inverted target draws nothing.
  if (width <= 0 || height <= 0) return;
  MemoryDc memory(dc);
  Selected chosen(memory.get(), bitmap);
  if (keyed) {
    // AC_SRC_ALPHA makes AlphaBlend use the per-pixel premultiplied alpha that KeyedBitmap builds.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, target.left, target.top, width, height, memory.get(), from.left, from.top, from.right - from.left,
               from.bottom - from.top, blend);
  } else {
    // HALFTONE averages pixels when shrinking and needs the brush origin reset afterwards; the old
    // mode is restored so the caller's DC is left as it was.
    const int old = SetStretchBltMode(dc, HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchBlt(dc, target.left, target.top, width, height, memory.get(), from.left, from.top, from.right - from.left,
               from.bottom - from.top, SRCCOPY);
    SetStretchBltMode(dc, old);
  }
}

HFONT SkinFont(const std::wstring& face, int pixel_height, int weight, bool japanese) {
  static std::mutex mutex;
  static std::map<std::tuple<std::wstring, int, int, bool>, HFONT> fonts;
  // Resolve is only reached from here, so its cache is also used only under this lock.
  std::lock_guard<std::mutex> lock(mutex);
  const auto key = std::make_tuple(face, pixel_height, weight, japanese);
  if (const auto found = fonts.find(key); found != fonts.end()) return found->second;
  const std::wstring chosen = Resolve(face, japanese);
  HFONT font =
      CreateFontW(-(pixel_height > 0 ? pixel_height : 1), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                  OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, chosen.c_str());
  fonts.emplace(key, font);
  return font;
}

}  // namespace dactyl::station::win32
