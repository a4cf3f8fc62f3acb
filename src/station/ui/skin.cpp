/*
 * Loads the skin's pictures from the Qt resources and caches each one in QPixmapCache, with a
 * separate key prefix for the white-keyed form so that the two forms of one id get different
 * entries. It also maps the owners' text flags to Qt alignment, and builds fonts that fall back to
 * a list of sans-serif families.
 */
#include "station/ui/skin.h"

#include <QBitmap>
#include <QFontDatabase>
#include <QImage>
#include <QPixmapCache>

namespace dactyl::station {

namespace {

QString ResourcePath(int id) {
  // The icon has its own file name. Every other id maps to bitmap_<id>.png, so 140 becomes
  // ":/station/bitmap_140.png".
  return id == kIconStation ? QStringLiteral(":/station/icon_128.png")
                            : QStringLiteral(":/station/bitmap_%1.png").arg(id);
}

}  // namespace

QPixmap SkinBitmap(int id) {
  const QString key = QStringLiteral("station-skin-%1").arg(id);
  QPixmap pixmap;
  if (!QPixmapCache::find(key, &pixmap)) {
    pixmap.load(ResourcePath(id));
    QPixmapCache::insert(key, pixmap);
  }
  return pixmap;
}

QPixmap SkinBitmapKeyed(int id) {
  const QString key = QStringLiteral("station-skin-keyed-%1").arg(id);
  QPixmap pixmap;
  if (!QPixmapCache::find(key, &pixmap)) {
    QImage image = QImage(ResourcePath(id)).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        // The alpha byte is masked off, so any pixel whose RGB is 255, 255, 255 becomes fully
        // transparent, whatever its alpha was: 0xFFFFFFFF becomes 0, while 0xFFFEFFFF stays.
        if ((line[x] & 0x00FFFFFFu) == 0x00FFFFFFu) line[x] = 0;
      }
    }
    pixmap = QPixmap::fromImage(image);
    QPixmapCache::insert(key, pixmap);
  }
  return pixmap;
}

QPixmap SkinIcon() { return SkinBitmap(kIconStation); }

int TextFlagsToAlignment(unsigned flags) {
  // Flag 1 wins over 2. For example, 0x21 gives HCenter|Top, 0x25 gives HCenter|VCenter, and 0x11
  // (no 0x20) gives HCenter|Top|TextWordWrap.
  int alignment = (flags & 1u) ? Qt::AlignHCenter : (flags & 2u) ? Qt::AlignRight : Qt::AlignLeft;
  if (flags & 0x20u) {
    alignment |= (flags & 4u) ? Qt::AlignVCenter : (flags & 8u) ? Qt::AlignBottom : Qt::AlignTop;
  } else {
    alignment |= Qt::AlignTop;
    if (flags & 0x10u) alignment |= Qt::TextWordWrap;
  }
  return alignment;
}

QFont SkinFont(const QString& face, int pixel_height, int weight) {
  QFont font;
  const bool installed = QFontDatabase::families().contains(face, Qt::CaseInsensitive);
  if (installed) {
    font.setFamilies({face});
  } else {
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans"),
                      QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
  }
  // A zero or negative height becomes 1 pixel, because setPixelSize needs a positive size.
  font.setPixelSize(pixel_height > 0 ? pixel_height : 1);
  // A weight of 700 or more becomes Bold, and 0 or less becomes 400 (normal). A weight in between
  // is passed on as a Qt weight.
  font.setWeight(weight >= 700 ? QFont::Bold : QFont::Weight(weight > 0 ? weight : 400));
  return font;
}

}  // namespace dactyl::station
