// The skinned controls as the operator sees and uses them: captions, press
// shift, clicks, the disabled grey, the status line's icon cells and text,
// the progress bar's fill, arrow and text, the strips and the name label.
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>

#include <memory>

#include "station/ui/alarm_indicator.h"
#include "station/ui/arrow_progress_bar.h"
#include "station/ui/background.h"
#include "station/ui/flat_silver_button.h"
#include "station/ui/window_button.h"
#include "station/ui/my_font.h"
#include "station/ui/skin.h"
#include "ui_test_support.h"

using namespace dactyl::station;
using ui_test::Shot;

namespace {

// Every button made by MakeButton reports through CountClick into this counter, so each test sets
// it to 0 before sending input and compares it afterwards; a plain function pointer carries no
// state, hence the global.
int g_clicks = 0;
void CountClick() { ++g_clicks; }

// The tests locate the caption by the pixels of exactly this colour (BoxOf, CountOf), so they
// count on no other pixel of the button having it; the disabled checks expect zero such pixels.
const QColor kCaptionColor(0, 116, 159);

// Data rows carry a Kind as an int (0 flat, 1 close, 2 minimize) and the tests cast it back, so
// rows written with a literal 0 depend on Flat staying first.
enum class Kind { Flat, Close, Minimize };

// The unique_ptr owns the button while the window is also its Qt parent; since the button is
// declared after the window in every test, it is destroyed first, and deleting a QObject takes it
// off its parent's children, so the window does not delete it again.
std::unique_ptr<CSkinButtonBase> MakeButton(Kind kind, QWidget* window) {
  std::unique_ptr<CSkinButtonBase> button;
  if (kind == Kind::Flat) {
    auto* flat = new CFlat_Silver_Button(window);
    flat->SetAppearance(kCaptionColor, QStringLiteral("Enroll"), 15, QStringLiteral("TechnicBold"));
    button.reset(flat);
    // The flat button is 120x40 and the window buttons 28x28; these sizes set where the coded
    // release points of the clicks rows fall.
    button->setGeometry(20, 20, 120, 40);
  } else {
    button.reset(
        new CWindowButton(kind == Kind::Close ? CWindowButton::Role::kClose : CWindowButton::Role::kMinimize, window));
    button->setGeometry(20, 20, 28, 28);
  }
  // All three kinds get the same routine, so a click of any of them shows up as one more in
  // g_clicks.
  button->SetClickRoutine(&CountClick);
  return button;
}

// Pixels that are "fill blue" in the progress bar.
bool IsFilled(QRgb p) { return qBlue(p) - qRed(p) > 60 && qBlue(p) > 110; }
// Text pixels of the progress bar: all three channels under 70, so neither the blue fill nor the
// light groove counts as dark.
bool IsDark(QRgb p) { return qRed(p) < 70 && qGreen(p) < 70 && qBlue(p) < 70; }

// Both bounds are inclusive (top to bottom, left to right), so the area must lie inside the image;
// the bool from the test adds 0 or 1.
int CountWhere(const QImage& image, QRect area, bool (*test)(QRgb)) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) count += test(image.pixel(x, y));
  return count;
}

// The status icon cell (0-5) the indicator shows, by comparing its icon with
// every cell of the bitmap drawn over the window's colour; -1 if none.
int CellShown(const QImage& shot) {
  // The icon sits in the indicator's top-left corner at the size of one cell.
  const QImage icon = shot.copy(0, 0, CAlarmIndicator::kCellWidth, CAlarmIndicator::kCellHeight);
  for (int cell = 0; cell < 6; ++cell) {
    QImage expected(icon.size(), QImage::Format_RGB32);
    // The keyed bitmap leaves its transparent parts showing, so the reference is first filled with
    // the window colour the shot shows behind the icon.
    expected.fill(ui_test::WindowColor());
    QPainter painter(&expected);
    // The cells stand side by side, 52 pixels wide, in the row that starts at y 34; cell 3, for
    // example, is taken from x 156 to 207. The images must match exactly, pixel for pixel, or the
    // cell is not found.
    painter.drawPixmap(QPoint(0, 0), SkinBitmapKeyed(kBitmapStatusIcons), QRect(cell * 52, 34, 52, 34));
    painter.end();
    if (expected == icon) return cell;
  }
  return -1;
}

}  // namespace

