#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>

namespace CoreAsset {

// Which pixel of an image gives a background colour of ExtendedBackgroundImage.
enum class Corner { topCenter, topCorner, bottomCenter };

// The pixel position of a corner in an image of the given pixel size (x to the
// right, y down): topCenter (w / 2, 0), topCorner (0, 0), bottomCenter (w / 2, h - 1).
QPoint cornerPosition(Corner corner, int pixelWidth, int pixelHeight);

// The colour of the image's pixel at the corner, read after converting the image to
// plain RGBA whatever its storage layout (so the four channels are red, green, blue and
// alpha, not premultiplied). White for a null image or a position outside the bitmap.
QColor pixelColor(const QImage &image, Corner corner);

// Whether ExtendedBackgroundImage's background is split in two halves (top pixel's
// colour above, bottom pixel's below) at a rotation angle: for every angle other than
// exactly 0 and 180 degrees; at those it is one colour, the top pixel's.
bool edgeBackgroundIsSplit(double rotationAngle);

} // namespace CoreAsset
