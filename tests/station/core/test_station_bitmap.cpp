/*
 * Checks SaveBitmap's 8-bit greyscale files byte by byte, then reads them back with ReadBmpPixels.
 * SaveBitmap must leave an existing file untouched when writing fails, and must refuse unusable
 * arguments. MakeBmp writes bottom-up or top-down files, padded or not, for ReadBmpPixels to read.
 * The refusal rows change one thing in a good file at a time; ReadBmpPixels must return -1 for
 * each and leave the caller's buffer as it was. U32, U16 and Put32 read and write little-endian
 * fields at fixed offsets.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include "file_write_failure.h"
#include "qt_text.h"
#include "station/core/bitmap_file.h"

using namespace dactyl::station;

namespace {

quint32 U32(const QByteArray& b, int at) {
  return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16 |
         quint32(quint8(b[at + 3])) << 24;
}
// The low byte comes first, then the next byte is shifted up by 8.
quint16 U16(const QByteArray& b, int at) { return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8); }

// Negative values are written as two's complement, so -3 becomes FD FF FF FF, which is how a
// top-down height is stored.
void Put32(QByteArray& b, int at, qint64 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Every grey value appears in any image of 256 pixels or more.
QByteArray Pattern(int width, int height) {
  QByteArray pixels(width * height, '\0');
  for (int i = 0; i < pixels.size(); ++i) pixels[i] = char((i * 7) & 0xFF);
  return pixels;
}

// An 8-bit bitmap written by the test itself (header fields then rows).
struct BmpSpec {
  int width = 5;
  int height = 3;
  int bits = 8;
  int compression = 0;
  bool topDown = false;
};

QByteArray MakeBmp(const BmpSpec& s, const QByteArray& pixels) {
  // Each row is rounded up to a multiple of 4 bytes: width 5 at 8 bits gives 8, and at 24 bits 15
  // rounds to 16.
  const int stride = (s.width * s.bits / 8 + 3) / 4 * 4;
  // 1078 bytes are the 14-byte file header, the 40-byte info header and 256 four-byte palette
  // entries. Here the palette is left all zero.
  QByteArray b(1078, '\0');
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, 1078 + stride * s.height);
  Put32(b, 10, 1078);
  Put32(b, 14, 40);
  Put32(b, 18, s.width);
  // A negative height marks rows stored top first.
  Put32(b, 22, s.topDown ? -s.height : s.height);
  b[26] = 1;
  b[28] = char(s.bits);
  Put32(b, 30, s.compression);
  Put32(b, 34, stride * s.height);
  for (int row = 0; row < s.height; ++row) {
    // Bottom-up files store the image's last row first.
    const int source = s.topDown ? row : s.height - 1 - row;
    QByteArray line = pixels.mid(source * s.width, s.width);
    // Padding is 0xAB, so a reader that copied padding into the pixels would fail the comparison.
    line.resize(stride, char(0xAB));  // padding with a visible value
    b += line;
  }
  return b;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  // Returns an empty array when the file cannot be opened.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const auto* Bytes(const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); }

}  // namespace

class StationBitmapTest : public QObject {
  Q_OBJECT
 private slots:
  // ignoreMessage only matches messages passing through Qt's log, so the core's warnings are
  // routed there first.
  void initTestCase() { RouteCoreWarningsToQt(); }
  // Widths that are not multiples of 4 exercise padding: 17 pads to 20, and 1 pads to 4.
  void saveAndReadBack_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("160 x 160") << 160 << 160;
    QTest::newRow("16 x 16") << 16 << 16;
    QTest::newRow("width 17") << 17 << 16;
    QTest::newRow("width 18, height 15") << 18 << 15;
    QTest::newRow("width 3") << 3 << 90;
    QTest::newRow("width 1") << 1 << 256;
    QTest::newRow("96 x 128") << 96 << 128;
  }
  void saveAndReadBack() {
    QFETCH(int, width);
    QFETCH(int, height);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("20240131235959.bmp"));
    const QByteArray image = Pattern(width, height);
    QVERIFY(SaveBitmap(Bytes(image), width, height, S(path)));

    const QByteArray file = ReadFile(path);
    const int stride = (width + 3) / 4 * 4;
    QCOMPARE(file.size(), 1078 + stride * height);
    QCOMPARE(file.left(2), QByteArray("BM"));
    QCOMPARE(U32(file, 2), quint32(file.size()));
    QCOMPARE(U32(file, 6), 0u);
    QCOMPARE(U32(file, 10), 1078u);
    QCOMPARE(U32(file, 14), 40u);
    QCOMPARE(U32(file, 18), quint32(width));
    QCOMPARE(U32(file, 22), quint32(height));
    QCOMPARE(U16(file, 26), quint16(1));
    QCOMPARE(U16(file, 28), quint16(8));
    QCOMPARE(U32(file, 30), 0u);
    QCOMPARE(U32(file, 34), quint32(stride * height));
    // The file declares 256 colours used and 0 important.
    QCOMPARE(U32(file, 46), 256u);
    QCOMPARE(U32(file, 50), 0u);
    // Each palette entry is grey, with blue, green and red equal to its index, then a zero byte.
    for (int i = 0; i < 256; ++i) {
      const char v = char(i);
      QCOMPARE(file.mid(54 + 4 * i, 4), QByteArray() + v + v + v + '\0');
    }
    // Bottom row first, each grey value as is, padding zero.
    for (int fileRow = 0; fileRow < height; ++fileRow) {
      const QByteArray row = file.mid(1078 + fileRow * stride, stride);
      QCOMPARE(row.left(width), image.mid((height - 1 - fileRow) * width, width));
      QCOMPARE(row.mid(width), QByteArray(stride - width, '\0'));
    }

    // Filled with 0xEE, so any byte the reader leaves unwritten shows up as a difference.
    QByteArray back(width * height, char(0xEE));
    QCOMPARE(ReadBmpPixels(S(path), reinterpret_cast<unsigned char*>(back.data()), width, height), 0);
    QCOMPARE(back, image);
  }

  void saveReplacesAtomically() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.bmp"));
    const QByteArray first = Pattern(16, 16);
    QVERIFY(SaveBitmap(Bytes(first), 16, 16, S(path)));
    const QByteArray before = ReadFile(path);
    {
      // Failure must be reported through a warning beginning "Bitmap not saved".
      QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Bitmap not saved")));
      // While failure is alive, file writes fail, so the second save must return false.
      FileWriteFailure failure;
      QVERIFY(failure.active());
      const QByteArray second(20 * 20, char(0x10));
      QVERIFY(!SaveBitmap(Bytes(second), 20, 20, S(path)));
    }
    QCOMPARE(ReadFile(path), before);
    // Listing hidden files as well shows that no temporary file is left beside the old one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("image.bmp")});
  }

  void saveRefusesUnusableArguments() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.bmp"));
    const QByteArray image = Pattern(4, 4);
    // Null pixels, zero width and negative height are refused before any file is created.
    QVERIFY(!SaveBitmap(nullptr, 4, 4, S(path)));
    QVERIFY(!SaveBitmap(Bytes(image), 0, 4, S(path)));
    QVERIFY(!SaveBitmap(Bytes(image), 4, -1, S(path)));
    QVERIFY(!QFile::exists(path));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Bitmap not saved")));
    // A folder that does not exist makes the save fail with the warning.
    QVERIFY(!SaveBitmap(Bytes(image), 4, 4, S(dir.filePath(QStringLiteral("absent/x.bmp")))));
  }

  void readsWhatTheFileHolds_data() {
    QTest::addColumn<bool>("topDown");
    QTest::addColumn<int>("width");
    QTest::newRow("bottom-up, padded rows") << false << 5;
    QTest::newRow("top-down, padded rows") << true << 5;
    // Width 8 rows are already 4-byte aligned, so they carry no padding.
    QTest::newRow("top-down, unpadded") << true << 8;
  }
  void readsWhatTheFileHolds() {
    QFETCH(bool, topDown);
    QFETCH(int, width);
    BmpSpec layout;
    layout.width = width;
    layout.topDown = topDown;
    const QByteArray image = Pattern(width, layout.height);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("drop.bmp"));
    WriteFile(path, MakeBmp(layout, image));
    QByteArray out(width * layout.height, '\0');
    QCOMPARE(ReadBmpPixels(S(path), reinterpret_cast<unsigned char*>(out.data()), width, layout.height), 0);
    QCOMPARE(out, image);
  }

  void refusals_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    const QByteArray pixels = Pattern(5, 3);
    const QByteArray good = MakeBmp(BmpSpec{}, pixels);
    // Each row breaks one rule. Wrong depth, compression, or dimensions larger than the caller
    // expects are refused. So are too few bytes, a wrong signature, and a pixel offset that points
    // into the headers or leaves too little data.
    QTest::newRow("24-bit") << MakeBmp(BmpSpec{5, 3, 24, 0, false}, Pattern(15, 3)) << 5 << 3;
    QTest::newRow("compressed") << MakeBmp(BmpSpec{5, 3, 8, 1, false}, pixels) << 5 << 3;
    QTest::newRow("wider than expected") << good << 4 << 3;
    QTest::newRow("taller than expected") << good << 5 << 2;
    QTest::newRow("truncated by a byte") << good.chopped(1) << 5 << 3;
    QTest::newRow("headers only") << good.left(1078) << 5 << 3;
    QTest::newRow("shorter than the headers") << good.left(40) << 5 << 3;
    QByteArray notBm = good;
    notBm[0] = 'X';
    QTest::newRow("not BM") << notBm << 5 << 3;
    QByteArray offsetInside = good;
    Put32(offsetInside, 10, 20);
    QTest::newRow("pixel offset inside the headers") << offsetInside << 5 << 3;
    QByteArray offsetBeyond = good;
    Put32(offsetBeyond, 10, 1079);
    QTest::newRow("pixel offset beyond the data") << offsetBeyond << 5 << 3;
    QTest::newRow("empty file") << QByteArray() << 5 << 3;
  }
  void refusals() {
    QFETCH(QByteArray, file);
    QFETCH(int, width);
    QFETCH(int, height);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("drop.bmp"));
    WriteFile(path, file);
    QByteArray out(width * height, char(0xEE));
    // Refusal must return -1 without touching the output, so the buffer still holds only 0xEE.
    QCOMPARE(ReadBmpPixels(S(path), reinterpret_cast<unsigned char*>(out.data()), width, height), -1);
    QCOMPARE(out, QByteArray(width * height, char(0xEE)));
  }

  void missingFileIsRefused() {
    QTemporaryDir dir;
    unsigned char out[4] = {};
    QCOMPARE(ReadBmpPixels(S(dir.filePath(QStringLiteral("none.bmp"))), out, 2, 2), -1);
  }
};

QTEST_GUILESS_MAIN(StationBitmapTest)
#include "test_station_bitmap.moc"
