// What the skinned controls share: their bitmaps, their fonts and the text
// format flags their owners hand them. Like every control they are touched on
// the UI thread only (the controller hops there through StationView::Post).
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <utility>

namespace dactyl::station {

// Resource numbers of the pictures.
enum SkinResource : int {
  kBitmapStatusIcons = 130,
  kBitmapStripAlternate = 131,
  kBitmapStrip = 132,
  kBitmapClosePressed = 133,
  kBitmapClose = 134,
  kBitmapButtonPressed = 135,
  kBitmapButton = 136,
  kBitmapMinimizePressed = 137,
  kBitmapMinimize = 138,
  kBitmapProgress = 139,
  kBitmapWindow = 140,
  kIconStation = 128,
};

// The bitmap as drawn, opaque (null when the resource is missing).
QPixmap SkinBitmap(int id);
// The bitmap with its white (255, 255, 255) pixels made transparent.
QPixmap SkinBitmapKeyed(int id);
// The window's icon (resource 128).
QPixmap SkinIcon();

// Text format flags as the owners give them: 1 centre horizontally, 2 right,
// 4 centre vertically and 8 bottom (both only with 0x20, one line), 0x10
// break words. Without 0x20 the text runs from the rectangle's top.
int TextFlagsToAlignment(unsigned flags);

// A font asked for by face name and character height in pixels: when the face
// is not installed, a bold sans-serif face of the machine stands in.
QFont SkinFont(const QString& face, int pixel_height, int weight);

}  // namespace dactyl::station
