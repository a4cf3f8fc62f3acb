// The Windows headers as the station's Win32 view includes them: lean, and
// without the min/max macros that would clash with the standard library.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX  // the compiler may define it already
#endif
#include <windows.h>
// After windows.h, which it needs: dropped files and the command line.
#include <shellapi.h>
