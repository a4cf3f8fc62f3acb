// make_skin: draws the station's bitmaps (130-140) and its icon (128) and
// writes them as PNG files into the folder given as the only argument. The
// build runs it and compiles the pictures into the program.
//
// Look: brushed steel. Light aluminium for the window and the buttons, dark
// blue-grey steel for the title and bottom strips, a blue accent for progress
// and frames. Every picture that is drawn transparently keeps white
// (255, 255, 255) as its transparent colour and never uses pure white
// anywhere else.
#include <QColor>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr QRgb kTransparentKey = 0xFFFFFFFF;

// A small deterministic generator, so every build draws the same pictures.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  double Next() {  // in [-1, 1)
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<double>(state_ >> 8) / static_cast<double>(1u << 23) - 1.0;
  }

 private:
  std::uint32_t state_;
};

int Clamp(double v, int lo = 0, int hi = 250) { return std::clamp(static_cast<int>(std::lround(v)), lo, hi); }

// Brushed metal: horizontal streaks over a vertical gradient from `top` to
// `bottom` (grey levels), slightly tinted towards blue by `tint`.
void BrushedMetal(QImage& img, QRect area, double top, double bottom, double grain, int tint, std::uint32_t seed) {
  Noise noise(seed);
  const int w = area.width();
  std::vector<double> streak(static_cast<std::size_t>(w));
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const double t = area.height() > 1 ? double(y - area.top()) / (area.height() - 1) : 0.0;
    const double base = top + (bottom - top) * t;
    // A streak wanders slowly along the row: smoothed noise.
    double s = noise.Next() * grain;
    const double row = noise.Next() * grain * 0.6;
    for (int x = 0; x < w; ++x) {
      s = s * 0.92 + noise.Next() * grain * 0.35;
      streak[static_cast<std::size_t>(x)] = s;
    }
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const double v = base + row + streak[static_cast<std::size_t>(x)];
      line[area.left() + x] = qRgb(Clamp(v - tint * 0.5), Clamp(v), Clamp(v + tint));
    }
  }
}

QImage NewImage(int w, int h, QRgb fill) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(fill);
  return img;
}

// Puts an anti-aliased, transparent layer on a keyed picture: fully clear
// pixels become the transparent white, partly covered edge pixels are mixed
// with `edge` (the colour of the steel the control will sit on), so no white
// halo shows around the shape.
void ComposeKeyed(QImage& out, const QImage& layer, QPoint at, QColor edge) {
  for (int y = 0; y < layer.height(); ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(at.y() + y));
    for (int x = 0; x < layer.width(); ++x) {
      const QRgb p = src[x];
      const int a = qAlpha(p);
      QRgb result = kTransparentKey;
      if (a > 24) {
        // The layer is premultiplied: lay it over the edge colour.
        const double fa = a / 255.0;
        auto mix = [&](int c, int e) { return Clamp(c + e * (1.0 - fa), 0, 250); };
        result = qRgb(mix(qRed(p), edge.red()), mix(qGreen(p), edge.green()), mix(qBlue(p), edge.blue()));
      }
      dst[at.x() + x] = result;
    }
  }
}

