/*
 * Computes where the title card sits from the item area and the screen's rotation angle, and keeps
 * the QML model in step with it. Each area or settings change recomputes the whole geometry and
 * emits geometryChanged, and the QR image is rebuilt when the URL, the settings object or its QR
 * switch changes.
 */
#include "playback/TitleCard.h"

#include "playback/AppDisplaySettings.h"
#include "playback/QRCode.h"
#include "ui/Font.h"

namespace CorePlaylist {

TitleCardGeometry titleCardGeometry(double W, double H, double a)
{
    const bool landscape = W >= H;
    const bool upright = a == 0.0 || a == 180.0;
    // The card runs along the long side when a landscape area is upright (0 or 180) or a portrait
    // area is turned (90 or 270). A square area counts as landscape.
    const bool isLong = landscape == upright;
    const double k = isLong ? 0.15 : 0.1;
    const double p = isLong ? H * 0.05 : H * 0.025;
    const double R = landscape ? 3840.0 : 2160.0;
    const double m = H > W ? 2.0 : 1.0;

    TitleCardGeometry g;
    g.rotation = a;
    g.inset = p;
    // Example: W 3840, H 2160, angle 0 gives k 0.15, inset 108, R 3840 and m 1. So thickness is
    // 324, qrSide is 324 - 108 = 216, logoSide is 37.8, the font sizes are 74 and 64, and the
    // centre is (1920, 1998).
    g.qrSide = H * k - p * m;
    g.logoSide = 0.175 * g.qrSide;
    g.titleFontSize = W / R * 74.0;
    g.creatorFontSize = W / R * 64.0;

    // 0 places the card on the bottom edge, 90 on the left, 180 on the top and 270 on the right.
    // The thickness comes from the dimension across that edge.
    if (a == 0.0) {
        g.length = W;
        g.thickness = H * k;
        g.center = {W / 2.0, H - H * k / 2.0};
    } else if (a == 90.0) {
        g.length = H;
        g.thickness = W * k;
        g.center = {W * k / 2.0, H / 2.0};
    } else if (a == 180.0) {
        g.length = W;
        g.thickness = H * k;
        g.center = {W / 2.0, H * k / 2.0};
    } else if (a == 270.0) {
        g.length = H;
        g.thickness = W * k;
        g.center = {W - W * k / 2.0, H / 2.0};
    } else {
        g.length = W;
        g.thickness = H * k;
        g.center = {W - W * k / 2.0, H / 2.0};
    }
    return g;
}

TitleCard::TitleCard(QObject *parent)
    : QObject(parent)
{
    // Runs here so the getters hold a geometry before any property is set. With a 0 x 0 area every
    // size is 0 and spacing keeps 32.
    updateGeometry();
}

QString TitleCard::fontFamily()
{
    return UI::Font::fontName(UI::Font::Family::grotesk);
}

void TitleCard::setAreaWidth(double width)
{
    if (width == m_width)
        return;
    m_width = width;
    Q_EMIT areaChanged();
    updateGeometry();
}

void TitleCard::setAreaHeight(double height)
{
    if (height == m_height)
        return;
    m_height = height;
    Q_EMIT areaChanged();
    updateGeometry();
}

void TitleCard::setDisplaySettings(AppDisplaySettings *settings)
{
    if (settings == m_settings)
        return;
    // The old connections go first so that a replaced settings object no longer drives this card.
    // m_settings is a QPointer, so a destroyed object reads as null and the angle falls back to 0.
    disconnect(m_angleConnection);
    disconnect(m_qrConnection);
    m_settings = settings;
    if (settings) {
        m_angleConnection = connect(settings, &AppDisplaySettings::titleCardRotationAngleChanged, this, &TitleCard::updateGeometry);
        m_qrConnection = connect(settings, &AppDisplaySettings::isTitleCardExternalUrlEnabledChanged, this, &TitleCard::updateQRCode);
    }
    Q_EMIT displaySettingsChanged();
    updateGeometry();
    updateQRCode();
}

void TitleCard::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT textsChanged();
}

void TitleCard::setCreator(const QString &creator)
{
    if (creator == m_creator)
        return;
    m_creator = creator;
    Q_EMIT textsChanged();
}

void TitleCard::setExternalUrl(const QString &url)
{
    if (url == m_externalUrl)
        return;
    m_externalUrl = url;
    Q_EMIT externalUrlChanged();
    updateQRCode();
}

void TitleCard::updateGeometry()
{
    const double angle = m_settings ? m_settings->titleCardRotationAngle() : 0.0;
    m_geometry = titleCardGeometry(m_width, m_height, angle);
    Q_EMIT geometryChanged();
}

void TitleCard::updateQRCode()
{
    QImage image;
    if (!m_externalUrl.isEmpty() && m_settings && m_settings->isTitleCardExternalUrlEnabled()) {
        if (auto code = QRCode::titleCardCode(m_externalUrl))
            image = *code;
    }
    // The signal is skipped only when no code is shown before or after. A rebuilt code is
    // announced even if it equals the old image.
    if (image.isNull() && m_qrImage.isNull())
        return;
    m_qrImage = image;
    Q_EMIT qrCodeChanged();
}

} // namespace CorePlaylist
