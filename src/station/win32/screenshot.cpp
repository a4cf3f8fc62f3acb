/*
 * Renders the main window into one 32-bit DIB section, with the virtual panel to its right when
 * one is given. It then repacks the pixels as RGB and encodes them as PNG or BMP with
 * stb_image_write into a string, before writing the file in a single call. The panel is drawn into
 * its own surface and blitted 16 px right of the main window, onto a dark grey backdrop. The
 * canvas is as tall as the taller of the two.
 */
#include "station/win32/screenshot.h"

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <vector>

#include "station/core/bitmap_file.h"
#include "station/win32/gdi_handles.h"
#include "station/win32/main_window.h"
#include "station/win32/virtual_panel.h"
#include "station/win32/wide_text.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb/stb_image_write.h"
#pragma GCC diagnostic pop

namespace dactyl::station::win32 {

namespace {

// A top-down 32-bit surface that GDI draws into and the writer reads.
struct Surface {
  Surface(HDC like, int width, int height) : width(width), height(height), dc(like) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // The negative height makes the bitmap top-down, so pixels[0] is the top-left and rows run in
    // the order the writer reads them.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap.Reset(CreateDIBSection(like, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    // Callers treat null pixels as failure to create the surface.
    pixels = static_cast<std::uint32_t*>(bits);
  }
  int width;
  int height;
  MemoryDc dc;
  GdiObject<HBITMAP> bitmap;
  std::uint32_t* pixels = nullptr;
};

void AppendBytes(void* context, void* data, int size) {
  // This is stb's write callback: each encoded chunk is appended to the std::string passed as
  // context.
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

bool WriteWhole(const std::wstring& path, const std::string& bytes) {
  // CREATE_ALWAYS truncates an existing file, and share mode 0 keeps other openers out during the
  // write.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write counts as failure even when WriteFile reports success.
  const bool ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  CloseHandle(file);
  return ok;
}

}  // namespace

bool SaveScreenshot(MainWindow& window, VirtualPanel* panel, const std::wstring& path, std::string* why) {
  WindowDc screen(nullptr);
  const int mainWidth = window.Layout().width;
  const int mainHeight = window.Layout().height;
  const SIZE panelSize = panel != nullptr ? panel->Size() : SIZE{0, 0};
  const int width = mainWidth + (panel != nullptr ? panelSize.cx + 16 : 0);
  // For example, a 600x400 main window and a 200x500 panel give a canvas of 600+16+200 = 816 by
  // 500.
  const int height = std::max<int>(mainHeight, panelSize.cy);
  Surface shot(screen.get(), width, height);
  if (shot.pixels == nullptr) {
    *why = "no memory for the picture";
    return false;
  }
  {
    Selected chosen(shot.dc.get(), shot.bitmap.get());
    RECT all{0, 0, width, height};
    GdiObject<HBRUSH> grey(CreateSolidBrush(RGB(64, 64, 64)));
    FillRect(shot.dc.get(), &all, grey.get());
    // The window's rounded corners show the grey behind, as on screen.
    GdiObject<HRGN> shape(CreateRoundRectRgn(0, 0, mainWidth + 1, mainHeight + 1, 20, 20));
    SelectClipRgn(shot.dc.get(), shape.get());
    window.Render(shot.dc.get());
    // The clip is removed so the panel's blit is not cut to the main window's shape.
    SelectClipRgn(shot.dc.get(), nullptr);
    if (panel != nullptr) {
      // Printed into a picture of its own: the system's printing of a
      // window takes the whole device context as the window's.
      Surface side(screen.get(), panelSize.cx, panelSize.cy);
      if (side.pixels != nullptr) {
        Selected sideChosen(side.dc.get(), side.bitmap.get());
        panel->Render(side.dc.get());
        BitBlt(shot.dc.get(), mainWidth + 16, 0, panelSize.cx, panelSize.cy, side.dc.get(), 0, 0, SRCCOPY);
      }
    }
    // Flushes batched GDI drawing so the pixel memory holds the finished picture before it is read
    // directly.
    GdiFlush();
  }
  // BGRX in memory; the writer takes RGB.
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * static_cast<std::size_t>(height); ++i) {
    const std::uint32_t p = shot.pixels[i];
    // For example, pixel 0x00FF8040 becomes R 255, G 128 and B 64.
    rgb[3 * i] = static_cast<unsigned char>((p >> 16) & 0xFF);
    rgb[3 * i + 1] = static_cast<unsigned char>((p >> 8) & 0xFF);
    rgb[3 * i + 2] = static_cast<unsigned char>(p & 0xFF);
  }
  return SavePicture(path, width, height, rgb, why);
}

bool SavePicture(const std::wstring& path, int width, int height, const std::vector<unsigned char>& rgb,
                 std::string* why) {
  std::wstring lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
  // The test ignores case, so "SHOT.BMP" gives a BMP. Any other name, with or without ".png",
  // gives a PNG.
  const bool bmp = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, L".bmp") == 0;
  std::string bytes;
  const int ok = bmp ? stbi_write_bmp_to_func(AppendBytes, &bytes, width, height, 3, rgb.data())
                     : stbi_write_png_to_func(AppendBytes, &bytes, width, height, 3, rgb.data(), width * 3);
  // The file is opened only after encoding succeeded. Both failures give the same message.
  if (ok == 0 || !WriteWhole(path, bytes)) {
    *why = Narrow(path) + " could not be written";
    return false;
  }
  return true;
}

}  // namespace dactyl::station::win32
