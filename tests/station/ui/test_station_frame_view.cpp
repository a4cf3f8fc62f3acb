// The fingerprint image view, pixel for pixel: the frame's colours and rows,
// centring, clipping, row order, the empty view, and images handed over.
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

#include "station/core/bitmap_file.h"
#include "station/ui/frame_view.h"
#include "ui_test_support.h"

using dactyl::station::CFrameView;

namespace {

// Top and bottom rows of the frame are drawn in this colour; the cases in
// frameOfA96ImageIn140_data expect it there.
const QRgb kLight = qRgb(62, 62, 247);
// Left and right columns of the frame are drawn in this colour, and they win at most corners.
const QRgb kDark = qRgb(5, 5, 139);

// Grey bytes of a width x height image, row by row: each is (row * 7 + col * 3) % 251, so
// neighbours differ and a shifted or flipped row shows. For example, row 2, column 5 holds 14 + 15
// = 29.
std::vector<unsigned char> Pattern(int width, int height) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col)
      pixels[static_cast<std::size_t>(row) * width + col] = static_cast<unsigned char>((row * 7 + col * 3) % 251);
  return pixels;
}

// A grey byte as the view shows it: the same value in red, green and blue.
QRgb Grey(unsigned char v) { return qRgb(v, v, v); }

// Converts the grab to RGB32 so that pixel() returns opaque values that compare equal to qRgb
// constants.
QImage ShotOf(CFrameView& view) { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace

class StationFrameViewTest : public QObject {
  Q_OBJECT
 private slots:
  // A 140 x 140 view showing a 96 x 96 image: the image starts at (22, 22).
  void frameOfA96ImageIn140_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("expected");  // light, dark, surround, image
    // The margin is (140 - 96) / 2 = 22. The frame takes the three rows 19 to 21 above the image
    // and the four rows 118 to 121 below it, where the image ends at row 117.
    QTest::newRow("top frame, outer row") << QPoint(60, 19) << "light";
    QTest::newRow("top frame, inner row") << QPoint(60, 21) << "light";
    QTest::newRow("above the top frame") << QPoint(60, 18) << "surround";
    QTest::newRow("first image row") << QPoint(60, 22) << "image";
    QTest::newRow("last image row") << QPoint(60, 117) << "image";
    QTest::newRow("bottom frame, inner row") << QPoint(60, 118) << "light";
    QTest::newRow("bottom frame, outer row") << QPoint(60, 121) << "light";
    QTest::newRow("below the bottom frame") << QPoint(60, 122) << "surround";
    QTest::newRow("left frame, outer column") << QPoint(19, 60) << "dark";
    QTest::newRow("left frame, inner column") << QPoint(21, 60) << "dark";
    QTest::newRow("left of the left frame") << QPoint(18, 60) << "surround";
    QTest::newRow("first image column") << QPoint(22, 60) << "image";
    QTest::newRow("last image column") << QPoint(117, 60) << "image";
    QTest::newRow("right frame, inner column") << QPoint(118, 60) << "dark";
    QTest::newRow("right frame, outer column") << QPoint(121, 60) << "dark";
    QTest::newRow("right of the right frame") << QPoint(122, 60) << "surround";
    // Corners: the sides are drawn last; every line stops before its end point.
    QTest::newRow("top-left corner") << QPoint(19, 19) << "dark";
    QTest::newRow("top-left inner corner") << QPoint(21, 21) << "dark";
    QTest::newRow("top-right corner") << QPoint(121, 19) << "dark";
    QTest::newRow("top-right, above the right side") << QPoint(118, 21) << "light";
    QTest::newRow("top row ends before column 122") << QPoint(122, 19) << "surround";
    QTest::newRow("bottom-left, below the left side") << QPoint(19, 121) << "light";
    QTest::newRow("bottom-left, left side's last row") << QPoint(19, 120) << "dark";
    QTest::newRow("bottom-right inner corner") << QPoint(118, 118) << "light";
    QTest::newRow("bottom-right, second right column") << QPoint(119, 118) << "dark";
    QTest::newRow("bottom-right outer corner") << QPoint(121, 121) << "light";
    QTest::newRow("bottom-right, right side's last row") << QPoint(121, 120) << "dark";
  }
  void frameOfA96ImageIn140() {
    QFETCH(QPoint, at);
    QFETCH(QString, expected);
    CFrameView view;
    view.resize(140, 140);
    const auto pixels = Pattern(96, 96);
    view.ShowImage(96, 96, pixels.data());
    const QImage shot = ShotOf(view);
    // A "surround" row keeps this default, because none of the three checks below matches it.
    QRgb want = CFrameView::SurroundColor().rgb();
    if (expected == QLatin1String("light")) want = kLight;
    if (expected == QLatin1String("dark")) want = kDark;
    if (expected == QLatin1String("image"))
      want = Grey(pixels[static_cast<std::size_t>(at.y() - 22) * 96 + (at.x() - 22)]);
    QCOMPARE(QColor(shot.pixel(at)), QColor(want));
  }

  void imageIsDrawnPixelForPixel_data() {
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QPoint>("origin");
    // Each origin is (view - image) / 2 in integer division.
    QTest::newRow("96 x 96 in 140 x 140") << QSize(140, 140) << QSize(96, 96) << QPoint(22, 22);
    QTest::newRow("96 x 128, not square") << QSize(140, 140) << QSize(96, 128) << QPoint(22, 6);
    // (141 - 96) / 2 = 22 and (143 - 96) / 2 = 23; the spare pixel goes to the right and bottom
    // margins.
    QTest::newRow("odd margins round toward zero") << QSize(141, 143) << QSize(96, 96) << QPoint(22, 23);
    QTest::newRow("larger than the view: clipped") << QSize(140, 140) << QSize(200, 180) << QPoint(-30, -20);
    // (140 - 161) / 2 = -21 / 2 = -10 and (140 - 163) / 2 = -11, because C++ division truncates
    // toward zero rather than flooring.
    QTest::newRow("odd overhang rounds toward zero") << QSize(140, 140) << QSize(161, 163) << QPoint(-10, -11);
    // Only the width overhangs: (182 - 256) / 2 = -37, while the height is centred at (193 - 144)
    // / 2 = 24.
    QTest::newRow("wider only") << QSize(182, 193) << QSize(256, 144) << QPoint(-37, 24);
  }
  void imageIsDrawnPixelForPixel() {
    QFETCH(QSize, view);
    QFETCH(QSize, image);
    QFETCH(QPoint, origin);
    CFrameView frame;
    frame.resize(view);
    const auto pixels = Pattern(image.width(), image.height());
    frame.ShowImage(image.width(), image.height(), pixels.data());
    const QImage shot = ShotOf(frame);
    QCOMPARE(shot.size(), view);
    int checked = 0;
    for (int y = 0; y < view.height(); ++y) {
      for (int x = 0; x < view.width(); ++x) {
        const int col = x - origin.x();
        const int row = y - origin.y();
        // Pixels outside the image, such as the frame, the surround or a clipped part, are skipped
        // here; the frame test covers them.
        if (col < 0 || row < 0 || col >= image.width() || row >= image.height()) continue;
        const QRgb want = Grey(pixels[static_cast<std::size_t>(row) * image.width() + col]);
        // The first mismatch ends the test, and the message reports the view pixel, its colour in
        // hex and the image pixel it should show.
        if (shot.pixel(x, y) != want) {
          QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) shows %3, expected image (%4, %5)")
                               .arg(x)
                               .arg(y)
                               .arg(shot.pixel(x, y), 0, 16)
                               .arg(col)
                               .arg(row)));
        }
        ++checked;
      }
    }
    // Guards against a case whose origin puts no image pixel inside the view, which would
    // otherwise pass without checking anything.
    QVERIFY(checked > 0);
    // Writes the grab as a PNG named after both sizes, for a person to look at; the test does not
    // read it back.
    ui_test::Save(shot, QStringLiteral("frame_%1x%2_in_%3x%4")
                            .arg(image.width())
                            .arg(image.height())
                            .arg(view.width())
                            .arg(view.height()));
  }

  // Empty, the view shows the frame of 160 black inside, as a sized but not
  // yet filled image shows; a clear keeps the frame's size and goes black.
  void emptyViewDrawsABlackFrameOf160() {
    CFrameView view;
    view.resize(200, 200);
    QImage shot = ShotOf(view);
    // 160 x 160 at (20, 20): the frame around it, black inside.
    QCOMPARE(shot.pixel(100, 19), kLight);
    QCOMPARE(shot.pixel(100, 180), kLight);
    QCOMPARE(shot.pixel(19, 100), kDark);
    QCOMPARE(shot.pixel(180, 100), kDark);
    QCOMPARE(ui_test::CountOf(shot, QColor(0, 0, 0), QRect(20, 20, 160, 160)), 160 * 160);

    const auto pixels = Pattern(96, 96);
    view.ShowImage(96, 96, pixels.data());
    // A 96-wide image sits at (200 - 96) / 2 = 52, so view pixel (57, 54) shows image pixel (5,
    // 2).
    QCOMPARE(ShotOf(view).pixel(52 + 5, 52 + 2), Grey(pixels[2 * 96 + 5]));
    view.ClearImage();
    shot = ShotOf(view);
    // After the clear the frame still surrounds 96 x 96, with its left column at 52 - 1, so only
    // the pixels go black.
    QCOMPARE(shot.pixel(51, 100), kDark);
    QCOMPARE(ui_test::CountOf(shot, QColor(0, 0, 0), QRect(52, 52, 96, 96)), 96 * 96);
    int width = 0, height = 0;
    std::vector<unsigned char> copy;
    // CopyImage reports no image after the clear, yet it still fills in the kept width of 96.
    QVERIFY(!view.CopyImage(width, height, copy));
    QCOMPARE(width, 96);
    ui_test::Save(shot, QStringLiteral("frame_empty"));
  }

  void sizedButNotFilledShowsABlackImage() {
    CFrameView view;
    view.resize(140, 140);
    // A size with no pixels yet: RefreshImage must paint the 96 x 96 area at (22, 22) black, and
    // (70, 70) lies inside it.
    view.SetImageSize(96, 96);
    view.RefreshImage();
    QCOMPARE(ShotOf(view).pixel(70, 70), qRgb(0, 0, 0));
  }

  void imagesHandedOverAndCleared() {
    CFrameView view;
    view.resize(140, 140);
    const auto pixels = Pattern(96, 128);
    // Passes an rvalue vector rather than a pointer; the 96 x 128 image is centred at (22, 6).
    view.ShowImage(96, 128, std::vector<unsigned char>(pixels));
    QCOMPARE(ShotOf(view).pixel(22 + 5, 6 + 2), Grey(pixels[2 * 96 + 5]));
    int width = 0, height = 0;
    std::vector<unsigned char> copy;
    QVERIFY(view.CopyImage(width, height, copy));
    QCOMPARE(width, 96);
    QCOMPARE(height, 128);
    // The copy must hold the bytes handed over, unchanged and in the same row order.
    QVERIFY(copy == pixels);

    view.ClearImage();
    // The clear blackens the image area but keeps its size, so the view's centre turns black.
    QCOMPARE(QColor(ShotOf(view).pixel(70, 70)), QColor(0, 0, 0));
  }

  void refreshTakesTheViewsNewSize() {
    CFrameView view;
    view.resize(140, 140);
    const auto pixels = Pattern(96, 96);
    view.ShowImage(96, 96, pixels.data());
    view.resize(180, 160);
    // RefreshImage recomputes the origin from the new size: (180 - 96) / 2 = 42 and (160 - 96) / 2
    // = 32.
    view.RefreshImage();
    const QImage shot = ShotOf(view);
    QCOMPARE(shot.size(), QSize(180, 160));
    QCOMPARE(shot.pixel(42, 32), Grey(pixels[0]));  // (180 - 96) / 2, (160 - 96) / 2
  }

  // What is saved reads back as exactly the image shown, also at a width
  // whose rows need padding; an empty view saves nothing.
  void savesTheShownImage() {
    QTemporaryDir dir;
    CFrameView view;
    const QString path = dir.filePath(QStringLiteral("shown.bmp"));
    // With no image shown, SaveBitmap fails, and the next line checks that it leaves no file
    // behind.
    QVERIFY(!view.SaveBitmap(path));
    QVERIFY(!QFileInfo::exists(path));
    // A width of 97 is not a multiple of four, so each BMP row on disk carries padding bytes,
    // which the reader must drop.
    const auto pixels = Pattern(97, 61);
    view.ShowImage(97, 61, pixels.data());
    QVERIFY(view.SaveBitmap(path));
    std::vector<unsigned char> read(pixels.size());
    // The test expects 0 from ReadBmpPixels and then requires the exact bytes shown.
    QCOMPARE(dactyl::station::ReadBmpPixels(path.toStdString(), read.data(), 97, 61), 0);
    QVERIFY(read == pixels);
  }
};

QTEST_MAIN(StationFrameViewTest)
#include "test_station_frame_view.moc"
