/*
 * Creates the main window as a frameless dialog titled DactylStation.
 */
#include "station/ui/main_dialog.h"

namespace dactyl::station {

CDactylStationDlg::CDactylStationDlg(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint) {
  setWindowTitle(QStringLiteral("DactylStation"));
}

}  // namespace dactyl::station
