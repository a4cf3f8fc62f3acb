// icon_sizes: scales the station's icon to the sizes a desktop menu uses, as
// a hicolor icon theme folder: OUT/<N>x<N>/apps/dactylstation.png.
//   icon_sizes ICON.png OUT
#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: icon_sizes ICON.png OUTPUT-FOLDER\n");
    return 2;
  }
  const QImage icon(QString::fromLocal8Bit(argv[1]));
  if (icon.isNull()) {
    std::fprintf(stderr, "icon_sizes: cannot read %s\n", argv[1]);
    return 1;
  }
  const QDir out(QString::fromLocal8Bit(argv[2]));
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const QString folder = out.filePath(QStringLiteral("%1x%1/apps").arg(size));
    const QString file = QDir(folder).filePath(QStringLiteral("dactylstation.png"));
    const QImage scaled = icon.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!QDir().mkpath(folder) || !scaled.convertToFormat(QImage::Format_ARGB32).save(file, "PNG")) {
      std::fprintf(stderr, "icon_sizes: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
