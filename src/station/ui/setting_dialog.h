// The settings dialog: every value of the tool's ConfigRecord, edited in
// place when APPLY is clicked. Saving Config.dat and restarting the tool is the
// Setting flow's job, after the dialog has closed (whichever way).
#pragma once

#include <QDialog>
#include <QHash>
#include <QRect>

#include "station/core/config_utility.h"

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

class CSettingDlg : public CSkinnedPopup {
  Q_OBJECT
 public:
  // Control ids of dialog resource 141.
  enum : int {
    IDC_TOP_STRIP = 1040,
    IDC_BOTTOM_STRIP = 1041,
    IDC_APPLY = 1042,
    IDC_IGNORE = 1043,
    IDC_IMAGE_VIEWER_ENABLE = 1051,
    IDC_VERIFY_ENABLE = 1052,
    IDC_IDENTIFY_ENABLE = 1053,
    IDC_REMOVE_ENABLE = 1054,
    IDC_CAPTURE_IMAGE_ONLY_ENABLE = 1055,
    IDC_FW_LABEL = 1056,
    IDC_FW_FILTER = 1057,
    IDC_FW_EXAMPLE = 1058,
    IDC_CUSTOMER_CODE = 1060,
    IDC_CUSTOMER_CODE_CHECK = 1061,
    IDC_ENROLL_ENABLE = 1062,
    IDC_SHOW_APP_NAME = 1063,
    IDC_DELETE_ALL_ENABLE = 1064,
    IDC_SOLUTION = 1065,
    IDC_FINGER_NUMBER = 1066,
    IDC_TIMES = 1067,
    IDC_CONTINUE_VERIFY = 1068,
    IDC_CONTINUE_IDENTIFY = 1069,
    IDC_LANGUAGE = 1070,
  };

  explicit CSettingDlg(QWidget* parent = nullptr);
  ~CSettingDlg() override;

  // Creates the controls anew and fills them from m_pConfig (set it first).
  void OnInitDialog();
  // OnInitDialog, then runs the dialog modally.
  int DoModal();
  // Fills the controls from m_pConfig.
  void LoadFromConfig();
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
  int m_nSolution = 0;

 private:
  void OnCaptureOnlyClicked();
  void OnCustomerCheckClicked();
  void OnDeleteAllClicked();
  void OnRemoveClicked();
  void OnSolutionChanged();
  void OnLanguageChanged();
  // Texts that do not fit their control take free room or a smaller font.
  void FitTexts();
  void SetTabOrder();
  void EnableFirmwareField();
  void EnableCaptureDependents(bool enable);
  // The value of the first item whose text equals the selected text; false
  // when none does.
  bool SelectedValue(int id, int* value) const;

  CBackground* m_topStrip = nullptr;
  CBackground* m_bottomStrip = nullptr;
  CFlat_Silver_Button* m_apply = nullptr;
  CFlat_Silver_Button* m_ignore = nullptr;
  QHash<int, QWidget*> m_controls;  // the controls of this opening, by id
};

// The settings dialog being shown (null when none is), for whoever drives
// it from outside, as the tests do.
extern CSettingDlg* theSettingDialog;

// The customer-code text as a base-10 signed number: leading white space
// skipped, an optional sign, conversion up to the first non-digit, no digits
// giving 0; beyond the 32-bit range it stops at the nearest limit.
std::int32_t CustomerCodeFromText(const QString& text);

}  // namespace dactyl::station
