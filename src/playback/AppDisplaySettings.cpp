/*
 * Keeps one screen's rotation and title-card options in step across its fields, its change signals
 * and the user's settings store. The constructor registers per-screen defaults and then loads the
 * stored values. Each setter updates its field, signals only on a real change, and writes the
 * value back under the screen's key. The slots work out the next value from the current field,
 * pass it through the setter, and then log the new value with the screen index.
 */
#include "playback/AppDisplaySettings.h"

#include "foundation/CoreLog/Log.h"
#include "platform/UserDefaults.h"

#include <QVariantMap>

namespace CorePlaylist {
namespace {

// These are the stored names; key() appends the screen index, so "rotationAngle" for screen 2 is
// stored as "rotationAngle2".
const QString rotationAngleName = QStringLiteral("rotationAngle");
const QString titleCardRotationAngleName = QStringLiteral("titleCardRotationAngle");
const QString isTitleCardsEnabledName = QStringLiteral("isTitleCardsEnabled");
const QString isTitleCardExternalUrlEnabledName = QStringLiteral("isTitleCardExternalUrlEnabled");

// Uses one decimal place, so a quarter turn logs as "90.0".
QString angleText(double angle)
{
    return QString::number(angle, 'f', 1);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

AppDisplaySettings::AppDisplaySettings(qint64 screenIndex, QObject *parent)
    : QObject(parent)
    , m_screenIndex(screenIndex)
{
    auto &defaults = Platform::UserDefaults::standard();
    // The defaults are registered before the reads below, so a screen with nothing stored gets 0,
    // 0, false and true.
    defaults.registerDefaults(QVariantMap{
        {key(rotationAngleName, screenIndex), 0.0},
        {key(titleCardRotationAngleName, screenIndex), 0.0},
        {key(isTitleCardsEnabledName, screenIndex), false},
        {key(isTitleCardExternalUrlEnabledName, screenIndex), true},
    });
    m_rotationAngle = defaults.doubleValue(key(rotationAngleName, screenIndex));
    m_titleCardRotationAngle = defaults.doubleValue(key(titleCardRotationAngleName, screenIndex));
    m_isTitleCardsEnabled = defaults.boolValue(key(isTitleCardsEnabledName, screenIndex));
    m_isTitleCardExternalUrlEnabled = defaults.boolValue(key(isTitleCardExternalUrlEnabledName, screenIndex), true);
}

QString AppDisplaySettings::key(const QString &name, qint64 screenIndex)
{
    return name + QString::number(screenIndex);
}

double AppDisplaySettings::quarterTurn(double angle)
{
    // The comparisons are exact: a stored 45.0 or 89.999 matches no case and falls through to 0.
    if (angle == 0.0)
        return 90.0;
    if (angle == 90.0)
        return 180.0;
    if (angle == 180.0)
        return 270.0;
    return 0.0;
}

void AppDisplaySettings::store(const QString &name, const QVariant &value)
{
    Platform::UserDefaults::standard().setValue(key(name, m_screenIndex), value);
}

void AppDisplaySettings::log(const QString &message)
{
    // Each message is tagged with this screen's index.
    CoreLog::Log::writeLog(message, CoreLog::Log::Level::info(), m_screenIndex);
}

void AppDisplaySettings::setRotationAngle(double angle)
{
    // The signal goes out only on a real change, but the store below runs either way, so assigning
    // the current value still writes the setting.
    const bool changed = angle != m_rotationAngle;
    m_rotationAngle = angle;
    if (changed)
        Q_EMIT rotationAngleChanged();
    store(rotationAngleName, angle);
}

void AppDisplaySettings::setTitleCardRotationAngle(double angle)
{
    const bool changed = angle != m_titleCardRotationAngle;
    m_titleCardRotationAngle = angle;
    if (changed)
        Q_EMIT titleCardRotationAngleChanged();
    store(titleCardRotationAngleName, angle);
}

void AppDisplaySettings::setIsTitleCardsEnabled(bool enabled)
{
    const bool changed = enabled != m_isTitleCardsEnabled;
    m_isTitleCardsEnabled = enabled;
    if (changed)
        Q_EMIT isTitleCardsEnabledChanged();
    store(isTitleCardsEnabledName, enabled);
}

void AppDisplaySettings::setIsTitleCardExternalUrlEnabled(bool enabled)
{
    const bool changed = enabled != m_isTitleCardExternalUrlEnabled;
    m_isTitleCardExternalUrlEnabled = enabled;
    if (changed)
        Q_EMIT isTitleCardExternalUrlEnabledChanged();
    store(isTitleCardExternalUrlEnabledName, enabled);
}

void AppDisplaySettings::rotateClockwise()
{
    // The setter runs first, so the log line reads the new angle: from 270 the angle becomes 0 and
    // the log says "0.0".
    setRotationAngle(quarterTurn(m_rotationAngle));
    log(QStringLiteral("Screen rotated to ") + angleText(m_rotationAngle));
}

void AppDisplaySettings::rotateTitleCardClockwise()
{
    setTitleCardRotationAngle(quarterTurn(m_titleCardRotationAngle));
    log(QStringLiteral("Title cards rotated to ") + angleText(m_titleCardRotationAngle));
}

void AppDisplaySettings::toggleTitleCards()
{
    // The flipped value goes through the setter, which signals and stores it before the log reads
    // it back.
    setIsTitleCardsEnabled(!m_isTitleCardsEnabled);
    log(QStringLiteral("Title cards toggled to ") + boolText(m_isTitleCardsEnabled));
}

void AppDisplaySettings::toggleTitleCardExternalUrl()
{
    setIsTitleCardExternalUrlEnabled(!m_isTitleCardExternalUrlEnabled);
    log(QStringLiteral("Title card external urls toggled to ") + boolText(m_isTitleCardExternalUrlEnabled));
}

} // namespace CorePlaylist
