// The pictures compiled into the tool (sizes, cell layouts, the transparent
// white) and the main window's face.
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <vector>

#include "station/ui/alarm_indicator.h"
#include "station/ui/window_button.h"
#include "station/ui/frame_view.h"
#include "station/app/main_dialog.h"
#include "station/station_test_config.h"
#include "station/core/config_utility.h"
#include "station/ui/skin.h"
#include "ui_test_support.h"

using namespace dactyl::station;

namespace {

bool IsWhite(QRgb p) { return (p & 0xFFFFFFu) == 0xFFFFFFu; }

}  // namespace

class StationSkinTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir m_home;

 private slots:
  // The main window shows its whole resource layout: every column, the
  // image view and the name, with no reader.
  void initTestCase() {
    qputenv("DACTYLSTATION_HOME", m_home.path().toLocal8Bit());
    ConfigRecord c = station_test::FullConfig();
    SetFwFilter(c, "");
    QVERIFY(SaveStationConfig(c, m_home.path().toStdString()));
    CDactylStationDlg::SetDeviceLibraryLocations(
        DeviceLibraryLocations{m_home.path().toStdString(), DactylLinkFileName(), ScapisFileName(), false});
  }

  void bitmapSizes_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("keyed");  // drawn with white as the transparent colour
    QTest::newRow("130 status icons") << 130 << QSize(312, 68) << true;
    QTest::newRow("131 alternate strip") << 131 << QSize(444, 108) << false;
    QTest::newRow("132 strip") << 132 << QSize(444, 108) << false;
    QTest::newRow("133 close, pressed") << 133 << QSize(256, 256) << true;
    QTest::newRow("134 close") << 134 << QSize(256, 256) << true;
    QTest::newRow("135 button, pressed") << 135 << QSize(270, 125) << true;
    QTest::newRow("136 button") << 136 << QSize(270, 125) << true;
    QTest::newRow("137 minimise, pressed") << 137 << QSize(256, 256) << true;
    QTest::newRow("138 minimise") << 138 << QSize(256, 256) << true;
    QTest::newRow("139 progress bands") << 139 << QSize(133, 168) << true;
    QTest::newRow("140 window") << 140 << QSize(800, 600) << false;
  }
  void bitmapSizes() {
    QFETCH(int, id);
    QFETCH(QSize, size);
    QFETCH(bool, keyed);
    const QImage image = SkinBitmap(id).toImage();
    QCOMPARE(image.size(), size);
    QVERIFY2(!image.hasAlphaChannel(), "24-bit colour, no alpha");
    int white = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) white += IsWhite(image.pixel(x, y));
    // Transparent pictures have see-through parts; opaque ones have no white.
    QCOMPARE(white > 0, keyed);
    // The keyed copy is transparent exactly where the picture is white.
    const QImage see = SkinBitmapKeyed(id).toImage().convertToFormat(QImage::Format_ARGB32);
    int clear = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const bool transparent = qAlpha(see.pixel(x, y)) == 0;
        QCOMPARE(transparent, IsWhite(image.pixel(x, y)));
        clear += transparent;
      }
    }
    QCOMPARE(clear, white);
  }

  // Each of the twelve status cells holds a picture; the used row's alarm
  // cells 0-3 differ from each other and from the idle cell 5.
  void statusCellsAreDistinct() {
    const QImage icons = SkinBitmap(kBitmapStatusIcons).toImage();
    QList<QImage> used;
    for (int cell = 0; cell < 6; ++cell) {
      for (int row = 0; row < 2; ++row) {
        const QImage c = icons.copy(cell * 52, row * 34, 52, 34);
        QVERIFY2(!IsWhite(c.pixel(26, 17)), "a lamp in the cell's middle");
        QVERIFY2(IsWhite(c.pixel(0, 0)), "transparent around it");
      }
      used << icons.copy(cell * 52, 34, 52, 34);
    }
    for (int a = 0; a < 6; ++a)
      for (int b = a + 1; b < 6; ++b)
        if (a != 4 && b != 4) QVERIFY(used[a] != used[b]);
  }

  // The progress bands: the track's middle columns and the filled middle are
  // uniform left to right, so stretching them keeps their look.
  void progressBandsStretchEvenly() {
    const QImage bands = SkinBitmap(kBitmapProgress).toImage();
    for (int y = 0; y < 42; ++y) {
      for (int x = 15; x < 24; ++x) QCOMPARE(bands.pixel(x, y), bands.pixel(14, y));
      for (int x = 1; x < 5; ++x) QCOMPARE(bands.pixel(x, 126 + y), bands.pixel(0, 126 + y));
    }
    QVERIFY(!IsWhite(bands.pixel(2, 126 + 18)));  // the fill has a colour
    QVERIFY(!IsWhite(bands.pixel(14, 18)));       // so does the groove
  }

  void iconIsSquare() {
    const QPixmap icon = SkinIcon();
    QCOMPARE(icon.size(), QSize(256, 256));
    QCOMPARE(qAlpha(icon.toImage().pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.toImage().pixel(128, 128)), 255);
  }

  // Faces the machine lacks give way to a bold sans-serif face it has; an
  // installed face is used as asked.
  void fontsFallBackToAnInstalledFace_data() {
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("height");
    QTest::newRow("button face") << QStringLiteral("TechnicBold") << 15;
    QTest::newRow("first-row buttons") << QStringLiteral("TechnicBold") << 13;
    QTest::newRow("name label face") << QStringLiteral("BankGothic Lt BT") << 17;
    QTest::newRow("installed face") << QStringLiteral("DejaVu Serif") << 15;
  }
  void fontsFallBackToAnInstalledFace() {
    QFETCH(QString, face);
    QFETCH(int, height);
    const QFont font = SkinFont(face, height, 700);
    const QFontInfo info(font);
    const bool installed = QFontDatabase::families().contains(face, Qt::CaseInsensitive);
    QVERIFY2(QFontDatabase::families().contains(info.family()), qPrintable(info.family()));
    if (installed) QCOMPARE(info.family(), face);
    if (!installed) QVERIFY(!QFontDatabase::isFixedPitch(info.family()));
    QVERIFY(info.bold());
    QCOMPARE(info.pixelSize(), height);
  }

  void mainWindowShowsItsFace() {
    CDactylStationDlg dialog;
    QCOMPARE(theMainDialog, &dialog);
    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(dialog.size(), QSize(820, 399));
    const QImage shot = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ui_test::Save(shot, QStringLiteral("main_window"));
    // Title strip: dark steel; window: light aluminium; the image view's frame.
    const QRgb title = shot.pixel(600, 20);
    const QRgb body = shot.pixel(20, 200);
    QVERIFY(qGray(title) < 110);
    QVERIFY(qGray(body) > 170);
    const QRect view = CDactylStationDlg::DialogUnitsToPixels(359, 50, 104, 103);
    QCOMPARE(dialog.ImageView()->geometry(), view);
    const QPoint origin = view.topLeft() + QPoint((view.width() - 160) / 2, (view.height() - 160) / 2);
    QCOMPARE(shot.pixel(origin + QPoint(80, -1)), qRgb(62, 62, 247));
    QCOMPARE(shot.pixel(origin + QPoint(-1, 80)), qRgb(5, 5, 139));
    // The name in white on the title strip.
    QVERIFY(ui_test::CountOf(shot, Qt::white, QRect(0, 0, 330, 45)) > 50);

    // At work: a message, an image of rings in the view (its centre shows).
    dialog.StatusLine()->SetMessage(1, QStringLiteral("Please press the finger on the sensor"));
    std::vector<unsigned char> rings(160 * 160);
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 160; ++x)
        rings[y * 160 + x] =
            static_cast<unsigned char>((static_cast<int>(std::hypot(x - 80, (y - 80) * 0.8)) / 4) % 2 ? 70 : 215);
    dialog.ImageView()->ShowImage(160, 160, rings.data());
    const QImage busy = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ui_test::Save(busy, QStringLiteral("main_window_busy"));
    QCOMPARE(busy.pixel(view.center() + QPoint(1, 1)), qRgb(215, 215, 215));
  }

  void closeButtonEndsTheDialog() {
    CDactylStationDlg dialog;
    dialog.show();
    CWindowButton* close = nullptr;
    for (auto* button : dialog.findChildren<CWindowButton*>()) {
      if (button->ButtonRole() == CWindowButton::Role::kClose) close = button;
    }
    QVERIFY(close != nullptr);
    QCOMPARE(close->geometry(), CDactylStationDlg::DialogUnitsToPixels(450, 4, 15, 15));
    ui_test::SendMouse(close, QEvent::MouseButtonPress, {5, 5});
    ui_test::SendMouse(close, QEvent::MouseButtonRelease, {5, 5});
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }
};

QTEST_MAIN(StationSkinTest)
#include "test_station_skin.moc"
