#include "station/app/about_dialog.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "station/app/main_dialog.h"
#include "station/ui/skin.h"

namespace dactyl::station {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("關於 DactylStation"));
  setFixedSize(CDactylStationDlg::DialogUnitsToPixels(0, 0, 170, 62).size());
  auto* icon = new QLabel(this);
  icon->setPixmap(SkinIcon().scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  icon->setGeometry(CDactylStationDlg::DialogUnitsToPixels(11, 17, 20, 20));
  auto* version = new QLabel(QStringLiteral("DactylStation, 1.0 版"), this);
  version->setGeometry(CDactylStationDlg::DialogUnitsToPixels(40, 10, 119, 8));
  auto* second = new QLabel(QStringLiteral("Kest DactylStation"), this);
  second->setGeometry(CDactylStationDlg::DialogUnitsToPixels(40, 25, 119, 8));
  auto* ok = new QPushButton(QStringLiteral("確定"), this);
  ok->setGeometry(CDactylStationDlg::DialogUnitsToPixels(113, 41, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace dactyl::station
