/*
 * Builds the password prompt's controls anew on each opening and runs it modally against a
 * PasswordCheck that is attached only around exec(). ENTER hands the typed text to that check as
 * UTF-8, after overwriting the Qt copies, and the check answers through ShowMessage or
 * CloseAccepted. DoModal calls OnInitDialog before UseCheck, so the check is attached to fresh
 * controls. theValidationDialog points at the prompt from OnInitDialog until its destructor.
 */
#include "station/ui/user_validation_dialog.h"

#include <QLabel>
#include <QLineEdit>

#include "station/ui/alarm_indicator.h"
#include "station/ui/background.h"
#include "station/ui/flat_silver_button.h"

namespace dactyl::station {

// The destructor clears it only while it still points at that prompt.
CUserValidationDlg* theValidationDialog = nullptr;

namespace {

const QString kButtonFace = QStringLiteral("TechnicBold");
const QColor kButtonTextColor(50, 50, 50);

}  // namespace

CUserValidationDlg::CUserValidationDlg(QWidget* parent) : CSkinnedPopup(parent) {
  setWindowTitle(QStringLiteral("PASS WORD"));
  SetClientSize(310, 103);
}

CUserValidationDlg::~CUserValidationDlg() {
  // The check is detached first, so it drops its link to this prompt before the prompt goes away.
  UseCheck(nullptr);
  if (theValidationDialog == this) theValidationDialog = nullptr;
}

void CUserValidationDlg::DeleteControls() {
  if (m_password != nullptr) m_password->clear();
  for (QWidget* control :
       std::initializer_list<QWidget*>{m_topStrip, m_bottomStrip, m_label, m_password, m_message, m_enter, m_exit}) {
    delete control;
  }
  // The pointers are reset, so the next call deletes only the controls created after it.
  m_topStrip = m_bottomStrip = nullptr;
  m_label = nullptr;
  m_password = nullptr;
  m_message = nullptr;
  m_enter = m_exit = nullptr;
}

void CUserValidationDlg::OnInitDialog() {
  DeleteControls();
  // Every opening starts from fresh controls, the password field empty.
  theValidationDialog = this;

  m_topStrip = new CBackground(this);
  m_topStrip->setGeometry(DialogUnitsToPixels(0, 0, 310, 16));
  m_bottomStrip = new CBackground(this);
  m_bottomStrip->setGeometry(DialogUnitsToPixels(0, 90, 310, 13));

  m_label = new QLabel(QStringLiteral("PASS WORD : "), this);
  m_label->setGeometry(DialogUnitsToPixels(64, 32, 48, 8));
  QPalette palette = m_label->palette();
  palette.setColor(QPalette::WindowText, Qt::black);
  m_label->setPalette(palette);

  m_password = new QLineEdit(this);
  m_password->setGeometry(DialogUnitsToPixels(116, 30, 119, 14));
  m_password->setEchoMode(QLineEdit::Password);

  m_message = new CAlarmIndicator(this);
  m_message->setGeometry(DialogUnitsToPixels(66, 45, 171, 20));

  // The rounded outline comes from the constructor; the bottom strip wears
  // its alternate bitmap, as on the main window.
  m_bottomStrip->SetAppearance(1);

  // ENTER checks the password; EXIT gives up without opening the settings.
  m_enter = new CFlat_Silver_Button(this);
  m_enter->setGeometry(DialogUnitsToPixels(0, 67, 101, 20));
  m_enter->SetAppearance(kButtonTextColor, QStringLiteral("ENTER"), 15, kButtonFace);
  m_enter->SetClickRoutine([this] { OnEnterClicked(); });
  m_exit = new CFlat_Silver_Button(this);
  m_exit->setGeometry(DialogUnitsToPixels(104, 67, 86, 20));
  m_exit->SetAppearance(kButtonTextColor, QStringLiteral("EXIT"), 15, kButtonFace);
  m_exit->SetClickRoutine([this] { OnExitClicked(); });

  // The button row sits above the bottom strip: ENTER the left half, EXIT the rest.
  const int button_height = m_enter->height();
  // The top is the client height less the bottom strip, the button height and a 5-pixel gap.
  const int top = height() - m_bottomStrip->height() - button_height - 5;
  // EXIT takes width minus half, so an odd width leaves no gap: a width of 465 gives ENTER 232 and
  // EXIT 233.
  const int half = width() / 2;
  m_enter->setGeometry(0, top, half, button_height);
  m_exit->setGeometry(half, top, width() - half, button_height);

  // The field takes the focus, so typing can start at once.
  m_password->setFocus();
}

void CUserValidationDlg::UseCheck(PasswordCheck* check) {
  if (m_check != nullptr) m_check->Detach();
  m_check = check;
  // The old check is detached before the new one attaches, so at most one check is attached to
  // this prompt.
  if (m_check != nullptr) m_check->Attach(*this);
}

int CUserValidationDlg::DoModal(PasswordCheck& check) {
  OnInitDialog();
  UseCheck(&check);
  // exec() runs a nested event loop until accept() comes from CloseAccepted or EXIT.
  const int result = exec();
  UseCheck(nullptr);
  // Clearing the field after exec keeps the typed text out of it between openings.
  if (m_password != nullptr) m_password->clear();
  return result;
}

namespace {

// Overwrites the characters of a typed secret (the length stays).
void WipeQtSecret(QString& secret) {
  // Writes through a volatile pointer are not dropped as dead stores, even though the string is
  // not read again.
  volatile char16_t* units = reinterpret_cast<volatile char16_t*>(secret.data());
  for (qsizetype i = 0; i < secret.size(); ++i) units[i] = 0;
}
void WipeQtSecret(QByteArray& secret) {
  volatile char* bytes = secret.data();
  for (qsizetype i = 0; i < secret.size(); ++i) bytes[i] = 0;
}

}  // namespace

void CUserValidationDlg::OnEnterClicked() {
  // Without an attached check, outside DoModal, ENTER does nothing.
  if (m_check == nullptr) return;
  QString typed = m_password->text();
  QByteArray bytes = typed.toUtf8();
  // Each copy is zeroed as soon as the next copy exists. Only utf8 carries the text on, and it is
  // moved into Submit.
  WipeQtSecret(typed);
  std::string utf8(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  WipeQtSecret(bytes);
  // Compared off the UI thread: the prompt keeps painting and EXIT works.
  m_check->Submit(std::move(utf8));
}

void CUserValidationDlg::ShowMessage(int alarm, const std::string& text) {
  m_message->SetMessage(alarm, QString::fromStdString(text));
}

void CUserValidationDlg::CloseAccepted() {
  m_password->clear();
  accept();
}

// EXIT closes through accept() too. Whether the settings open depends on the check's TakeAccepted,
// not on the dialog's result.
void CUserValidationDlg::OnExitClicked() { accept(); }

}  // namespace dactyl::station
