// DactylStation: the operator tool for the fingerprint smart-card reader.
#include <QApplication>

#include "station/app/main_dialog.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("DactylStation"));
  QApplication::setDesktopFileName(QStringLiteral("dactylstation"));
  dactyl::station::CDactylStationDlg dialog;  // registers itself as theMainDialog
  dialog.exec();
  return 0;
}
