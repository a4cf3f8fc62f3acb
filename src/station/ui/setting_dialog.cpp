#include "station/ui/setting_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

#include <limits>

#include "station/ui/background.h"
#include "station/ui/flat_silver_button.h"
#include "station/ui/skin.h"
#include "station/ui/window_position.h"

namespace dactyl::station {

CSettingDlg* theSettingDialog = nullptr;

// ---------------------------------------------------------------------------
// CSkinnedPopup

CSkinnedPopup::CSkinnedPopup(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
  setFont(DialogFont());
  // Its lists open beside their box, not where a stale position would put them.
  WindowPositionGuard::Attach(this);
  // No caption: the dialog is moved by holding the left button on its background.
  SurfaceDrag::Attach(this, this);
}

QRect CSkinnedPopup::DialogUnitsToPixels(int x, int y, int width, int height) {
  const int left = x * 3 / 2;
  const int top = y * 13 / 8;
  return QRect(QPoint(left, top), QPoint((x + width) * 3 / 2 - 1, (y + height) * 13 / 8 - 1));
}

QFont CSkinnedPopup::DialogFont() {
  QFont font;
  font.setFamilies({QStringLiteral("MS Shell Dlg"), QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                    QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK JP")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  // The narrow face of the stand-ins keeps the resource's texts inside their controls.
  font.setStretch(QFont::SemiCondensed);
  return font;
}

void CSkinnedPopup::SetClientSize(int width_units, int height_units) {
  const QRect client = DialogUnitsToPixels(0, 0, width_units, height_units);
  setFixedSize(client.size());
  QPainterPath outline;
  outline.addRoundedRect(QRectF(client), 10, 10);
  setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void CSkinnedPopup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(rect(), SkinBitmap(kBitmapWindow));
}

void CSkinnedPopup::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter: accept(); return;
      case Qt::Key_Escape: reject(); return;
      default: break;
    }
  }
  QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// CSettingDlg

namespace {

const QString kButtonFace = QStringLiteral("TechnicBold");
const QColor kButtonTextColor(0, 116, 159);

struct CheckBoxSpec {
  int id;
  const char* text;
  int x, y, width, height;
  bool transparent;
};

const CheckBoxSpec kCheckBoxes[] = {
    {CSettingDlg::IDC_IMAGE_VIEWER_ENABLE, "Image Viewer Enable", 12, 27, 83, 10, true},
    {CSettingDlg::IDC_VERIFY_ENABLE, "Verify Enable", 12, 42, 57, 10, true},
    {CSettingDlg::IDC_IDENTIFY_ENABLE, "Identify Enable", 12, 57, 63, 10, true},
    {CSettingDlg::IDC_ENROLL_ENABLE, "Enroll Enable", 12, 72, 57, 10, false},
    {CSettingDlg::IDC_CAPTURE_IMAGE_ONLY_ENABLE, "Capture Image Only Enable", 12, 86, 103, 10, true},
    {CSettingDlg::IDC_CUSTOMER_CODE_CHECK, "Customer code check - Customer Code : ", 154, 41, 138, 10, false},
    {CSettingDlg::IDC_REMOVE_ENABLE, "Remove Enable", 154, 56, 64, 10, false},
    {CSettingDlg::IDC_DELETE_ALL_ENABLE, "Delete All Enable", 226, 56, 69, 10, false},
    {CSettingDlg::IDC_SHOW_APP_NAME, "Show App Name", 154, 71, 69, 10, false},
    {CSettingDlg::IDC_CONTINUE_VERIFY, "Continuous Verify", 154, 86, 73, 10, false},
    {CSettingDlg::IDC_CONTINUE_IDENTIFY, "Continuous Identify", 239, 86, 79, 10, false},
};

// The controls whose enabling follows "Capture Image Only Enable".
const int kCaptureDependents[] = {
    CSettingDlg::IDC_IMAGE_VIEWER_ENABLE, CSettingDlg::IDC_VERIFY_ENABLE, CSettingDlg::IDC_IDENTIFY_ENABLE,
    CSettingDlg::IDC_ENROLL_ENABLE,       CSettingDlg::IDC_REMOVE_ENABLE, CSettingDlg::IDC_DELETE_ALL_ENABLE,
    CSettingDlg::IDC_FINGER_NUMBER,       CSettingDlg::IDC_TIMES,
};

// A drop-down list shows its closed height; the resource's height is that of
// the dropped list.
constexpr int kListHeightUnits = 13;

void SetChecked(QCheckBox* box, std::int32_t value) {
  if (box != nullptr) box->setChecked(value != 0);
}

std::int32_t Checked(const QCheckBox* box) { return box != nullptr && box->isChecked() ? 1 : 0; }

void SelectValue(QComboBox* list, int value) {
  if (list == nullptr) return;
  const int index = list->findData(value);
  if (index >= 0) list->setCurrentIndex(index);
}

}  // namespace

std::int32_t CustomerCodeFromText(const QString& text) {
  int i = 0;
  const int n = static_cast<int>(text.size());
  while (i < n && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  std::int64_t value = 0;
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i].unicode() - u'0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) value = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

CSettingDlg::CSettingDlg(QWidget* parent) : CSkinnedPopup(parent) {
  setWindowTitle(QStringLiteral("Setting"));
  SetClientSize(358, 176);
}

CSettingDlg::~CSettingDlg() {
  if (theSettingDialog == this) theSettingDialog = nullptr;
}

int CSettingDlg::DoModal() {
  OnInitDialog();
  return exec();
}

QWidget* CSettingDlg::Control(int id) const { return m_controls.value(id, nullptr); }
QCheckBox* CSettingDlg::CheckBox(int id) const { return qobject_cast<QCheckBox*>(Control(id)); }
QComboBox* CSettingDlg::List(int id) const { return qobject_cast<QComboBox*>(Control(id)); }
QLineEdit* CSettingDlg::Field(int id) const { return qobject_cast<QLineEdit*>(Control(id)); }

void CSettingDlg::OnInitDialog() {
  // Every opening starts from fresh controls: nothing a cancelled opening
  // typed survives into the next.
  for (QWidget* control : std::as_const(m_controls)) delete control;
  m_controls.clear();
  theSettingDialog = this;

  m_topStrip = new CBackground(this);
  m_topStrip->setGeometry(DialogUnitsToPixels(0, 0, 358, 20));
  m_bottomStrip = new CBackground(this);
  m_bottomStrip->setGeometry(DialogUnitsToPixels(0, 161, 358, 14));
  m_controls.insert(IDC_TOP_STRIP, m_topStrip);
  m_controls.insert(IDC_BOTTOM_STRIP, m_bottomStrip);

  for (const CheckBoxSpec& box_entry : kCheckBoxes) {
    auto* box = new QCheckBox(QString::fromUtf8(box_entry.text), this);
    box->setGeometry(DialogUnitsToPixels(box_entry.x, box_entry.y, box_entry.width, box_entry.height));
    if (!box_entry.transparent) {
      // The default control colours: an opaque box of the button face.
      box->setAutoFillBackground(true);
      QPalette palette = box->palette();
      palette.setColor(QPalette::Window, palette.color(QPalette::Button));
      box->setPalette(palette);
    }
    m_controls.insert(box_entry.id, box);
  }
  connect(CheckBox(IDC_CAPTURE_IMAGE_ONLY_ENABLE), &QCheckBox::clicked, this, &CSettingDlg::OnCaptureOnlyClicked);
  connect(CheckBox(IDC_CUSTOMER_CODE_CHECK), &QCheckBox::clicked, this, &CSettingDlg::OnCustomerCheckClicked);
  connect(CheckBox(IDC_DELETE_ALL_ENABLE), &QCheckBox::clicked, this, &CSettingDlg::OnDeleteAllClicked);
  connect(CheckBox(IDC_REMOVE_ENABLE), &QCheckBox::clicked, this, &CSettingDlg::OnRemoveClicked);

  auto add_label = [this](int id, const char* text, int x, int y, int width, int height, bool transparent) {
    auto* label = new QLabel(QString::fromUtf8(text), this);
    label->setGeometry(DialogUnitsToPixels(x, y, width, height));
    label->setAutoFillBackground(!transparent);
    m_controls.insert(id, label);
  };
  add_label(IDC_FW_LABEL, "Firmware Type : ", 14, 124, 55, 8, true);
  add_label(IDC_FW_EXAMPLE, "EX : JC, US, TB", 186, 124, 132, 8, true);

  auto add_field = [this](int id, int x, int y, int width, int height) {
    auto* field = new QLineEdit(this);
    field->setGeometry(DialogUnitsToPixels(x, y, width, height));
    m_controls.insert(id, field);
    return field;
  };
  // FW_FILTER holds 255 characters and its terminator.
  add_field(IDC_FW_FILTER, 70, 121, 112, 14)->setMaxLength(255);
  add_field(IDC_CUSTOMER_CODE, 295, 39, 53, 14);

  auto add_list = [this](int id, int x, int y, int width) {
    auto* list = new QComboBox(this);
    list->setEditable(false);
    list->setGeometry(DialogUnitsToPixels(x, y, width, kListHeightUnits));
    m_controls.insert(id, list);
    return list;
  };
  add_list(IDC_SOLUTION, 12, 102, 136);
  add_list(IDC_LANGUAGE, 154, 26, 64);
  add_list(IDC_FINGER_NUMBER, 154, 101, 110);
  add_list(IDC_TIMES, 270, 101, 80);
  connect(List(IDC_SOLUTION), &QComboBox::activated, this, &CSettingDlg::OnSolutionChanged);
  connect(List(IDC_LANGUAGE), &QComboBox::activated, this, &CSettingDlg::OnLanguageChanged);

  // The rounded outline comes from the constructor: the size never changes.
  // The bottom strip wears its alternate bitmap, as on the main window.
  m_bottomStrip->SetAppearance(1);

  // APPLY saves what the dialog shows; IGNORE leaves the settings as they were.
  m_apply = new CFlat_Silver_Button(this);
  m_apply->setGeometry(DialogUnitsToPixels(0, 140, 184, 20));
  m_apply->SetAppearance(kButtonTextColor, QStringLiteral("APPLY"), 15, kButtonFace);
  m_apply->SetClickRoutine([this] { OnApplyClicked(); });
  m_ignore = new CFlat_Silver_Button(this);
  m_ignore->setGeometry(DialogUnitsToPixels(187, 140, 168, 20));
  m_ignore->SetAppearance(kButtonTextColor, QStringLiteral("IGNORE"), 15, kButtonFace);
  m_ignore->SetClickRoutine([this] { OnIgnoreClicked(); });
  m_controls.insert(IDC_APPLY, m_apply);
  m_controls.insert(IDC_IGNORE, m_ignore);

  // The button row sits above the bottom strip, each button half the width.
  const int button_height = m_apply->height();
  const int top = height() - m_bottomStrip->height() - button_height - 2;
  const int half = width() / 2;
  m_apply->setGeometry(0, top, half, button_height);
  m_ignore->setGeometry(half, top, half, button_height);

  FitTexts();
  SetTabOrder();

  // The solutions, with a first entry that chooses none.
  QComboBox* solution = List(IDC_SOLUTION);
  static const char* const kSolutions[] = {"select solution", "RV + KEST MSC",   "RV + KEST PCSC",
                                           "RV + TOLM MSC",   "KEST + KEST MSC", "KEST + KEST PCSC"};
  solution->clear();
  for (int value = 0; value < 6; ++value) solution->addItem(QString::fromUtf8(kSolutions[value]), value);
  solution->setCurrentIndex(0);
  m_nSolution = 0;
  Field(IDC_FW_FILTER)->setEnabled(false);

  // The finger-number, times and language lists, each with a first entry
  // that chooses nothing.
  QComboBox* fingers = List(IDC_FINGER_NUMBER);
  static const char* const kFingers[] = {
      "select enroll finger number", "one finger", "two finger", "three finger", "four finger", "five finger"};
  fingers->clear();
  for (int value = 0; value < 6; ++value) fingers->addItem(QString::fromUtf8(kFingers[value]), value);
  fingers->setCurrentIndex(0);
  QComboBox* times = List(IDC_TIMES);
  times->clear();
  times->addItem(QStringLiteral("select times"), 0);
  for (int value = 1; value <= 9; ++value) times->addItem(QStringLiteral("%1 times").arg(value + 7), value);
  times->setCurrentIndex(0);
  QComboBox* language = List(IDC_LANGUAGE);
  language->clear();
  language->addItem(QStringLiteral("Language"), 0);
  language->addItem(QStringLiteral("English"), 1);
  language->addItem(QStringLiteral("日本語"), 2);
  language->setCurrentIndex(0);

  // Last, the record's values over the fresh controls.
  LoadFromConfig();
}

void CSettingDlg::FitTexts() {
  // The customer code holds at most five digits: its field keeps its right
  // edge and leaves the rest of its width to the text left of it.
  QLineEdit* code = Field(IDC_CUSTOMER_CODE);
  const QRect field = code->geometry();
  const int needed = code->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12;
  if (needed < field.width())
    code->setGeometry(QRect(QPoint(field.right() - needed + 1, field.top()), field.bottomRight()));

  // A text wider than its control takes the free room right of it (up to the
  // next control on its line, or the dialog's edge); when that is not enough,
  // its font gets smaller until it fits.
  constexpr int kGap = 3;
  constexpr int kEdge = 6;
  for (QWidget* control : std::as_const(m_controls)) {
    if (qobject_cast<QCheckBox*>(control) == nullptr && qobject_cast<QLabel*>(control) == nullptr) continue;
    const QRect own = control->geometry();
    if (control->sizeHint().width() <= own.width()) continue;
    int limit = width() - kEdge;
    for (QWidget* other : std::as_const(m_controls)) {
      const QRect g = other->geometry();
      if (other == control || qobject_cast<CBackground*>(other) != nullptr) continue;
      if (g.left() > own.left() && g.top() <= own.bottom() && g.bottom() >= own.top())
        limit = std::min(limit, g.left() - kGap);
    }
    control->resize(std::min(control->sizeHint().width(), limit - own.left()), own.height());
    QFont font = control->font();
    while (control->sizeHint().width() > control->width() && font.pixelSize() > 9) {
      font.setPixelSize(font.pixelSize() - 1);
      control->setFont(font);
    }
  }
}

void CSettingDlg::SetTabOrder() {
  // Down the left column, then down the right one, then APPLY and IGNORE.
  const int order[] = {IDC_IMAGE_VIEWER_ENABLE,
                       IDC_VERIFY_ENABLE,
                       IDC_IDENTIFY_ENABLE,
                       IDC_ENROLL_ENABLE,
                       IDC_CAPTURE_IMAGE_ONLY_ENABLE,
                       IDC_SOLUTION,
                       IDC_FW_FILTER,
                       IDC_LANGUAGE,
                       IDC_CUSTOMER_CODE_CHECK,
                       IDC_CUSTOMER_CODE,
                       IDC_REMOVE_ENABLE,
                       IDC_DELETE_ALL_ENABLE,
                       IDC_SHOW_APP_NAME,
                       IDC_CONTINUE_VERIFY,
                       IDC_CONTINUE_IDENTIFY,
                       IDC_FINGER_NUMBER,
                       IDC_TIMES,
                       IDC_APPLY,
                       IDC_IGNORE};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(Control(order[i - 1]), Control(order[i]));
}

void CSettingDlg::LoadFromConfig() {
  if (m_pConfig == nullptr || m_controls.isEmpty()) return;
  const ConfigRecord& config = *m_pConfig;
  SetChecked(CheckBox(IDC_IMAGE_VIEWER_ENABLE), config.IMAGE_VIEWER_ENABLE);
  SetChecked(CheckBox(IDC_VERIFY_ENABLE), config.VERIFY_ENABLE);
  SetChecked(CheckBox(IDC_IDENTIFY_ENABLE), config.IDENTIFY_ENABLE);
  SetChecked(CheckBox(IDC_ENROLL_ENABLE), config.ENROLL_ENABLE);
  SetChecked(CheckBox(IDC_REMOVE_ENABLE), config.REMOVE_ENABLE);
  SetChecked(CheckBox(IDC_DELETE_ALL_ENABLE), config.DELETE_ALL_ENABLE);
  SetChecked(CheckBox(IDC_SHOW_APP_NAME), config.SHOW_APP_NAME);
  SetChecked(CheckBox(IDC_CAPTURE_IMAGE_ONLY_ENABLE), config.CAPTURE_IMAGE_ONLY_ENABLE);
  SetChecked(CheckBox(IDC_CONTINUE_VERIFY), config.CONTINUE_VERIFY);
  SetChecked(CheckBox(IDC_CONTINUE_IDENTIFY), config.CONTINUE_IDENTIFY);

  QComboBox* solution = List(IDC_SOLUTION);
  const int solution_index = solution->findData(config.SOLUTION_SEL);
  if (solution_index >= 0) {
    m_nSolution = config.SOLUTION_SEL;
    solution->setCurrentIndex(solution_index);
  }
  EnableFirmwareField();

  SelectValue(List(IDC_FINGER_NUMBER), config.ENROLL_FINGER_NUMBER);
  // ENROLL_TIMES - 7 in 64 bits: any stored value is safe.
  const std::int64_t times_value = std::int64_t{config.ENROLL_TIMES} - 7;
  if (times_value >= 0 && times_value <= 9) SelectValue(List(IDC_TIMES), static_cast<int>(times_value));
  SelectValue(List(IDC_LANGUAGE), config.UI_LANGUAGE);

  if (config.CAPTURE_IMAGE_ONLY_ENABLE != 0) EnableCaptureDependents(false);

  Field(IDC_FW_FILTER)->setText(QString::fromStdString(FwFilterText(config)));

  SetChecked(CheckBox(IDC_CUSTOMER_CODE_CHECK), config.PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE);
  const auto low = static_cast<std::uint32_t>(config.PRODUCT_INFO_CUSTOMER_CODE) & 0xFFFFu;
  Field(IDC_CUSTOMER_CODE)->setText(QString::number(low));
  Field(IDC_CUSTOMER_CODE)->setEnabled(CheckBox(IDC_CUSTOMER_CODE_CHECK)->isChecked());
}

void CSettingDlg::EnableFirmwareField() { Field(IDC_FW_FILTER)->setEnabled(m_nSolution == 1 || m_nSolution == 4); }

void CSettingDlg::EnableCaptureDependents(bool enable) {
  for (int id : kCaptureDependents) Control(id)->setEnabled(enable);
}

void CSettingDlg::OnCaptureOnlyClicked() {
  EnableCaptureDependents(!CheckBox(IDC_CAPTURE_IMAGE_ONLY_ENABLE)->isChecked());
}

void CSettingDlg::OnCustomerCheckClicked() {
  Field(IDC_CUSTOMER_CODE)->setEnabled(CheckBox(IDC_CUSTOMER_CODE_CHECK)->isChecked());
}

void CSettingDlg::OnDeleteAllClicked() {
  if (CheckBox(IDC_DELETE_ALL_ENABLE)->isChecked()) CheckBox(IDC_REMOVE_ENABLE)->setChecked(false);
}

void CSettingDlg::OnRemoveClicked() {
  if (CheckBox(IDC_REMOVE_ENABLE)->isChecked()) CheckBox(IDC_DELETE_ALL_ENABLE)->setChecked(false);
}

void CSettingDlg::OnSolutionChanged() {
  QComboBox* solution = List(IDC_SOLUTION);
  const QString selected = solution->currentText();
  for (int i = 0; i < solution->count(); ++i) {
    if (solution->itemText(i).contains(selected)) {
      m_nSolution = solution->itemData(i).toInt();
      break;
    }
  }
  EnableFirmwareField();
}

void CSettingDlg::OnLanguageChanged() {
  QComboBox* language = List(IDC_LANGUAGE);
  if (language->currentIndex() == 0) language->setCurrentIndex(1);
}

bool CSettingDlg::SelectedValue(int id, int* value) const {
  const QComboBox* list = List(id);
  const int index = list->findText(list->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) return false;
  *value = list->itemData(index).toInt();
  return true;
}

void CSettingDlg::OnApplyClicked() {
  if (m_pConfig != nullptr && !m_controls.isEmpty()) {
    ConfigRecord& config = *m_pConfig;
    config.IMAGE_VIEWER_ENABLE = Checked(CheckBox(IDC_IMAGE_VIEWER_ENABLE));
    config.VERIFY_ENABLE = Checked(CheckBox(IDC_VERIFY_ENABLE));
    config.IDENTIFY_ENABLE = Checked(CheckBox(IDC_IDENTIFY_ENABLE));
    config.ENROLL_ENABLE = Checked(CheckBox(IDC_ENROLL_ENABLE));
    config.REMOVE_ENABLE = Checked(CheckBox(IDC_REMOVE_ENABLE));
    config.DELETE_ALL_ENABLE = Checked(CheckBox(IDC_DELETE_ALL_ENABLE));
    config.CAPTURE_IMAGE_ONLY_ENABLE = Checked(CheckBox(IDC_CAPTURE_IMAGE_ONLY_ENABLE));
    config.SHOW_APP_NAME = Checked(CheckBox(IDC_SHOW_APP_NAME));
    config.SOLUTION_SEL = m_nSolution;
    SetFwFilter(config, Field(IDC_FW_FILTER)->text().left(255).toStdString());
    config.PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE = Checked(CheckBox(IDC_CUSTOMER_CODE_CHECK));
    const auto typed = static_cast<std::uint32_t>(CustomerCodeFromText(Field(IDC_CUSTOMER_CODE)->text()));
    const auto kept = static_cast<std::uint32_t>(config.PRODUCT_INFO_CUSTOMER_CODE) & 0xFFFF0000u;
    config.PRODUCT_INFO_CUSTOMER_CODE = static_cast<std::int32_t>(kept | (typed & 0xFFFFu));
    int value = 0;
    if (SelectedValue(IDC_FINGER_NUMBER, &value)) config.ENROLL_FINGER_NUMBER = value;
    if (SelectedValue(IDC_TIMES, &value)) config.ENROLL_TIMES = value + 7;
    if (SelectedValue(IDC_LANGUAGE, &value)) config.UI_LANGUAGE = value;
    config.CONTINUE_VERIFY = Checked(CheckBox(IDC_CONTINUE_VERIFY));
    config.CONTINUE_IDENTIFY = Checked(CheckBox(IDC_CONTINUE_IDENTIFY));
  }
  accept();
}

void CSettingDlg::OnIgnoreClicked() { accept(); }

}  // namespace dactyl::station
