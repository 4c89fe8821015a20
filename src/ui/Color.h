#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QQuickWindow;

namespace UI {

struct Color
{
    // A colour from a text of hexadecimal digits, with or without a leading "#":
    // 2 digits an opaque grey, 4 a grey and its opacity, 6 red-green-blue, 8 red-green-blue
    // and opacity. An odd count repeats the last character; more than 8 keep the first 8.
    // Never fails: text without digits gives black (transparent for 4 and 8 characters),
    // empty text gives opaque white.
    static QColor fromHex(const QString &text);

    // The application's dark palette: light text on black, so texts in the default colour
    // read on the black windows under any desktop theme.
    static QPalette darkPalette();
    static void applyDarkPalette();
    // Gives a Qt Quick window the dark palette, which its controls inherit (the Qt Quick
    // Controls style would otherwise bring its own light one).
    static void applyDarkPalette(QQuickWindow *window);
};

} // namespace UI
