#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <optional>

namespace CorePlaylist {

// The three image steps of the title card's QR code.
namespace QRCode {

// Pixels per module of a generated code.
inline constexpr int pixelsPerModule = 10;
// Side of the centre square relative to the code's shorter side.
inline constexpr double centerSquareRatio = 0.35;

// The QR code (error correction level H) of an ASCII text: black modules on white
// with a quiet zone of one module, ten pixels per module. None for a text that is
// empty, not pure ASCII, or too long for a code.
std::optional<QImage> generateQRCode(const QString &text);

// The image with an opaque white square of 0.35 times its shorter side over its centre.
std::optional<QImage> addingCenterSquare(const QImage &image);

// Inverts the image and turns its brightness into alpha: opaque white where the image
// is dark, transparent where it is light (so the white centre square becomes a hole).
std::optional<QImage> transparentQRCode(const QImage &image);

// The three steps in order: the title card's code of a text, or none.
std::optional<QImage> titleCardCode(const QString &text);

} // namespace QRCode

// Shows an image scaled to fit its bounds, keeping its proportions, centred.
// Exposed to QML as QRCodeView.
class QRCodeView : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
public:
    explicit QRCodeView(QQuickItem *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void imageChanged();

private:
    QImage m_image;
};

} // namespace CorePlaylist