class StationControlsTest : public QObject {
  Q_OBJECT
 private slots:
  // --- buttons -------------------------------------------------------------
  void clicks_data() {
    QTest::addColumn<int>("kind");
    // The state goes to SetState: 0 in the enabled rows, 2 in the disabled ones.
    QTest::addColumn<int>("state");
    QTest::addColumn<QPoint>("releaseAt");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<int>("clicks");
    const QPoint inside(10, 10);
    for (Kind kind : {Kind::Flat, Kind::Close, Kind::Minimize}) {
      const QByteArray name = kind == Kind::Flat ? "flat" : kind == Kind::Close ? "close" : "minimize";
      const int k = static_cast<int>(kind);
      QTest::newRow(name + " release inside") << k << 0 << inside << false << 1;
      // Coded release points are resolved against the button's size in clicks(); for the 120x40
      // flat button (-1,-1) becomes (119,39), still inside, while (-2,10) becomes (120,10) and
      // (10,-2) becomes (10,40), both just outside.
      QTest::newRow(name + " release on the last pixel") << k << 0 << QPoint(-1, -1) << false << 1;
      QTest::newRow(name + " release on the right edge") << k << 0 << QPoint(-2, 10) << false << 0;
      QTest::newRow(name + " release on the bottom edge") << k << 0 << QPoint(10, -2) << false << 0;
      QTest::newRow(name + " release left of it") << k << 0 << QPoint(-3, 10) << false << 0;
      QTest::newRow(name + " disabled") << k << 2 << inside << false << 0;
    }
    // Press, release, double click, release: the double-click event counts as a second press, so
    // an enabled flat button reports two clicks.
    QTest::newRow("flat double click") << 0 << 0 << inside << true << 2;
    QTest::newRow("flat disabled double click") << 0 << 2 << inside << true << 0;
  }
  void clicks() {
    QFETCH(int, kind);
    QFETCH(int, state);
    QFETCH(QPoint, releaseAt);
    QFETCH(bool, doubleClick);
    QFETCH(int, clicks);
    QWidget window;
    // The window is never shown; the mouse events are sent straight to the button, so no exposure
    // is waited for.
    ui_test::MakeWindow(window, {200, 100});
    auto button = MakeButton(static_cast<Kind>(kind), &window);
    button->SetState(state);
    // Coded points: -1 the last pixel, -2 one past it (the right or bottom
    // edge), -3 one pixel left of the button.
    const auto resolve = [&](int v, int size) { return v == -1 ? size - 1 : v == -2 ? size : v == -3 ? -1 : v; };
    const QPoint release(resolve(releaseAt.x(), button->width()), resolve(releaseAt.y(), button->height()));
    g_clicks = 0;
    // The press is always at (10,10), inside every kind; only the release point varies, so a click
    // needs both the press and the release inside.
    ui_test::SendMouse(button.get(), QEvent::MouseButtonPress, {10, 10});
    ui_test::SendMouse(button.get(), QEvent::MouseButtonRelease, release);
    if (doubleClick) {
      ui_test::SendMouse(button.get(), QEvent::MouseButtonDblClick, {10, 10});
      ui_test::SendMouse(button.get(), QEvent::MouseButtonRelease, release);
    }
    QCOMPARE(g_clicks, clicks);
  }

