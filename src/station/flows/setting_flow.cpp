/*
 * Defines the Setting button's handler, which takes the parent window and runs no steps.
 */
#include "station/flows/setting_flow.h"

namespace dactyl::station {

void OnSettingClicked(QWidget*) {}

}  // namespace dactyl::station
