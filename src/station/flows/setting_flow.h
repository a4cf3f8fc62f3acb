// The Setting button's flow: the password prompt, the settings dialog, the
// saved configuration and the restart.
#pragma once

class QWidget;

namespace dactyl::station {

// Runs the whole flow on the UI thread; `window` parents the dialogs.
void OnSettingClicked(QWidget* window);

}  // namespace dactyl::station
