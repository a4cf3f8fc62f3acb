// What the station's controller asks of a window. The controller holds the
// tool's behaviour (device state, flows, hot-plug, live image); a window only
// draws and forwards clicks. A second window system supplies one of these.
//
// Threads: the controller's workers never touch the window. Every call below
// except Post arrives on the window's UI thread: the controller hops there
// through Post first. Post is the only way onto that thread, and the one hop:
// a window's controls (and the image it shows) are touched on its UI thread
// only, so they take no locks and post nothing a second time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "station/core/config_utility.h"
#include "station/core/device_state.h"
#include "station/core/password_check.h"

namespace dactyl::station {

// The buttons whose caption or state the controller sets one by one; the
// finger rows and the command row follow ControlStates.
enum class StationButton { kCardPower, kContinueImage, kSingleImage, kSaveImage };

class StationView {
 public:
  virtual ~StationView() = default;

  // Runs `change` on the UI thread: at once when called there, else queued,
  // in the order posted. A change posted to a window that has closed is dropped.
  virtual void Post(std::function<void()> change) = 0;

  // The status line: a text (UTF-8) with the alarm on (non-zero) or off; the colour of
  // its text (0xRRGGBB).
  virtual void ShowStatusText(int alarm, const std::string& text) = 0;
  virtual void SetStatusColor(std::uint32_t rgb) = 0;
  // Enables (true) or disables (false) every button `states` names.
  virtual void SetButtonStates(const ControlStates& states) = 0;
  virtual void SetButtonEnabled(StationButton button, bool enabled) = 0;
  virtual void SetButtonCaption(StationButton button, const std::string& caption) = 0;
  // A finger row's bar (finger 1-5) at `position` steps.
  virtual void SetProgress(int finger, int position) = 0;
  // The image view: the sensor's size, an 8-bit grey image (row by row, top
  // row first; the view keeps the buffer), or the empty frame.
  virtual void SetImageSize(int width, int height) = 0;
  virtual void ShowImage(int width, int height, std::vector<unsigned char> pixels) = 0;
  virtual void ClearImage() = 0;
  // A message box with one OK button.
  virtual void ShowError(const std::string& text, const std::string& caption) = 0;
  // The Setting button's pop-ups, each modal, and the restart; the
  // controller runs the sequence (SettingSequence).
  // The password prompt: while it shows it is attached to `check`
  // (PasswordCheck::Attach, then Detach as it closes), and its ENTER hands the
  // typed text to check.Submit; the keyboard's Enter and Escape and EXIT close
  // it without checking. Returns once it has closed.
  virtual void AskPassword(PasswordCheck& check) = 0;
  // The settings dialog over `record`: APPLY writes the controls into it;
  // IGNORE, Enter and Escape close it leaving it as it was.
  virtual void EditSettings(ConfigRecord& record) = 0;
  // Starts this program again with the single argument "--Restart" and, when
  // it started, closes the window; false when it could not start.
  virtual bool RestartTool() = 0;
};

}  // namespace dactyl::station