QImage Layer(int w, int h) {
  QImage layer(w, h, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  return layer;
}

// A texture of brushed metal as a brush.
QImage MetalTexture(int w, int h, double top, double bottom, double grain, int tint, std::uint32_t seed) {
  QImage img = NewImage(w, h, 0);
  BrushedMetal(img, img.rect(), top, bottom, grain, tint, seed);
  return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

const QColor kEdge(196, 200, 206);   // the aluminium the controls sit on
const QColor kDarkEdge(52, 60, 72);  // the steel of the strips
const QColor kAccent(18, 128, 196);  // progress and highlights
const QColor kAccentLight(92, 188, 240);

// 135, 136: the push button, 270 x 125, stretched to every button.
QImage FlatSilverButton(bool pressed) {
  QImage out = NewImage(270, 125, kTransparentKey);
  QImage layer = Layer(270, 125);
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF outer(2, 2, 266, 121);
  QPainterPath body;
  body.addRoundedRect(outer, 34, 34);
  // Outer rim: dark steel.
  p.fillPath(body, QColor(96, 104, 116));
  // Face: brushed aluminium, lighter at the top; pressed is darker and lit from below.
  QPainterPath face;
  face.addRoundedRect(outer.adjusted(6, 6, -6, -6), 28, 28);
  const QImage metal =
      pressed ? MetalTexture(270, 125, 172, 204, 5.0, 3, 135) : MetalTexture(270, 125, 244, 196, 5.0, 3, 136);
  p.fillPath(face, QBrush(metal));
  // Bevel: a soft highlight along the upper half (or lower when pressed).
  QLinearGradient shine(0, outer.top(), 0, outer.bottom());
  if (pressed) {
    shine.setColorAt(0.0, QColor(0, 0, 0, 60));
    shine.setColorAt(0.25, QColor(0, 0, 0, 0));
    shine.setColorAt(1.0, QColor(255, 255, 255, 40));
  } else {
    shine.setColorAt(0.0, QColor(255, 255, 255, 110));
    shine.setColorAt(0.45, QColor(255, 255, 255, 0));
    shine.setColorAt(1.0, QColor(0, 0, 0, 40));
  }
  p.fillPath(face, shine);
  p.setPen(QPen(pressed ? QColor(70, 78, 90) : QColor(150, 156, 166), 2.5));
  p.drawPath(face);
  p.end();
  ComposeKeyed(out, layer, {0, 0}, kEdge);
  return out;
}

// 133/134 (close) and 137/138 (minimise): round steel knobs, 256 x 256.
QImage WindowButton(bool pressed, bool close) {
  QImage out = NewImage(256, 256, kTransparentKey);
  QImage layer = Layer(256, 256);
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(128, 128);
  // Rim.
  QLinearGradient rim(0, 8, 0, 248);
  rim.setColorAt(0, QColor(210, 216, 224));
  rim.setColorAt(1, QColor(70, 78, 92));
  p.setPen(Qt::NoPen);
  p.setBrush(rim);
  p.drawEllipse(c, 120, 120);
  // Face: brushed, lit from the top; pressed sinks and darkens.
  QPainterPath face;
  face.addEllipse(c, 100, 100);
  p.fillPath(face, QBrush(pressed ? MetalTexture(256, 256, 150, 190, 6.0, 4, 137)
                                  : MetalTexture(256, 256, 236, 178, 6.0, 4, 138)));
  QRadialGradient glow(QPointF(128, pressed ? 180 : 80), 150);
  glow.setColorAt(0, QColor(255, 255, 255, pressed ? 20 : 90));
  glow.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillPath(face, glow);
  // Symbol.
  const QColor ink = close ? QColor(178, 28, 28) : QColor(30, 44, 64);
  QPen pen(pressed ? ink.darker(130) : ink, 30, Qt::SolidLine, Qt::RoundCap);
  p.setPen(pen);
  const double s = pressed ? 3 : 0;
  if (close) {
    p.drawLine(QPointF(88 + s, 88 + s), QPointF(168 + s, 168 + s));
    p.drawLine(QPointF(168 + s, 88 + s), QPointF(88 + s, 168 + s));
  } else {
    p.drawLine(QPointF(84 + s, 150 + s), QPointF(172 + s, 150 + s));
  }
  p.end();
  ComposeKeyed(out, layer, {0, 0}, kDarkEdge);
  return out;
}

// 131 (appearance 1, the bottom strip) and 132 (appearance 0, the title
// strip): 444 x 108 dark steel, drawn without transparency.
QImage Strip(bool bottom) {
  QImage out = NewImage(444, 108, 0);
  BrushedMetal(out, out.rect(), bottom ? 58 : 92, bottom ? 86 : 46, 4.0, 10, bottom ? 131 : 132);
  QPainter p(&out);
  // A bright bevel on the edge that meets the window, a dark one on the other.
  const int lit = bottom ? 0 : 103;
  p.fillRect(QRect(0, lit, 444, 5), QColor(150, 160, 176));
  p.fillRect(QRect(0, bottom ? 5 : 98, 444, 5), QColor(30, 36, 46));
  // A thin blue accent line just inside the bevel.
  p.fillRect(QRect(0, bottom ? 10 : 94, 444, 4), kAccent);
  p.end();
  return out;
}

// 130: the status icon, 6 cells of 52 x 34 in 2 rows; the second row is used.
// Cells 0-3: a red alarm lamp with a beam that turns a quarter each step;
// cell 4: an amber lamp; cell 5: the calm lamp (steel with a green light).
void Lamp(QPainter& p, QPointF c, QColor light, int beam, bool lit) {
  p.setPen(Qt::NoPen);
  QLinearGradient bezel(c.x(), c.y() - 15, c.x(), c.y() + 15);
  bezel.setColorAt(0, QColor(224, 228, 234));
  bezel.setColorAt(1, QColor(80, 88, 100));
  p.setBrush(bezel);
  p.drawEllipse(c, 15, 15);
  QRadialGradient dome(c + QPointF(-3, -4), 14);
  dome.setColorAt(0, lit ? light.lighter(170) : light.lighter(120));
  dome.setColorAt(0.6, light);
  dome.setColorAt(1, light.darker(200));
  p.setBrush(dome);
  p.drawEllipse(c, 12, 12);
  if (beam >= 0) {
    // A bright wedge: the turning beam of the alarm lamp.
    QPainterPath wedge;
    wedge.moveTo(c);
    wedge.arcTo(QRectF(c.x() - 12, c.y() - 12, 24, 24), 45 - beam * 90, 90);
    wedge.closeSubpath();
    p.fillPath(wedge, QColor(255, 236, 160, 200));
  }
  p.setBrush(QColor(255, 255, 255, 150));
  p.drawEllipse(c + QPointF(-4, -5), 3.5, 2.5);
}

QImage StatusIcons() {
  QImage out = NewImage(312, 68, kTransparentKey);
  for (int row = 0; row < 2; ++row) {
    for (int cell = 0; cell < 6; ++cell) {
      QImage layer = Layer(52, 34);
      QPainter p(&layer);
      p.setRenderHint(QPainter::Antialiasing);
      const QPointF c(26, 17);
      if (cell < 4) {
        Lamp(p, c, row == 1 ? QColor(220, 30, 30) : QColor(160, 40, 40), cell, row == 1);
      } else if (cell == 4) {
        Lamp(p, c, QColor(236, 160, 20), -1, true);
      } else {
        Lamp(p, c, QColor(30, 170, 80), -1, false);
      }
      p.end();
      ComposeKeyed(out, layer, {cell * 52, row * 34}, kEdge);
    }
  }
  return out;
}

// 139: the progress bar, 133 x 168, four bands of 42 rows: the empty track,
// the filled left end, the arrow head and the filled middle. The middle
// columns are stretched, so they stay uniform from left to right.
constexpr double kGrooveTop = 5, kGrooveBottom = 32;  // inside a 37-pixel control
constexpr double kFillTop = 9, kFillBottom = 28;

QLinearGradient FillGradient() {
  QLinearGradient g(0, kFillTop, 0, kFillBottom);
  g.setColorAt(0, kAccentLight);
  g.setColorAt(0.45, kAccent);
  g.setColorAt(1, QColor(10, 84, 140));
  return g;
}

QImage ProgressBands() {
  QImage out = NewImage(133, 168, kTransparentKey);
  {  // Empty track: a recessed groove on a steel plate that covers the whole
     // band (the bar's own background is white; the plate hides it).
    QImage layer = Layer(133, 42);
    QPainter p(&layer);
    QLinearGradient plate(0, 0, 0, 41);
    plate.setColorAt(0, QColor(214, 218, 224));
    plate.setColorAt(1, QColor(196, 201, 208));
    p.fillRect(QRect(0, 0, 133, 42), plate);
    p.fillRect(QRect(0, 0, 133, 1), QColor(168, 174, 184));   // a shadow along the top
    p.fillRect(QRect(0, 36, 133, 6), QColor(226, 229, 234));  // a lit lower lip
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath groove;
    groove.addRoundedRect(QRectF(1.5, kGrooveTop, 130, kGrooveBottom - kGrooveTop), 4, 4);
    QLinearGradient g(0, kGrooveTop, 0, kGrooveBottom);
    g.setColorAt(0, QColor(150, 156, 166));
    g.setColorAt(0.25, QColor(214, 218, 224));
    g.setColorAt(1, QColor(238, 240, 243));
    p.fillPath(groove, g);
    p.setPen(QPen(QColor(112, 120, 132), 1.5));
    p.drawPath(groove);
    p.end();
    ComposeKeyed(out, layer, {0, 0}, kEdge);
  }
  {  // Filled left end: the fill's rounded start, 14 columns.
    QImage layer = Layer(14, 42);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath cap;
    cap.addRoundedRect(QRectF(4, kFillTop, 30, kFillBottom - kFillTop), 3, 3);
    p.fillPath(cap, FillGradient());
    p.end();
    ComposeKeyed(out, layer, {0, 42}, QColor(214, 218, 224));
  }
  {  // Arrow head, 17 columns: the fill ends in a point that stands out of the groove.
    QImage layer = Layer(17, 42);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(0, kFillTop);
    arrow.lineTo(4, kFillTop);
    arrow.lineTo(4, 3);
    arrow.lineTo(16, 18.5);
    arrow.lineTo(4, 34);
    arrow.lineTo(4, kFillBottom);
    arrow.lineTo(0, kFillBottom);
    arrow.closeSubpath();
    QLinearGradient g(0, 3, 0, 34);
    g.setColorAt(0, kAccentLight);
    g.setColorAt(0.5, kAccent);
    g.setColorAt(1, QColor(10, 84, 140));
    p.fillPath(arrow, g);
    p.setPen(QPen(QColor(8, 60, 104), 1.2));
    p.drawLine(QPointF(4, 3), QPointF(16, 18.5));
    p.drawLine(QPointF(16, 18.5), QPointF(4, 34));
    p.end();
    ComposeKeyed(out, layer, {0, 84}, QColor(214, 218, 224));
  }
  {  // Filled middle: 5 uniform columns, then nothing.
    QImage layer = Layer(5, 42);
    QPainter p(&layer);
    p.fillRect(QRectF(0, kFillTop, 5, kFillBottom - kFillTop), FillGradient());
    p.end();
    ComposeKeyed(out, layer, {0, 126}, QColor(214, 218, 224));
  }
  return out;
}

// 140: the window, 800 x 600 brushed aluminium, stretched over the dialog.
QImage WindowBackground() {
  QImage out = NewImage(800, 600, 0);
  BrushedMetal(out, out.rect(), 232, 204, 3.5, 4, 140);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient light(QPointF(400, 120), 700);
  light.setColorAt(0, QColor(255, 255, 255, 40));
  light.setColorAt(1, QColor(0, 0, 0, 30));
  p.fillRect(out.rect(), light);
  p.end();
  return out;
}

// 128: the icon, 256 x 256: a fingerprint in blue light on a steel tile.
QImage Icon() {
  QImage img(256, 256, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath tile;
  tile.addRoundedRect(QRectF(8, 8, 240, 240), 44, 44);
  QLinearGradient rim(0, 8, 0, 248);
  rim.setColorAt(0, QColor(200, 208, 220));
  rim.setColorAt(1, QColor(48, 56, 70));
  p.fillPath(tile, rim);
  QPainterPath face;
  face.addRoundedRect(QRectF(18, 18, 220, 220), 36, 36);
  p.fillPath(face, QBrush(MetalTexture(256, 256, 96, 40, 5.0, 12, 128)));
  p.setClipPath(face);
  // Ridges: nested ovals around a loop-shaped core, open at the bottom where
  // the finger's crease runs; a few ridges break, as real ones do.
  const QPointF core(128, 142);
  for (int i = 0; i < 9; ++i) {
    const double rx = 9 + i * 11.5;
    const double ry = 14 + i * 13.0;
    const QRectF oval(core.x() - rx, core.y() - ry, 2 * rx, 2 * ry);
    QColor ridge = kAccentLight;
    ridge.setAlpha(255 - i * 12);
    p.setPen(QPen(ridge, 6.0, Qt::SolidLine, Qt::RoundCap));
    // Qt angles: degrees counter-clockwise from three o'clock, in 1/16.
    const double from = -58 + (i % 3) * 7 - i * 1.5;  // lower right
    const double to = 238 - (i % 2) * 9 + i * 1.5;    // lower left
    if (i == 0) {
      // The core: an arch whose legs run down.
      p.drawArc(oval, 0, 180 * 16);
      p.drawLine(QPointF(core.x() - rx, core.y()), QPointF(core.x() - rx, core.y() + 16));
      p.drawLine(QPointF(core.x() + rx, core.y()), QPointF(core.x() + rx, core.y() + 16));
      continue;
    }
    const double gap_at = (i % 3 == 1) ? 60 + i * 9 : (i % 3 == 2) ? 150 - i * 5 : -1;
    if (gap_at < 0) {
      p.drawArc(oval, int(from * 16), int((to - from) * 16));
    } else {
      p.drawArc(oval, int(from * 16), int((gap_at - 7 - from) * 16));
      p.drawArc(oval, int((gap_at + 7) * 16), int((to - gap_at - 7) * 16));
    }
  }
  // A lit scan line across the print.
  QLinearGradient scan(0, 168, 0, 188);
  scan.setColorAt(0, QColor(120, 220, 255, 0));
  scan.setColorAt(0.5, QColor(160, 236, 255, 150));
  scan.setColorAt(1, QColor(120, 220, 255, 0));
  p.fillRect(QRectF(18, 168, 220, 20), scan);
  p.end();
  return img;
}

// With --windows, each picture is also written as a 24-bit BMP (over white,
// the colour the skinned controls key out) for the Windows resource script,
// and the icon as an ICO file holding the PNG.
bool g_windows = false;

bool WriteWindowsCopies(const QImage& img, const QString& folder, const QString& name, const QString& png) {
  const QString base = QDir(folder).filePath(QFileInfo(name).completeBaseName());
  if (name.startsWith(QStringLiteral("icon_"))) {
    QFile source(png);
    if (!source.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = source.readAll();
    QByteArray ico;
    QDataStream out(&ico, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // ICONDIR, one ICONDIRENTRY (0 means 256 pixels), then the PNG itself.
    out << quint16(0) << quint16(1) << quint16(1);
    out << quint8(img.width() >= 256 ? 0 : img.width()) << quint8(img.height() >= 256 ? 0 : img.height()) << quint8(0)
        << quint8(0) << quint16(1) << quint16(32) << quint32(data.size()) << quint32(6 + 16);
    ico.append(data);
    QFile target(base + QStringLiteral(".ico"));
    return target.open(QIODevice::WriteOnly) && target.write(ico) == ico.size();
  }
  QImage flat(img.size(), QImage::Format_RGB888);
  flat.fill(Qt::white);
  QPainter painter(&flat);
  painter.drawImage(0, 0, img);
  painter.end();
  return flat.save(base + QStringLiteral(".bmp"), "BMP");
}

bool Write(const QImage& img, const QString& folder, const QString& name) {
  const QString path = QDir(folder).filePath(name);
  const QImage::Format format = img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB888;
  if (!img.convertToFormat(format).save(path, "PNG") || (g_windows && !WriteWindowsCopies(img, folder, name, path))) {
    std::fprintf(stderr, "make_skin: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  g_windows = argc == 3 && std::strcmp(argv[2], "--windows") == 0;
  if (argc != 2 && !g_windows) {
    std::fprintf(stderr, "usage: make_skin <output folder> [--windows]\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  bool ok = true;
  ok &= Write(StatusIcons(), folder, QStringLiteral("bitmap_130.png"));
  ok &= Write(Strip(true), folder, QStringLiteral("bitmap_131.png"));
  ok &= Write(Strip(false), folder, QStringLiteral("bitmap_132.png"));
  ok &= Write(WindowButton(true, true), folder, QStringLiteral("bitmap_133.png"));
  ok &= Write(WindowButton(false, true), folder, QStringLiteral("bitmap_134.png"));
  ok &= Write(FlatSilverButton(true), folder, QStringLiteral("bitmap_135.png"));
  ok &= Write(FlatSilverButton(false), folder, QStringLiteral("bitmap_136.png"));
  ok &= Write(WindowButton(true, false), folder, QStringLiteral("bitmap_137.png"));
  ok &= Write(WindowButton(false, false), folder, QStringLiteral("bitmap_138.png"));
  ok &= Write(ProgressBands(), folder, QStringLiteral("bitmap_139.png"));
  ok &= Write(WindowBackground(), folder, QStringLiteral("bitmap_140.png"));
  ok &= Write(Icon(), folder, QStringLiteral("icon_128.png"));
  return ok ? 0 : 1;
}
