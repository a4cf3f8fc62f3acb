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
const QColor kButtonTextColor = QColor::fromRgb(kSettingsCaptionRgb);

QRect Pixels(const DialogBox& box) { return CSkinnedPopup::DialogUnitsToPixels(box.x, box.y, box.width, box.height); }

}  // namespace

CSettingDlg::CSettingDlg(QWidget* parent) : CSkinnedPopup(parent) {
  setWindowTitle(QStringLiteral("Setting"));
  SetClientSize(kSettingsDialogBox.width, kSettingsDialogBox.height);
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

bool CSettingDlg::Checked(int id) const { return CheckBox(id) != nullptr && CheckBox(id)->isChecked(); }

void CSettingDlg::SetChecked(int id, bool on) {
  if (QCheckBox* box = CheckBox(id)) box->setChecked(on);
}

std::optional<int> CSettingDlg::Chosen(int id) const {
  const QComboBox* list = List(id);
  if (list == nullptr || list->currentIndex() < 0) return std::nullopt;
  return list->currentData().toInt();
}

void CSettingDlg::Choose(int id, int value) {
  QComboBox* list = List(id);
  if (list == nullptr) return;
  const int index = list->findData(value);
  if (index >= 0) list->setCurrentIndex(index);
}

std::string CSettingDlg::Text(int id) const {
  const QLineEdit* field = Field(id);
  return field == nullptr ? std::string() : field->text().toStdString();
}

void CSettingDlg::SetText(int id, const std::string& text) {
  if (QLineEdit* field = Field(id)) field->setText(QString::fromStdString(text));
}

void CSettingDlg::Enable(int id, bool enabled) {
  if (QWidget* control = Control(id)) control->setEnabled(enabled);
}

void CSettingDlg::OnInitDialog() {
  // Every opening starts from fresh controls: nothing a cancelled opening
  // typed survives into the next.
  for (QWidget* control : std::as_const(m_controls)) delete control;
  m_controls.clear();
  theSettingDialog = this;

  m_topStrip = new CBackground(this);
  m_topStrip->setGeometry(Pixels(kSettingsTopStrip));
  m_bottomStrip = new CBackground(this);
  m_bottomStrip->setGeometry(Pixels(kSettingsBottomStrip));
  m_controls.insert(IDC_TOP_STRIP, m_topStrip);
  m_controls.insert(IDC_BOTTOM_STRIP, m_bottomStrip);

  // The form's controls, in its order (which Tab follows).
  QWidget* previous = nullptr;
  for (const SettingRow& row : SettingRows()) {
    QWidget* control = nullptr;
    const int id = row.id;
    switch (row.control) {
      case FormControl::CheckBox: {
        auto* box = new QCheckBox(QString::fromUtf8(row.caption), this);
        if (!row.transparent) {
          // The default control colours: an opaque box of the button face.
          box->setAutoFillBackground(true);
          QPalette palette = box->palette();
          palette.setColor(QPalette::Window, palette.color(QPalette::Button));
          box->setPalette(palette);
        }
        connect(box, &QCheckBox::clicked, this, [this, id] { m_form.Clicked(id); });
        control = box;
        break;
      }
      case FormControl::List: {
        auto* list = new QComboBox(this);
        list->setEditable(false);
        for (const FormItem& item : row.items) list->addItem(QString::fromUtf8(item.text), item.value);
        list->setCurrentIndex(0);
        connect(list, &QComboBox::activated, this, [this, id] { m_form.SelectionChanged(id); });
        control = list;
        break;
      }
      case FormControl::Edit: {
        auto* field = new QLineEdit(this);
        if (row.value == FormValue::Text) field->setMaxLength(kFwFilterMaxChars);
        control = field;
        break;
      }
      case FormControl::Label: control = new QLabel(QString::fromUtf8(row.caption), this); break;
    }
    control->setGeometry(Pixels(row.box));
    m_controls.insert(id, control);
    if (previous != nullptr) setTabOrder(previous, control);
    previous = control;
  }
  for (const FormLabel& entry : SettingsLabels()) {
    auto* label = new QLabel(QString::fromUtf8(entry.text), this);
    label->setGeometry(Pixels(entry.box));
    label->setAutoFillBackground(false);  // over the dialog's bitmap
    m_controls.insert(entry.id, label);
  }

  // The rounded outline comes from the constructor: the size never changes.
  // The bottom strip wears its alternate bitmap, as on the main window.
  m_bottomStrip->SetAppearance(1);

  // APPLY saves what the dialog shows; IGNORE leaves the settings as they were.
  m_apply = new CFlat_Silver_Button(this);
  m_apply->setGeometry(Pixels(kSettingsApplyTemplate));
  m_apply->SetAppearance(kButtonTextColor, QString::fromLatin1(kApplyCaption), 15, kButtonFace);
  m_apply->SetClickRoutine([this] { OnApplyClicked(); });
  m_ignore = new CFlat_Silver_Button(this);
  m_ignore->setGeometry(Pixels(kSettingsApplyTemplate));
  m_ignore->SetAppearance(kButtonTextColor, QString::fromLatin1(kIgnoreCaption), 15, kButtonFace);
  m_ignore->SetClickRoutine([this] { OnIgnoreClicked(); });
  m_controls.insert(IDC_APPLY, m_apply);
  m_controls.insert(IDC_IGNORE, m_ignore);
  setTabOrder(previous, m_apply);
  setTabOrder(m_apply, m_ignore);

  // The button row sits above the bottom strip, each button half the width.
  const int button_height = m_apply->height();
  const int top = height() - m_bottomStrip->height() - button_height - kSettingsButtonGapPixels;
  const int half = width() / 2;
  m_apply->setGeometry(0, top, half, button_height);
  m_ignore->setGeometry(half, top, half, button_height);

  FitTexts();

  // Last, the record's values over the fresh controls.
  if (m_pConfig != nullptr) m_form.Load(*m_pConfig);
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

void CSettingDlg::OnApplyClicked() {
  if (m_pConfig != nullptr && !m_controls.isEmpty()) m_form.Apply(*m_pConfig);
  accept();
}

void CSettingDlg::OnIgnoreClicked() { accept(); }

}  // namespace dactyl::station
