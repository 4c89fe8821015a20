#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace Authentication {

// One paired channel: the channel's name exactly as the user typed it (no trimming,
// no case folding). Names are compared after Unicode NFC normalisation, so canonically
// equivalent spellings (a precomposed "é" and "e" + combining accent) are the same channel.
struct Channel
{
    QString name;

    // JSON object with the single key "name" (required; other keys are ignored).
    static std::optional<Channel> fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    // A JSON array of channel objects; none when the data is not such an array.
    static std::optional<QList<Channel>> listFromJson(const QByteArray &data);
    // What can be saved of a list that does not decode as a whole (cut off part-way, or with
    // an element that is not a channel): the complete elements of the array that read as
    // channels, in order. An element that is not JSON (a stray byte before it, a byte that is
    // not UTF-8, a quote too many) is skipped, and reading goes on at the next object; it ends
    // at the array's end or where no object follows. Empty when the text is not an array.
    static QList<Channel> recoverListFromJson(const QByteArray &data);
    // Compact JSON array of {"name": ...} objects, in list order.
    static QByteArray listToJson(const QList<Channel> &channels);

    // The name in NFC, the form used for comparison.
    QString normalizedName() const;

    friend bool operator==(const Channel &a, const Channel &b);
    friend bool operator!=(const Channel &a, const Channel &b) { return !(a == b); }
};

// True when two channel names name the same channel (equal after NFC normalisation).
bool sameChannelName(const QString &a, const QString &b);

size_t qHash(const Channel &channel, size_t seed = 0);

} // namespace Authentication

Q_DECLARE_METATYPE(Authentication::Channel)
