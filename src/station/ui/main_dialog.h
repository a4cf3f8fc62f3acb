// The main window: a frameless, skinned dialog. Its controls and flows come next.
#pragma once

#include <QDialog>

namespace dactyl::station {

class CDactylStationDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CDactylStationDlg(QWidget* parent = nullptr);
};

}  // namespace dactyl::station
