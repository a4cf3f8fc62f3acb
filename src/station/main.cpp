// DactylStation: the operator tool for the fingerprint smart-card reader.
#include <QApplication>

#include "station/ui/main_dialog.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("DactylStation"));
  dactyl::station::CDactylStationDlg theMainDialog;
  theMainDialog.show();
  return QApplication::exec();
}
