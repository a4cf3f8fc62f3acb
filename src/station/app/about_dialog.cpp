/*
 * Builds the fixed-size about dialog. Every widget is placed with dialog units converted by
 * CDactylStationDlg::DialogUnitsToPixels, and every text is English from the tool text table. OK
 * accepts the dialog.
 */
#include "station/app/about_dialog.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "station/app/main_dialog.h"
#include "station/core/tool_text.h"
#include "station/core/ui_text.h"
#include "station/ui/skin.h"

namespace dactyl::station {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromStdString(LoadToolText(UI_LANGUAGE_ENGLISH, TOOL_TXT_ABOUT_TITLE)));
  // Only the size of the 170 by 62 dialog-unit rectangle is used.
  setFixedSize(CDactylStationDlg::DialogUnitsToPixels(0, 0, 170, 62).size());
  auto* icon = new QLabel(this);
  // The pixmap is scaled to 32 pixels, while the label's box is set in dialog units below.
  icon->setPixmap(SkinIcon().scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  icon->setGeometry(CDactylStationDlg::DialogUnitsToPixels(11, 17, 20, 20));
  auto* version = new QLabel(QString::fromStdString(LoadToolText(UI_LANGUAGE_ENGLISH, TOOL_TXT_ABOUT_VERSION)), this);
  version->setGeometry(CDactylStationDlg::DialogUnitsToPixels(40, 10, 119, 8));
  auto* second = new QLabel(QString::fromStdString(LoadToolText(UI_LANGUAGE_ENGLISH, TOOL_TXT_ABOUT_NAME)), this);
  second->setGeometry(CDactylStationDlg::DialogUnitsToPixels(40, 25, 119, 8));
  auto* ok = new QPushButton(QString::fromStdString(LoadToolText(UI_LANGUAGE_ENGLISH, TOOL_TXT_ABOUT_BUTTON)), this);
  ok->setGeometry(CDactylStationDlg::DialogUnitsToPixels(113, 41, 50, 14));
  // As the default button, OK is pressed by Enter.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace dactyl::station
