/*
 * Builds the QR images shown on title cards and paints them in QML. generateQRCode encodes ASCII
 * text at libqrencode's highest error-correction level into black modules on white, with a
 * one-module margin. addingCenterSquare blanks a centred square. transparentQRCode turns dark
 * pixels into opaque white and light pixels into transparency. titleCardCode chains these three
 * steps, giving none if any step does, and QRCodeView draws the result scaled to fit.
 */
#include "playback/QRCode.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace CorePlaylist {
namespace QRCode {

std::optional<QImage> generateQRCode(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        // Any non-ASCII character, including each half of a surrogate pair, rejects the whole text
        // rather than being encoded.
        if (c.unicode() > 0x7F)
            return std::nullopt;
        bytes.append(char(c.unicode()));
    }

    // Version 0 lets the library choose the smallest version that fits. Level H tolerates the most
    // damaged modules, which leaves room for the blank centre square. QRcode_free releases the
    // code on every return.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0, QR_ECLEVEL_H),
        &QRcode_free);
    if (!code || code->width <= 0)
        return std::nullopt;

    const int margin = 1;
    // Example: a width of 21 modules plus one margin module on each side gives 23 modules per
    // edge, each pixelsPerModule pixels wide.
    const int modules = code->width + 2 * margin;
    QImage image(modules * pixelsPerModule, modules * pixelsPerModule, QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Bit 0 of each module byte marks a dark module.
            if (code->data[y * code->width + x] & 0x01) {
                painter.fillRect((x + margin) * pixelsPerModule, (y + margin) * pixelsPerModule,
                                 pixelsPerModule, pixelsPerModule, Qt::black);
            }
        }
    }
    return image;
}

std::optional<QImage> addingCenterSquare(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    const double w = image.width();
    const double h = image.height();
    // The square's side is centerSquareRatio times the shorter edge, centred on both axes.
    const double s = centerSquareRatio * std::min(w, h);
    // Converted to a copy so the painter can draw; the input image is left unchanged.
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&result);
    painter.fillRect(QRectF((w - s) / 2.0, (h - s) / 2.0, s, s), Qt::white);
    return result;
}

std::optional<QImage> transparentQRCode(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return std::nullopt;
    for (int y = 0; y < source.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        auto *out = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            // Invert, then the brightness of the inverted colour becomes the alpha of white.
            const int inverted = 255 - qGray(in[x]);
            out[x] = qRgba(inverted, inverted, inverted, inverted);
        }
    }
    return result;
}

std::optional<QImage> titleCardCode(const QString &text)
{
    const auto code = generateQRCode(text);
    if (!code)
        return std::nullopt;
    const auto squared = addingCenterSquare(*code);
    if (!squared)
        return std::nullopt;
    return transparentQRCode(*squared);
}

} // namespace QRCode

QRCodeView::QRCodeView(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void QRCodeView::setImage(const QImage &image)
{
    // An equal image causes no repaint and no signal.
    if (image == m_image)
        return;
    m_image = image;
    update();
    Q_EMIT imageChanged();
}

void QRCodeView::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    QSizeF size = m_image.size();
    // The image is scaled to fit inside the item at its own aspect ratio, then centred in the
    // leftover space.
    size.scale(width(), height(), Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2.0, (height() - size.height()) / 2.0, size.width(), size.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(target, m_image);
}

} // namespace CorePlaylist
