#pragma once

#include <QObject>
#include <QString>

namespace CorePlaylist {

// The display options of one screen: content and title-card rotation (degrees,
// clockwise), title cards on or off, title-card QR code on or off. Every value lives in
// the user's settings under the setting's name followed by the screen index, so a window
// that gets the same index in a later run comes back with the same options.
// Main thread only.
class AppDisplaySettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 screenIndex READ screenIndex CONSTANT)
    Q_PROPERTY(double rotationAngle READ rotationAngle WRITE setRotationAngle NOTIFY rotationAngleChanged)
    Q_PROPERTY(double titleCardRotationAngle READ titleCardRotationAngle WRITE setTitleCardRotationAngle NOTIFY titleCardRotationAngleChanged)
    Q_PROPERTY(bool isTitleCardsEnabled READ isTitleCardsEnabled WRITE setIsTitleCardsEnabled NOTIFY isTitleCardsEnabledChanged)
    Q_PROPERTY(bool isTitleCardExternalUrlEnabled READ isTitleCardExternalUrlEnabled WRITE setIsTitleCardExternalUrlEnabled NOTIFY isTitleCardExternalUrlEnabledChanged)
public:
    // Registers this screen's defaults and reads the four stored values.
    explicit AppDisplaySettings(qint64 screenIndex, QObject *parent = nullptr);

    // The settings key of a setting for a screen: the name followed by the index in decimal.
    static QString key(const QString &name, qint64 screenIndex);
    // A quarter turn clockwise: 0 -> 90 -> 180 -> 270 -> 0; any other value gives 0.
    static double quarterTurn(double angle);

    qint64 screenIndex() const { return m_screenIndex; }
    double rotationAngle() const { return m_rotationAngle; }
    double titleCardRotationAngle() const { return m_titleCardRotationAngle; }
    bool isTitleCardsEnabled() const { return m_isTitleCardsEnabled; }
    bool isTitleCardExternalUrlEnabled() const { return m_isTitleCardExternalUrlEnabled; }

    // Each assignment is stored at once (also when the value did not change).
    void setRotationAngle(double angle);
    void setTitleCardRotationAngle(double angle);
    void setIsTitleCardsEnabled(bool enabled);
    void setIsTitleCardExternalUrlEnabled(bool enabled);

public Q_SLOTS:
    void rotateClockwise();
    void rotateTitleCardClockwise();
    void toggleTitleCards();
    void toggleTitleCardExternalUrl();

Q_SIGNALS:
    void rotationAngleChanged();
    void titleCardRotationAngleChanged();
    void isTitleCardsEnabledChanged();
    void isTitleCardExternalUrlEnabledChanged();

private:
    void store(const QString &name, const QVariant &value);
    void log(const QString &message);

    const qint64 m_screenIndex;
    double m_rotationAngle = 0;
    double m_titleCardRotationAngle = 0;
    bool m_isTitleCardsEnabled = false;
    bool m_isTitleCardExternalUrlEnabled = true;
};

} // namespace CorePlaylist
