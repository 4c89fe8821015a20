#pragma once

#include "playback/AppDisplaySettings.h"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

namespace CorePlaylist {

// Where and how large the title card is drawn in an item area of W x H points for a
// title-card rotation angle (degrees, clockwise). Before rotation the card is a box of
// `length` along its text and `thickness` across; it is turned by `rotation` about its
// centre, which lies at `center` (origin at the area's top-left corner, y down).
struct TitleCardGeometry
{
    double length = 0;
    double thickness = 0;
    QPointF center;
    double rotation = 0;
    double inset = 0;          // space at the two ends of the card's row
    double spacing = 32;       // space between neighbouring items of the row
    double qrSide = 0;         // side of the square QR block
    double logoSide = 0;       // side of the logo box over the QR block's middle
    double titleFontSize = 0;
    double creatorFontSize = 0;
};

TitleCardGeometry titleCardGeometry(double width, double height, double rotationAngle);

// The title card of one item as QML sees it (QML type TitleCardModel): the geometry for
// the area and the screen's settings, the two texts, and the QR image of the external
// URL while the screen shows title-card QR codes.
class TitleCard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double areaWidth READ areaWidth WRITE setAreaWidth NOTIFY areaChanged)
    Q_PROPERTY(double areaHeight READ areaHeight WRITE setAreaHeight NOTIFY areaChanged)
    Q_PROPERTY(CorePlaylist::AppDisplaySettings *displaySettings READ displaySettings WRITE setDisplaySettings NOTIFY displaySettingsChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY textsChanged)
    Q_PROPERTY(QString creator READ creator WRITE setCreator NOTIFY textsChanged)
    Q_PROPERTY(QString externalUrl READ externalUrl WRITE setExternalUrl NOTIFY externalUrlChanged)

    Q_PROPERTY(double cardLength READ cardLength NOTIFY geometryChanged)
    Q_PROPERTY(double cardThickness READ cardThickness NOTIFY geometryChanged)
    Q_PROPERTY(double centerX READ centerX NOTIFY geometryChanged)
    Q_PROPERTY(double centerY READ centerY NOTIFY geometryChanged)
    Q_PROPERTY(double cardRotation READ cardRotation NOTIFY geometryChanged)
    Q_PROPERTY(double inset READ inset NOTIFY geometryChanged)
    Q_PROPERTY(double spacing READ spacing NOTIFY geometryChanged)
    Q_PROPERTY(double qrSide READ qrSide NOTIFY geometryChanged)
    Q_PROPERTY(double logoSide READ logoSide NOTIFY geometryChanged)
    Q_PROPERTY(double titleFontSize READ titleFontSize NOTIFY geometryChanged)
    Q_PROPERTY(double creatorFontSize READ creatorFontSize NOTIFY geometryChanged)

    // The design kit's grotesk family (Inter), in which the card's texts are set.
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(bool showsQRCode READ showsQRCode NOTIFY qrCodeChanged)
    Q_PROPERTY(QImage qrImage READ qrImage NOTIFY qrCodeChanged)
public:
    explicit TitleCard(QObject *parent = nullptr);

    double areaWidth() const { return m_width; }
    double areaHeight() const { return m_height; }
    void setAreaWidth(double width);
    void setAreaHeight(double height);
    AppDisplaySettings *displaySettings() const { return m_settings; }
    void setDisplaySettings(AppDisplaySettings *settings);
    QString title() const { return m_title; }
    QString creator() const { return m_creator; }
    QString externalUrl() const { return m_externalUrl; }
    void setTitle(const QString &title);
    void setCreator(const QString &creator);
    void setExternalUrl(const QString &url);

    const TitleCardGeometry &geometry() const { return m_geometry; }
    double cardLength() const { return m_geometry.length; }
    double cardThickness() const { return m_geometry.thickness; }
    double centerX() const { return m_geometry.center.x(); }
    double centerY() const { return m_geometry.center.y(); }
    double cardRotation() const { return m_geometry.rotation; }
    double inset() const { return m_geometry.inset; }
    double spacing() const { return m_geometry.spacing; }
    double qrSide() const { return m_geometry.qrSide; }
    double logoSide() const { return m_geometry.logoSide; }
    double titleFontSize() const { return m_geometry.titleFontSize; }
    double creatorFontSize() const { return m_geometry.creatorFontSize; }

    static QString fontFamily();
    bool showsQRCode() const { return !m_qrImage.isNull(); }
    QImage qrImage() const { return m_qrImage; }

Q_SIGNALS:
    void areaChanged();
    void displaySettingsChanged();
    void textsChanged();
    void externalUrlChanged();
    void geometryChanged();
    void qrCodeChanged();

private:
    void updateGeometry();
    void updateQRCode();

    double m_width = 0;
    double m_height = 0;
    QPointer<AppDisplaySettings> m_settings;
    QMetaObject::Connection m_angleConnection;
    QMetaObject::Connection m_qrConnection;
    QString m_title;
    QString m_creator;
    QString m_externalUrl;
    TitleCardGeometry m_geometry;
    QImage m_qrImage;
};

} // namespace CorePlaylist
