// The password prompt in front of the settings dialog: a masked field, ENTER
// hands it to the password check (which compares it off the UI thread and
// answers through ShowMessage or CloseAccepted), EXIT leaves. The outcome is
// the check's (PasswordCheck::TakeAccepted).
#pragma once

#include "station/core/password_check.h"
#include "station/ui/setting_dialog.h"

class QLabel;
class QLineEdit;

namespace dactyl::station {

class CAlarmIndicator;
class CBackground;
class CFlat_Silver_Button;

class CUserValidationDlg : public CSkinnedPopup, public PasswordPrompt {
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

  // Creates the controls anew (the field starts empty).
  void OnInitDialog();
  // The check ENTER hands the typed text to, attached to this prompt while
  // set (nullptr: none, ENTER does nothing).
  void UseCheck(PasswordCheck* check);
  // OnInitDialog, then runs the prompt modally on `check`; the typed text is
  // wiped after.
  int DoModal(PasswordCheck& check);
  void OnEnterClicked();
  void OnExitClicked();

  // PasswordPrompt.
  void ShowMessage(int alarm, const std::string& text) override;
  void CloseAccepted() override;

  QLineEdit* PasswordField() const { return m_password; }
  CAlarmIndicator* MessageLine() const { return m_message; }
  CFlat_Silver_Button* EnterButton() const { return m_enter; }
  CFlat_Silver_Button* ExitButton() const { return m_exit; }
  QLabel* PasswordLabel() const { return m_label; }

 private:
  void DeleteControls();

  PasswordCheck* m_check = nullptr;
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
