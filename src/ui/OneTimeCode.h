#pragma once

#include <QObject>
#include <QString>

namespace UI {

// The rules of the one-time code entry field (OneTimeCodeView): a code of at most six
// characters, all of them the digits 0 to 9.
struct OneTimeCode
{
    static constexpr int length = 6;

    // The first `limit` characters of the text (all of it when shorter).
    static QString limitText(const QString &text, int limit);
    // The characters of the text that occur in "0123456789", in order.
    static QString digitsOnly(const QString &text);
    // Both rules: the digits of the text, in order, cut to the first six.
    static QString sanitized(const QString &text);

    // What box `index` shows: the code's character at that place, or "" when the code
    // has `index` characters or fewer.
    static QString character(const QString &code, int index);
    // The opacity of box `index`'s bar: 0 once the code has a character there, else 1.
    static qreal barOpacity(const QString &code, int index);
};

// The rules as seen from QML: the singleton "OneTimeCode" of the module "Quillon.UI".
class OneTimeCodeRules : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int length READ length CONSTANT)
public:
    explicit OneTimeCodeRules(QObject *parent = nullptr) : QObject(parent) {}

    int length() const { return OneTimeCode::length; }
    Q_INVOKABLE QString sanitized(const QString &text) const { return OneTimeCode::sanitized(text); }
    Q_INVOKABLE QString character(const QString &code, int index) const { return OneTimeCode::character(code, index); }
    Q_INVOKABLE qreal barOpacity(const QString &code, int index) const { return OneTimeCode::barOpacity(code, index); }
};

} // namespace UI
