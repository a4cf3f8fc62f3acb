// The settings dialog: every value of the tool's ConfigRecord, edited in
// place when APPLY is clicked. Saving Config.dat and restarting the tool is the
// Setting sequence's job (the controller's), after the dialog has closed
// (whichever way).
#pragma once

#include <QDialog>
#include <QHash>
#include <QRect>

#include <optional>
#include <string>

#include "station/core/config_utility.h"
#include "station/core/settings_form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace dactyl::station {

class CBackground;
class CFlat_Silver_Button;

// What the two small frameless dialogs (settings, password prompt) share: the
// window bitmap painted behind the controls, rounded corners, dragging from
// anywhere on the background (SurfaceDrag), Enter and Escape as the default confirm and
// cancel commands.
class CSkinnedPopup : public QDialog {
  Q_OBJECT
 public:
  explicit CSkinnedPopup(QWidget* parent = nullptr);

  // Positions of these dialogs' resources are in dialog units of their 8-point
  // font: 3/2 pixel across and 13/8 pixel down per unit.
  static QRect DialogUnitsToPixels(int x, int y, int width, int height);
  // The dialogs' 8-point font (11 pixels high).
  static QFont DialogFont();

 protected:
  // Fixed client size from dialog units; a rounded region with 20 x 20 corners.
  void SetClientSize(int width_units, int height_units);
  void paintEvent(QPaintEvent* event) override;
  // Enter confirms and Escape cancels, whatever control has the focus; neither
  // compares or writes anything.
  void keyPressEvent(QKeyEvent* event) override;
};

// The settings form (SettingRows) as Qt widgets; its behaviour is the
// core's SettingsForm, which reaches the widgets through FormControls.
class CSettingDlg : public CSkinnedPopup, public FormControls {
  Q_OBJECT
 public:
  // Control ids of the dialog's resource (the form's own).
  enum : int {
    IDC_TOP_STRIP = IDC_SETTINGS_TOP_STRIP,
    IDC_BOTTOM_STRIP = IDC_SETTINGS_BOTTOM_STRIP,
    IDC_APPLY = dactyl::station::IDC_APPLY,
    IDC_IGNORE = dactyl::station::IDC_IGNORE,
    IDC_IMAGE_VIEWER_ENABLE = dactyl::station::IDC_IMAGE_VIEWER_ENABLE,
    IDC_VERIFY_ENABLE = dactyl::station::IDC_VERIFY_ENABLE,
    IDC_IDENTIFY_ENABLE = dactyl::station::IDC_IDENTIFY_ENABLE,
    IDC_REMOVE_ENABLE = dactyl::station::IDC_REMOVE_ENABLE,
    IDC_CAPTURE_IMAGE_ONLY_ENABLE = dactyl::station::IDC_CAPTURE_IMAGE_ONLY_ENABLE,
    IDC_FW_LABEL = dactyl::station::IDC_FW_LABEL,
    IDC_FW_FILTER = dactyl::station::IDC_FW_FILTER,
    IDC_FW_EXAMPLE = dactyl::station::IDC_FW_EXAMPLE,
    IDC_CUSTOMER_CODE = dactyl::station::IDC_CUSTOMER_CODE,
    IDC_CUSTOMER_CODE_CHECK = dactyl::station::IDC_CUSTOMER_CODE_CHECK,
    IDC_ENROLL_ENABLE = dactyl::station::IDC_ENROLL_ENABLE,
    IDC_SHOW_APP_NAME = dactyl::station::IDC_SHOW_APP_NAME,
    IDC_DELETE_ALL_ENABLE = dactyl::station::IDC_DELETE_ALL_ENABLE,
    IDC_SOLUTION = dactyl::station::IDC_SOLUTION,
    IDC_FINGER_NUMBER = dactyl::station::IDC_FINGER_NUMBER,
    IDC_TIMES = dactyl::station::IDC_TIMES,
    IDC_CONTINUE_VERIFY = dactyl::station::IDC_CONTINUE_VERIFY,
    IDC_CONTINUE_IDENTIFY = dactyl::station::IDC_CONTINUE_IDENTIFY,
    IDC_LANGUAGE = dactyl::station::IDC_LANGUAGE,
  };

  explicit CSettingDlg(QWidget* parent = nullptr);
  ~CSettingDlg() override;

  // Creates the controls anew and fills them from m_pConfig (set it first).
  void OnInitDialog();
  // OnInitDialog, then runs the dialog modally.
  int DoModal();
  void OnApplyClicked();
  void OnIgnoreClicked();

  // The control of an id (nullptr before OnInitDialog or for an unknown id).
  QCheckBox* CheckBox(int id) const;
  QComboBox* List(int id) const;
  QLineEdit* Field(int id) const;
  QWidget* Control(int id) const;
  CFlat_Silver_Button* ApplyButton() const { return m_apply; }
  CFlat_Silver_Button* IgnoreButton() const { return m_ignore; }

  ConfigRecord* m_pConfig = nullptr;

  // FormControls.
  bool Checked(int id) const override;
  void SetChecked(int id, bool on) override;
  std::optional<int> Chosen(int id) const override;
  void Choose(int id, int value) override;
  std::string Text(int id) const override;
  void SetText(int id, const std::string& text) override;
  void Enable(int id, bool enabled) override;

 private:
  // Texts that do not fit their control take free room or a smaller font.
  void FitTexts();

  SettingsForm m_form{*this};
  CBackground* m_topStrip = nullptr;
  CBackground* m_bottomStrip = nullptr;
  CFlat_Silver_Button* m_apply = nullptr;
  CFlat_Silver_Button* m_ignore = nullptr;
  QHash<int, QWidget*> m_controls;  // the controls of this opening, by id
};

// The settings dialog being shown (null when none is), for whoever drives
// it from outside, as the tests do.
extern CSettingDlg* theSettingDialog;

}  // namespace dactyl::station
