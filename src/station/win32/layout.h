// The main window's layout comes from the look, shared with the Qt window;
// the Win32 files name its boxes without the namespace.
#pragma once

#include "station/look/main_layout.h"

namespace dactyl::station::win32 {

using look::Box;
using look::ComputeLayout;
using look::DialogUnits;
using look::MainLayout;

}  // namespace dactyl::station::win32
