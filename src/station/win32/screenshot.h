// --screenshot FILE: the main window (and the Virtual finger panel beside it)
// rendered into a PNG file, or a BMP when the name ends in ".bmp".
#pragma once

#include <string>
#include <vector>

#include "station/win32/windows_api.h"

namespace dactyl::station::win32 {

class MainWindow;
class VirtualPanel;

// An RGB picture (row by row, top first) to a PNG file, or a BMP when the
// name ends in ".bmp"; false (with the reason in `why`) when not written.
bool SavePicture(const std::wstring& path, int width, int height, const std::vector<unsigned char>& rgb,
                 std::string* why);

// False (with the reason in `why`) when the file could not be written.
bool SaveScreenshot(MainWindow& window, VirtualPanel* panel, const std::wstring& path, std::string* why);

}  // namespace dactyl::station::win32
