// The password prompt in front of the settings dialog: a masked field, ENTER
// compares it with the expected password, EXIT leaves. The outcome is the flag
// m_bPasswordAccepted, which the Setting flow reads and clears.
#pragma once

#include "station/core/password_store.h"
#include "station/ui/setting_dialog.h"

class QLabel;
class QLineEdit;

namespace dactyl::station {

class CAlarmIndicator;
class CBackground;
class CFlat_Silver_Button;

class CUserValidationDlg : public CSkinnedPopup {
  Q_OBJECT
 public:
  // Control ids of dialog resource 143.
  enum : int {
    IDC_TOP_STRIP = 1044,
    IDC_BOTTOM_STRIP = 1045,
    IDC_PASSWORD = 1046,
    IDC_ENTER = 1047,
    IDC_EXIT = 1048,
    IDC_PASSWORD_LABEL = 1049,
    IDC_MESSAGE = 1050,
  };

  explicit CUserValidationDlg(QWidget* parent = nullptr);
  ~CUserValidationDlg() override;

  // Where the expected password is kept (the tool's folder by default).
  void SetPasswordStore(const PasswordStore& store) { m_store = store; }

  // Creates the controls anew (the field starts empty).
  void OnInitDialog();
  // OnInitDialog, then runs the prompt modally; the typed text is wiped after.
  int DoModal();
  void OnEnterClicked();
  void OnExitClicked();

  QLineEdit* PasswordField() const { return m_password; }
  CAlarmIndicator* MessageLine() const { return m_message; }
  CFlat_Silver_Button* EnterButton() const { return m_enter; }
  CFlat_Silver_Button* ExitButton() const { return m_exit; }
  QLabel* PasswordLabel() const { return m_label; }

  int m_bPasswordAccepted = 0;

 private:
  void DeleteControls();

  PasswordStore m_store;
  CBackground* m_topStrip = nullptr;
  CBackground* m_bottomStrip = nullptr;
  QLabel* m_label = nullptr;
  QLineEdit* m_password = nullptr;
  CAlarmIndicator* m_message = nullptr;
  CFlat_Silver_Button* m_enter = nullptr;
  CFlat_Silver_Button* m_exit = nullptr;
};

// The prompt being shown (null when none is), for whoever drives it from
// outside, as the tests do.
extern CUserValidationDlg* theValidationDialog;

}  // namespace dactyl::station
