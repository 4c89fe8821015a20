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

// Waits until the window is the active one and `focused` holds: what should have the
// keyboard focus has it. The window tests of a suite run share one X display, where a window
// of another test can take the activation from this window at any moment (keys sent then
// reach no item), so the activation is asked for again while this window does not have it.
inline bool waitForKeyboardFocus(QQuickWindow *window, const std::function<bool()> &focused, int timeoutMs = 30000)
{
    return QTest::qWaitFor(
        [&] {
            if (!window->isActive())
                window->requestActivate();
            return window->isActive() && focused();
        },
        timeoutMs);
}

inline bool waitForKeyboardFocus(QQuickItem *item, int timeoutMs = 30000)
{
    return waitForKeyboardFocus(item->window(), [item] { return item->hasActiveFocus(); }, timeoutMs);
}

// Presses and releases a key in the window once `focused` holds there. Both go to the window
// straight after that check, with no event handled in between that could move the focus
// (QTest::keyClick handles events after each press, a modifier's too). `text` is what the key
// types; by default the key's own character.
inline bool pressKey(QQuickWindow *window, const std::function<bool()> &focused, Qt::Key key,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier, QString text = QString())
{
    if (!waitForKeyboardFocus(window, focused))
        return false;
    if (text.isNull() && QTest::keyToAscii(key))
        text = QString(QChar::fromLatin1(QTest::keyToAscii(key)));
    qt_handleKeyEvent(window, QEvent::KeyPress, key, modifiers, text);
    qt_handleKeyEvent(window, QEvent::KeyRelease, key, modifiers, text);
    return true;
}

// Presses and releases a key in the item once it has the keyboard focus.
inline bool pressKey(QQuickItem *item, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     const QString &text = QString())
{
    return pressKey(item->window(), [item] { return item->hasActiveFocus(); }, key, modifiers, text);
}

// Types a text into the item (latin letters, digits and blanks), each key once the item has
// the keyboard focus.
inline bool typeText(QQuickItem *item, const QString &text)
{
    for (const QChar c : text) {
        if (!pressKey(item, QTest::asciiToKey(c.toLatin1()), Qt::NoModifier, QString(c)))
            return false;
    }
    return true;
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
