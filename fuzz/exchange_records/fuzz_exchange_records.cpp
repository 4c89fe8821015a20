// The exchange records read from JSON: view items and lists, view playlists, ingress
// playlists and items, and the live record with its status, action and display, each
// decoded with and without a playlist id, and what decodes written again in every scheme.
// Property: decoders and encoders end in the project's errors, never in a crash or another
// exception.
#include "FuzzSupport.h"

#include "platform/Error.h"
#include "platform/JsonDecoding.h"
#include "playback/exchange/ExchangeCoding.h"
#include "playback/exchange/OrvanePlaylistCoding.h"
#include "playback/exchange/PlaylistIngressData.h"
#include "playback/exchange/PlaylistNftViewDataCoding.h"
#include "playback/exchange/PlaylistViewData.h"

#include <QJsonDocument>

using namespace CorePlaylist;

namespace {

CodingUserInfo userInfo(QuillonFuzz::Choices &choices)
{
    CodingUserInfo info;
    if (choices.between(0, 3) != 0)
        info.insert(CodingUserInfoKey::playlistId(), QStringLiteral("PL-1"));
    if (const int flag = choices.between(0, 2); flag != 0)
        info.insert(CodingUserInfoKey::forceCache(), flag == 1);
    return info;
}

void writeInEveryScheme(const PlaylistViewData &playlist, CodingUserInfo info)
{
    QuillonFuzz::onlyThrows([&] { playlist.encode(info); });
    for (const auto scheme : {PlaylistViewData::EncodingScheme::create, PlaylistViewData::EncodingScheme::edit,
                              PlaylistViewData::EncodingScheme::post}) {
        info.insert(CodingUserInfoKey::encodingScheme(), QVariant::fromValue(scheme));
        QuillonFuzz::onlyThrows([&] { playlist.encode(info); });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QuillonFuzz::InputScope scope;
    const QByteArray text = QuillonFuzz::bytes(data, size);
    QJsonValue value;
    try {
        value = Platform::Json::parse(text);
    } catch (const Platform::Error &) {
        // Not JSON: the decoders still get the text itself as a value.
        value = QJsonValue(QString::fromUtf8(text));
    }
    QuillonFuzz::Choices choices(text);
    const CodingUserInfo info = userInfo(choices);

    QuillonFuzz::onlyThrows([&] {
        const PlaylistNftViewData item = PlaylistNftViewDataCoding::decode(value, info);
        PlaylistNftViewDataCoding::encode(item, info);
    });
    QuillonFuzz::onlyThrows([&] {
        const QList<PlaylistNftViewData> items = PlaylistNftViewDataCoding::decodeList(value, info);
        PlaylistNftViewDataCoding::encodeList(items, info);
    });
    QuillonFuzz::onlyThrows([&] { writeInEveryScheme(PlaylistViewData::decode(value, info), info); });
    QuillonFuzz::onlyThrows([&] { PlaylistIngressData::decode(value).encode(); });
    QuillonFuzz::onlyThrows([&] { PlaylistNftIngressData::decode(value).encode(); });
    QuillonFuzz::onlyThrows([&] {
        const OrvanePlaylist playlist = OrvanePlaylistCoding::decode(value, info);
        OrvanePlaylistCoding::encode(playlist, info);
    });
    QuillonFuzz::onlyThrows([&] { OrvanePlaylistCoding::encodeStatus(OrvanePlaylistCoding::decodeStatus(value)); });
    QuillonFuzz::onlyThrows([&] { OrvanePlaylistCoding::encodeAction(OrvanePlaylistCoding::decodeAction(value)); });
    QuillonFuzz::onlyThrows([&] { OrvanePlaylistCoding::encodeDisplay(OrvanePlaylistCoding::decodeDisplay(value)); });
    if (value.isObject()) {
        QuillonFuzz::onlyThrows([&] {
            QJsonObject written;
            PlayStyleCoding::encode(PlayStyleCoding::decode(value.toObject()), written, {});
        });
    }
    return 0;
}
