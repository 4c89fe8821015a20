#pragma once

// Helpers of the shell's window tests: finding QML items, clicking them, and reading
// screenshots by colour regions.

#include "support/QuickItems.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>

namespace ShellWindowTest {

inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 30000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

using QuillonTest::itemsNamed;

inline QQuickItem *itemNamed(QQuickWindow *window, const QString &name)
{
    return QuillonTest::itemNamed(window->contentItem(), name);
}

// Types a text into a window, one key at a time (latin letters, digits and blanks).
inline void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

inline void click(QQuickItem *item, QPointF at = {-1, -1})
{
    const QPointF local = at.x() < 0 ? QPointF(item->width() / 2, item->height() / 2) : at;
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, item->mapToScene(local).toPoint());
}

// The window's pixels once it has rendered; also saved as a PNG under the build tree's
// "screenshots" folder so that a person can look at it.
inline QImage screenshot(QQuickWindow *window, const QString &name)
{
    QImage image = window->grabWindow();
    const QString folder = QStringLiteral(QUILLON_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

// The share of pixels in a region whose colour passes the test.
inline double share(const QImage &image, const QRect &region, const std::function<bool(QColor)> &test)
{
    const QRect area = region.intersected(image.rect());
    if (area.isEmpty())
        return 0;
    qint64 hits = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            hits += test(image.pixelColor(x, y)) ? 1 : 0;
    return double(hits) / double(area.width() * area.height());
}

inline bool isBlack(QColor c)
{
    return c.red() < 16 && c.green() < 16 && c.blue() < 16;
}

inline bool isLight(QColor c)
{
    return c.red() > 200 && c.green() > 200 && c.blue() > 200;
}

} // namespace ShellWindowTest
