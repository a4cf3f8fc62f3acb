// The tool's end from outside its window: the console it was started from
// closed, Ctrl-C or Ctrl-Break there, a logoff or a shutdown seen by that
// console. Each ends the tool as its close button does (a running enrolment
// is cancelled and deletes what it half-filled), and the console's end waits
// for that, at most the controller's bound. A second tool that is refused
// brings the running one to the front.
#pragma once

#include "station/win32/windows_api.h"

namespace dactyl::station::win32 {

// From now on the console's events close `window` (the tool's main window).
void CloseOnConsoleEvents(HWND window);
// The main window has gone: a console event waiting for it returns.
void ConsoleEventsDone();

// Brings the main window of process `processId` to the front (restored when
// minimised); false when it has none.
bool BringStationToFront(unsigned long processId);

}  // namespace dactyl::station::win32