  // The keyboard: an enabled button takes the focus with Tab (a disabled one
  // does not), the space bar presses it on its release, once however long it
  // is held; a release after the focus left, another key, or a disabled
  // button press nothing.
  void spaceBar_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("keys");  // d: space down, r: repeat, u: space up, f: focus leaves, e: Enter
    QTest::addColumn<int>("clicks");
    for (Kind kind : {Kind::Flat, Kind::Close, Kind::Minimize}) {
      const QByteArray name = kind == Kind::Flat ? "flat" : kind == Kind::Close ? "close" : "minimize";
      const int k = static_cast<int>(kind);
      QTest::newRow(name + " space") << k << 0 << "du" << 1;
      QTest::newRow(name + " disabled") << k << 2 << "du" << 0;
    }
    QTest::newRow("held, repeating") << 0 << 0 << "drrru" << 1;
    QTest::newRow("twice") << 0 << 0 << "dudu" << 2;
    QTest::newRow("focus leaves while held") << 0 << 0 << "dfu" << 0;
    QTest::newRow("Enter is not the space bar") << 0 << 0 << "e" << 0;
  }
  void spaceBar() {
    QFETCH(int, kind);
    QFETCH(int, state);
    QFETCH(QString, keys);
    QFETCH(int, clicks);
    QWidget window;
    ui_test::MakeWindow(window, {200, 100});
    auto button = MakeButton(static_cast<Kind>(kind), &window);
    // A second focusable widget gives the 'f' key somewhere to move the focus.
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.activateWindow();
    // Key events only reach a focused widget, which needs an active window.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    button->SetState(state);
    // Enabled buttons take the focus only by Tab; a disabled one takes none, so the keys that
    // follow reach a button that cannot press.
    QCOMPARE(button->focusPolicy(), state == 0 ? Qt::TabFocus : Qt::NoFocus);
    button->setFocus(Qt::TabFocusReason);
    g_clicks = 0;
    for (QChar key : keys) {
      if (key == u'd') {
        QTest::keyPress(button.get(), Qt::Key_Space);
        // The button shows as pressed between space down and space up only when it is enabled.
        QCOMPARE(button->IsPressed(), state == 0);
      }
      if (key == u'r') {
        // The last argument marks the press as an autorepeat; "drrru" expects these repeats to add
        // no click.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        QApplication::sendEvent(button.get(), &repeat);
      }
      if (key == u'u') QTest::keyRelease(button.get(), Qt::Key_Space);
      if (key == u'f') other->setFocus(Qt::TabFocusReason);
      if (key == u'e') QTest::keyClick(button.get(), Qt::Key_Return);
    }
    QCOMPARE(g_clicks, clicks);
    // Whatever the sequence, the button ends unpressed, also in "dfu", where the release came
    // after the focus left.
    QVERIFY(!button->IsPressed());
  }

  // The button that has the focus shows a ring of the focus colour; the
  // others do not.
  void focusShowsAMark() {
    QWidget window;
    ui_test::MakeWindow(window, {200, 100});
    auto flat = MakeButton(Kind::Flat, &window);
    auto* close = new CWindowButton(CWindowButton::Role::kClose, &window);
    close->setGeometry(160, 20, 28, 28);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Focused buttons must show more than 20 pixels of this colour and the others none, so the
    // skin's bitmaps must not contain it.
    const QColor mark = CSkinButtonBase::FocusColor();
    // Each of the two buttons takes the focus in turn, and both are checked every time.
    for (CSkinButtonBase* focused : {static_cast<CSkinButtonBase*>(flat.get()), static_cast<CSkinButtonBase*>(close)}) {
      focused->setFocus(Qt::TabFocusReason);
      for (CSkinButtonBase* button :
           {static_cast<CSkinButtonBase*>(flat.get()), static_cast<CSkinButtonBase*>(close)}) {
        const int marked = ui_test::CountOf(Shot(button), mark);
        QVERIFY2(button == focused ? marked > 20 : marked == 0, qPrintable(QString::number(marked)));
      }
    }
    // The loop ended with the close button focused, so this shot shows the flat button without its
    // ring.
    ui_test::Save(Shot(flat.get()), QStringLiteral("button_focus_none"));
    flat->setFocus(Qt::TabFocusReason);
    ui_test::Save(Shot(flat.get()), QStringLiteral("button_focus"));
  }

  void captionShiftsWhilePressedAndMovesBackOutside() {
    QWidget window;
    ui_test::MakeWindow(window, {200, 100});
    auto button = MakeButton(Kind::Flat, &window);
    g_clicks = 0;
    const QImage idle = Shot(button.get());
    const QRect before = ui_test::BoxOf(idle, kCaptionColor);
    QVERIFY2(before.width() > 20 && before.height() > 6, "the caption is drawn in its colour");
    // Horizontally centred (flags 5 over the rectangle from -3 to the width).
    QVERIFY(qAbs((before.left() + before.right()) / 2 - (button->width() - 3) / 2) <= 3);

    ui_test::SendMouse(button.get(), QEvent::MouseButtonPress, {10, 10});
    const QImage pressed = Shot(button.get());
    // While pressed, the caption's bounding box moves by exactly two pixels right and down.
    QCOMPARE(ui_test::BoxOf(pressed, kCaptionColor), before.translated(2, 2));
    QVERIFY2(pressed != idle, "the pressed bitmap shows");

    // Releasing at x 500, far outside, gives no click and brings back the idle picture pixel for
    // pixel.
    ui_test::SendMouse(button.get(), QEvent::MouseButtonRelease, {500, 10});
    const QImage after = Shot(button.get());
    QCOMPARE(ui_test::BoxOf(after, kCaptionColor), before);
    QCOMPARE(after, idle);
    QCOMPARE(g_clicks, 0);
    ui_test::Save(idle, QStringLiteral("button_idle"));
    ui_test::Save(pressed, QStringLiteral("button_pressed"));
  }

  void disabledCaptionIsGreyAndIgnoresThePress() {
    QWidget window;
    ui_test::MakeWindow(window, {200, 100});
    auto button = MakeButton(Kind::Flat, &window);
    const QColor grey(123, 123, 123);
    QCOMPARE(CFlat_Silver_Button::DisabledTextColor(), grey);
    const QImage enabled = Shot(button.get());
    button->SetState(CSkinButtonBase::kStateDisabled);
    const QImage disabled = Shot(button.get());
    QCOMPARE(ui_test::CountOf(disabled, kCaptionColor), 0);
    QVERIFY(ui_test::CountOf(disabled, grey) > ui_test::CountOf(enabled, grey) + 20);
    // The grey caption covers the same box as the coloured one: only the colour changes when
    // disabled.
    QCOMPARE(ui_test::BoxOf(disabled, grey), ui_test::BoxOf(enabled, kCaptionColor));
    ui_test::SendMouse(button.get(), QEvent::MouseButtonPress, {10, 10});
    // A press on the disabled button leaves its picture unchanged.
    QCOMPARE(Shot(button.get()), disabled);
    ui_test::Save(disabled, QStringLiteral("button_disabled"));
    // Enabled again: the caption has its colour back.
    button->SetState(CSkinButtonBase::kStateEnabled);
    QCOMPARE(Shot(button.get()), enabled);
  }

  void captionAndStateChange() {
    QWidget window;
    ui_test::MakeWindow(window, {200, 100});
    // release() drops the unique_ptr's ownership; the window, its Qt parent, deletes the button
    // when it goes out of scope.
    auto* button = static_cast<CFlat_Silver_Button*>(MakeButton(Kind::Flat, &window).release());
    const QImage before = Shot(button);
    button->SetCaption(QStringLiteral("Stop"));
    // Caption and state change together, and the new caption, too, is drawn without the caption
    // colour.
    button->SetState(CSkinButtonBase::kStateDisabled);
    QCOMPARE(button->Caption(), QStringLiteral("Stop"));
    const QImage after = Shot(button);
    QVERIFY(after != before);
    QCOMPARE(ui_test::CountOf(after, kCaptionColor), 0);
  }

  void windowButtonsShowTheirPressedBitmap() {
    for (Kind kind : {Kind::Close, Kind::Minimize}) {
      // Each kind gets a fresh window, so the two buttons never share one.
      QWidget window;
      ui_test::MakeWindow(window, {100, 100});
      auto button = MakeButton(kind, &window);
      const QImage idle = Shot(button.get());
      ui_test::SendMouse(button.get(), QEvent::MouseButtonPress, {5, 5});
      const QImage pressed = Shot(button.get());
      QVERIFY(pressed != idle);
      ui_test::SendMouse(button.get(), QEvent::MouseButtonRelease, {5, 5});
      QCOMPARE(Shot(button.get()), idle);
      ui_test::Save(idle, kind == Kind::Close ? QStringLiteral("close") : QStringLiteral("minimize"));
    }
  }

  // --- status line ---------------------------------------------------------
  void statusLineIdleUntilTheFirstMessage() {
    QWidget window;
    ui_test::MakeWindow(window, {500, 60});
    CAlarmIndicator indicator(&window);
    indicator.setGeometry(0, 0, 460, 37);
    const QImage shot = Shot(&indicator);
    // Before any message the icon shows the idle cell and no red text is drawn.
    QCOMPARE(CellShown(shot), CAlarmIndicator::kIdleCell);
    QCOMPARE(ui_test::CountOf(shot, QColor(255, 20, 20)), 0);
    QVERIFY(!indicator.IsAnimationRunning());
    // The icon's idle step keeps cell 5 before any message.
    indicator.AnimationStep();
    QCOMPARE(CellShown(Shot(&indicator)), CAlarmIndicator::kIdleCell);
  }

  void alarmAnimatesFourCellsThenTheIdleCell() {
    QWidget window;
    ui_test::MakeWindow(window, {500, 60});
    CAlarmIndicator indicator(&window);
    indicator.setGeometry(0, 0, 460, 37);
    indicator.SetMessage(1, QStringLiteral("Please press the finger on the sensor"));
    QVERIFY(indicator.IsAnimationRunning());
    const QImage text = Shot(&indicator);
    const QRect box = ui_test::BoxOf(text, QColor(255, 20, 20));
    QVERIFY2(box.width() > 100, "the message is drawn in red");
    // The red text starts at x 54 or beyond, clear of the 52-pixel icon cell, and at y 10 or
    // below.
    QVERIFY(box.left() >= 54 && box.top() >= 10);

    QList<int> cells;
    for (int i = 0; i < 8; ++i) {
      indicator.AnimationStep();
      cells << CellShown(Shot(&indicator));
    }
    for (int i = 0; i < 8; ++i) {
      QVERIFY2(cells[i] >= 0 && cells[i] <= 3, "an alarm cell");
      // The eight cells stay in 0 to 3 and advance by one modulo 4, for example 2, 3, 0, 1, 2, 3,
      // 0, 1.
      if (i > 0) QCOMPARE(cells[i], (cells[i - 1] + 1) % 4);
    }
    ui_test::Save(Shot(&indicator), QStringLiteral("status_alarm"));

    // A message with code 0 leaves the last alarm cell shown until the next step, which switches
    // to the idle cell; later steps keep it.
    indicator.SetMessage(0, QStringLiteral("Enrollment is Completed"));
    QCOMPARE(CellShown(Shot(&indicator)), cells.last());  // until the next tick
    indicator.AnimationStep();
    QCOMPARE(CellShown(Shot(&indicator)), CAlarmIndicator::kIdleCell);
    indicator.AnimationStep();
    QCOMPARE(CellShown(Shot(&indicator)), CAlarmIndicator::kIdleCell);
    ui_test::Save(Shot(&indicator), QStringLiteral("status_idle"));
  }

  void statusColourAndMessages() {
    QWidget window;
    ui_test::MakeWindow(window, {500, 60});
    CAlarmIndicator indicator(&window);
    indicator.setGeometry(0, 0, 460, 37);
    // g_statusTextColor is shared by every indicator; this test sets blue and restores red at its
    // end, because the alarm test finds its text by red pixels.
    g_statusTextColor.store(qRgb(0, 90, 200));
    indicator.SetMessage(0, QStringLiteral("Match"));
    // The animation runs for a code 0 message too.
    QVERIFY(indicator.IsAnimationRunning());
    QCOMPARE(indicator.Text(), QStringLiteral("Match"));
    const QImage shot = Shot(&indicator);
    const QRect text(54, 0, shot.width() - 54, shot.height());
    // Right of the icon cell, more than 10 pixels are clearly blue and none clearly red.
    QVERIFY(CountWhere(shot, text, [](QRgb p) { return qBlue(p) - qRed(p) > 80; }) > 10);
    QCOMPARE(CountWhere(shot, text, [](QRgb p) { return qRed(p) - qBlue(p) > 80; }), 0);
    g_statusTextColor.store(qRgb(255, 20, 20));
  }

  // --- progress bar --------------------------------------------------------
  void progress_data() {
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("fillEnd");  // last filled column on the middle row; -1 none
    QTest::addColumn<bool>("text");
    // The bar is 189 pixels wide; x3 = (189 / 8) x 3 = 23 x 3 = 69.
    const int w = 189;
    const int x3 = (w / 8) * 3;
    QTest::newRow("8 steps, at 0") << 8 << 0 << -1 << true;
    QTest::newRow("8 steps, at 3") << 8 << 3 << x3 << true;
    QTest::newRow("8 steps, at 1") << 8 << 1 << (w / 8) << true;
    // (189 / 8) x 7 = 161, not 189 x 7 / 8 = 165: the step width is whole pixels.
    QTest::newRow("8 steps, at 7") << 8 << 7 << (w / 8) * 7 << true;
    // A fill end of 189 or more selects the full-bar branch; at the full position no text is
    // drawn.
    QTest::newRow("8 steps, full") << 8 << 8 << w << false;
    // Positions above the step count or below 0 draw no fill but still show the text.
    QTest::newRow("8 steps, above") << 8 << 9 << -1 << true;
    QTest::newRow("8 steps, below 0") << 8 << -1 << -1 << true;
    // With no steps nothing is filled; the text is absent at position 0 and present at 3, and also
    // with negative steps.
    QTest::newRow("no steps, at 0") << 0 << 0 << -1 << false;
    QTest::newRow("no steps, at 3") << 0 << 3 << -1 << true;
    QTest::newRow("negative steps") << -2 << 1 << -1 << true;
  }
  void progress() {
    QFETCH(int, steps);
    QFETCH(int, position);
    QFETCH(int, fillEnd);
    QFETCH(bool, text);
    QWidget window;
    ui_test::MakeWindow(window, {220, 60});
    CArrowProgressBar bar(&window);
    bar.setGeometry(10, 10, 189, 37);
    bar.SetStepCount(steps);
    bar.SetPos(position);
    const QImage shot = Shot(&bar);
    // Row 18 is the middle of the 37-pixel-high bar.
    const int row = 18;
    if (fillEnd < 0) {
      QCOMPARE(CountWhere(shot, QRect(0, 0, shot.width(), shot.height()), IsFilled), 0);
    } else if (fillEnd >= 189) {
      QVERIFY(IsFilled(shot.pixel(8, row)));
      QVERIFY(IsFilled(shot.pixel(100, row)));
      // Near the right end: 189 - 6 = 183.
      QVERIFY(IsFilled(shot.pixel(189 - 6, row)));
    } else {
      // The fill runs from the left end to x - 3, the arrow head on to about x + 13.
      const int x = fillEnd;
      QVERIFY(IsFilled(shot.pixel(8, row)));
      QVERIFY(IsFilled(shot.pixel(x - 4, row)));
      // For position 3 (x = 69), columns 65 and 77 are filled and column 85 is not.
      QVERIFY(IsFilled(shot.pixel(x + 8, row)));
      QVERIFY(!IsFilled(shot.pixel(x + 16, row)));
      // From x + 16 to the bar's last column, no pixel in any row is filled; for x = 69 that is
      // columns 85 to 188.
      QCOMPARE(CountWhere(shot, QRect(x + 16, 0, 189 - x - 16, 37), IsFilled), 0);
      // The arrow head stands out of the groove: filled pixels above the fill's rows.
      QVERIFY(CountWhere(shot, QRect(x, 0, 12, 8), IsFilled) > 0);
    }
    const int dark = CountWhere(shot, bar.TextRect(), IsDark);
    // More than 10 dark pixels in the text rectangle count as text being drawn.
    QCOMPARE(dark > 10, text);
    // The saved name carries position and steps, for example progress_3_of_8.
    ui_test::Save(shot, QStringLiteral("progress_%1_of_%2").arg(position).arg(steps));
  }

  void progressTextFollowsThePosition() {
    QWidget window;
    ui_test::MakeWindow(window, {220, 60});
    CArrowProgressBar bar(&window);
    bar.setGeometry(10, 10, 189, 37);
    // The text sits in the middle third: (width + 55) / 3 wide, from y 15.
    QCOMPARE(bar.TextRect(), QRect(81, 15, 81, 22));
    bar.SetPos(4);
    const QImage four = Shot(&bar).copy(bar.TextRect());
    bar.SetPos(5);
    const QImage five = Shot(&bar).copy(bar.TextRect());
    // Only the text differs between positions 4 and 5 within this rectangle, so the pictures must
    // differ.
    QVERIFY(four != five);
  }

  // --- strips and the name label ------------------------------------------
  void stripShowsItsBitmap_data() {
    QTest::addColumn<int>("appearance");
    QTest::addColumn<int>("bitmap");
    QTest::newRow("title strip") << 0 << 132;
    QTest::newRow("alternate strip") << 1 << 131;
    // Any appearance other than 1 falls back to the same bitmap as 0.
    QTest::newRow("any other value") << 7 << 132;
  }
  void stripShowsItsBitmap() {
    QFETCH(int, appearance);
    QFETCH(int, bitmap);
    QWidget window;
    ui_test::MakeWindow(window, {500, 200});
    CBackground strip(&window);
    strip.setGeometry(0, 0, 444, 108);
    strip.SetAppearance(appearance);
    // The strip's 444x108 geometry must equal the bitmap's size, since QCOMPARE of images of
    // different sizes fails; both sides are in RGB32 so the pixel formats match.
    const QImage expected = SkinBitmap(bitmap).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(Shot(&strip), expected);
    // Stretched over a wider, flatter strip: the whole strip is covered.
    strip.setGeometry(0, 0, 820, 45);
    const QImage wide = Shot(&strip);
    QCOMPARE(ui_test::CountOf(wide, ui_test::WindowColor()), 0);
  }

  void nameLabelDrawsOnlyWhenReady() {
    QWidget window;
    ui_test::MakeWindow(window, {400, 60});
    CMyFont label(&window);
    label.setGeometry(5, 18, 327, 24);
    label.SetText(QStringLiteral("Kest DactylStation"));
    label.SetFontHeight(17);
    label.SetFormatFlags(8);
    label.SetFaceName(QStringLiteral("BankGothic Lt BT"));
    label.SetTextColor(Qt::white);
    label.MakeFont(700);
    // With font, colour and text set but not ready, the label draws nothing white.
    QCOMPARE(ui_test::CountOf(Shot(&label), Qt::white), 0);
    label.SetReady(true);
    const QImage shot = Shot(&label);
    const QRect box = ui_test::BoxOf(shot, Qt::white);
    QVERIFY2(box.width() > 100, "the name shows in white");
    // The white text's box begins within 6 pixels of the left edge and 8 of the top.
    QVERIFY2(box.left() < 6 && box.top() < 8, "from the label's top-left corner");
    QVERIFY(label.Font().bold());
    // A 300-character text is cut to 255 characters.
    label.SetText(QString(300, QLatin1Char('x')));
    QCOMPARE(label.Text().size(), 255);
  }
};

// QTEST_MAIN supplies main() with the application object; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(StationControlsTest)
#include "test_station_controls.moc"
