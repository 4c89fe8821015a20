/*
 * Reads the background colours that ExtendedBackgroundImage takes from an image's edge pixels, and
 * decides when that background splits in two. cornerPosition picks the pixel and pixelColor reads
 * it, falling back to white at every failure.
 */
#include "media/views/EdgeColour.h"

namespace CoreAsset {

QPoint cornerPosition(Corner corner, int pixelWidth, int pixelHeight)
{
    switch (corner) {
    case Corner::topCenter:
        return {pixelWidth / 2, 0};
    case Corner::topCorner:
        return {0, 0};
    case Corner::bottomCenter:
        // The last row, not the height itself: in a 100 by 50 image this is (50, 49).
        return {pixelWidth / 2, pixelHeight - 1};
    }
    // Reached only by a value outside the enum.
    return {0, 0};
}

QColor pixelColor(const QImage &image, Corner corner)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return Qt::white;
    const QPoint p = cornerPosition(corner, image.width(), image.height());
    if (p.x() < 0 || p.x() >= image.width() || p.y() < 0 || p.y() >= image.height())
        return Qt::white;
    const QImage rgba = image.format() == QImage::Format_RGBA8888
        ? image
        : image.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull())
        return Qt::white;
    // Rows may be padded, so the row stride is bytesPerLine, not width times 4.
    const qsizetype offset = qsizetype(p.y()) * rgba.bytesPerLine() + qsizetype(p.x()) * 4;
    if (offset < 0 || offset + 4 > rgba.sizeInBytes())
        return Qt::white;
    const uchar *bytes = rgba.constBits() + offset;
    return QColor::fromRgbF(bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, bytes[3] / 255.0f);
}

bool edgeBackgroundIsSplit(double rotationAngle)
{
    // The comparison is exact, so 360 or -180 count as split.
    return !(rotationAngle == 0.0 || rotationAngle == 180.0);
}

} // namespace CoreAsset
