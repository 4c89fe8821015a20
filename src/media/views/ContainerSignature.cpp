#include "media/views/ContainerSignature.h"

#include <QBuffer>
#include <QIODevice>

#include <functional>
#include <optional>
#include <utility>

namespace CoreAsset {

namespace {

// Bytes of a window read from a file; any read past its end gives nothing.
class Bytes
{
public:
    explicit Bytes(QByteArray data) : m_data(std::move(data)) {}

    qint64 size() const { return m_data.size(); }
    bool has(qint64 offset, qint64 count) const { return offset >= 0 && count >= 0 && offset + count <= size(); }
    quint32 at(qint64 offset) const { return uchar(m_data[offset]); }
    bool matches(qint64 offset, const char *text, qint64 count) const
    {
        return has(offset, count) && m_data.mid(offset, count) == QByteArray::fromRawData(text, count);
    }
    template <int N>
    bool matches(qint64 offset, const char (&text)[N]) const
    {
        return matches(offset, text, N - 1);
    }
    quint32 bigEndian(qint64 offset, int count) const
    {
        quint32 value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 8 | at(offset + i);
        return value;
    }
    quint32 littleEndian(qint64 offset, int count) const
    {
        quint32 value = 0;
        for (int i = count - 1; i >= 0; --i)
            value = value << 8 | at(offset + i);
        return value;
    }

private:
    QByteArray m_data;
};

// MPEG audio (layers I to III of MPEG-1, MPEG-2 and MPEG-2.5): the length of the frame
// whose header starts at `offset`, or none when the four bytes there are no valid header
// (free-format and reserved values included). `shape` receives the fields that every frame
// of one stream shares (version, layer, sample rate).
std::optional<int> mpegAudioFrame(const Bytes &bytes, qint64 offset, quint32 *shape = nullptr)
{
    if (!bytes.has(offset, 4))
        return std::nullopt;
    const quint32 header = bytes.bigEndian(offset, 4);
    const quint32 version = header >> 19 & 3;   // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const quint32 layer = header >> 17 & 3;     // 0: reserved, 1: III, 2: II, 3: I
    const quint32 bitrateIndex = header >> 12 & 15;
    const quint32 rateIndex = header >> 10 & 3;
    if ((header & 0xFFE00000) != 0xFFE00000 || version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15
        || rateIndex == 3 || (header & 3) == 2)
        return std::nullopt;
    static const int kbps[5][14] = {
        {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},   // MPEG-1 layer I
        {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},      // MPEG-1 layer II
        {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},       // MPEG-1 layer III
        {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},      // MPEG-2/2.5 layer I
        {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},           // MPEG-2/2.5 layers II, III
    };
    static const int mpeg1Rates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int table = mpeg1 ? int(3 - layer) : (layer == 3 ? 3 : 4);
    const int bitrate = kbps[table][bitrateIndex - 1] * 1000;
    const int rate = mpeg1Rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int padding = int(header >> 9 & 1);
    if (shape)
        *shape = header & 0xFFFE0C00;
    if (layer == 3)
        return (12 * bitrate / rate + padding) * 4;
    return (layer == 1 && !mpeg1 ? 72 : 144) * bitrate / rate + padding;
}

// ADTS (AAC in frames of their own): the length of the frame whose header starts at
// `offset`, or none. `shape`: the fixed header fields every frame of one stream shares.
std::optional<int> adtsFrame(const Bytes &bytes, qint64 offset, quint32 *shape = nullptr)
{
    if (!bytes.has(offset, 7))
        return std::nullopt;
    const quint32 header = bytes.bigEndian(offset, 4);
    // sync word, layer 0; sample rate index 0 to 12
    if ((header & 0xFFF60000) != 0xFFF00000 || (header >> 10 & 15) > 12)
        return std::nullopt;
    const int length = int((bytes.at(offset + 3) & 3) << 11 | bytes.at(offset + 4) << 3 | bytes.at(offset + 5) >> 5);
    const int headerLength = (header & 0x10000) ? 7 : 9;   // protection absent: no CRC
    if (length <= headerLength)
        return std::nullopt;
    if (shape)
        *shape = header & 0xFFFFFDC0;
    return length;
}

// A frame-based stream: a valid frame at `offset` and another of the same shape right
// after it.
template <typename Frame>
bool framesAt(const Bytes &bytes, qint64 offset, Frame frame)
{
    quint32 first = 0;
    quint32 second = 0;
    const std::optional<int> length = frame(bytes, offset, &first);
    return length && frame(bytes, offset + *length, &second) && first == second;
}

bool flacAt(const Bytes &bytes, qint64 offset)
{
    // "fLaC", then the first metadata block: STREAMINFO (type 0) of 34 bytes with a minimum
    // block size of at least 16 samples, a maximum no smaller and a sample rate.
    if (!bytes.matches(offset, "fLaC") || !bytes.has(offset, 42))
        return false;
    const quint32 minimumBlock = bytes.bigEndian(offset + 8, 2);
    const quint32 maximumBlock = bytes.bigEndian(offset + 10, 2);
    const quint32 rate = bytes.bigEndian(offset + 18, 3) >> 4;
    return (bytes.at(offset + 4) & 0x7F) == 0 && bytes.bigEndian(offset + 5, 3) == 34 && minimumBlock >= 16
           && maximumBlock >= minimumBlock && rate > 0;
}

// A sound stream that may follow an ID3v2 tag.
QByteArray taggedAudioAt(const Bytes &bytes, qint64 offset)
{
    if (framesAt(bytes, offset, mpegAudioFrame))
        return QByteArrayLiteral("mp3");
    if (framesAt(bytes, offset, adtsFrame))
        return QByteArrayLiteral("aac");
    if (flacAt(bytes, offset))
        return QByteArrayLiteral("flac");
    return {};
}

// An ID3v2 header at the start: the offset at which the tag ends, or none.
std::optional<qint64> id3End(const Bytes &bytes)
{
    if (!bytes.matches(0, "ID3") || !bytes.has(0, 10))
        return std::nullopt;
    const quint32 major = bytes.at(3);
    if (major < 2 || major > 4 || bytes.at(4) == 0xFF)
        return std::nullopt;
    qint64 size = 0;
    for (int i = 6; i < 10; ++i) {
        if (bytes.at(i) & 0x80)   // the size is four 7-bit bytes
            return std::nullopt;
        size = size << 7 | bytes.at(i);
    }
    const bool footer = major == 4 && (bytes.at(5) & 0x10);
    return 10 + size + (footer ? 10 : 0);
}

QByteArray riffAt(const Bytes &bytes)
{
    if (!bytes.matches(0, "RIFF") || !bytes.has(0, 12))
        return {};
    // AVI: the header list, beginning with the main AVI header.
    if (bytes.matches(8, "AVI ") && bytes.matches(12, "LIST") && bytes.matches(20, "hdrlavih"))
        return QByteArrayLiteral("avi");
    if (!bytes.matches(8, "WAVE"))
        return {};
    // WAVE: chunks of printable four-letter names up to the format chunk, which describes
    // at least one channel at some rate.
    qint64 offset = 12;
    for (int chunk = 0; chunk < 16 && bytes.has(offset, 8); ++chunk) {
        for (int i = 0; i < 4; ++i) {
            if (bytes.at(offset + i) < 0x20 || bytes.at(offset + i) > 0x7E)
                return {};
        }
        const qint64 size = bytes.littleEndian(offset + 4, 4);
        if (bytes.matches(offset, "fmt ")) {
            const bool valid = size >= 16 && bytes.has(offset + 8, 16) && bytes.littleEndian(offset + 8, 2) != 0
                               && bytes.littleEndian(offset + 10, 2) != 0 && bytes.littleEndian(offset + 12, 4) != 0
                               && bytes.littleEndian(offset + 20, 2) != 0;
            return valid ? QByteArrayLiteral("wav") : QByteArray();
        }
        if (bytes.matches(offset, "data"))
            return {};
        offset += 8 + size + (size & 1);
    }
    return {};
}

bool programStreamAt(const Bytes &bytes)
{
    // A pack header of MPEG-2 or MPEG-1 with its marker bits, then the next start code.
    if (!bytes.matches(0, "\0\0\x01\xBA", 4) || !bytes.has(0, 16))
        return false;
    qint64 next = 0;
    if ((bytes.at(4) & 0xC4) == 0x44) {
        if ((bytes.at(6) & 4) == 0 || (bytes.at(8) & 4) == 0 || (bytes.at(9) & 1) == 0 || (bytes.at(12) & 3) != 3)
            return false;
        next = 14 + (bytes.at(13) & 7);
    } else if ((bytes.at(4) & 0xF1) == 0x21) {
        if ((bytes.at(6) & 1) == 0 || (bytes.at(8) & 1) == 0 || (bytes.at(9) & 0x80) == 0 || (bytes.at(11) & 1) == 0)
            return false;
        next = 12;
    } else {
        return false;
    }
    return bytes.matches(next, "\0\0\x01", 3);
}

bool transportStreamAt(const Bytes &bytes)
{
    // Packets of 188 bytes, or of 192 with a 4-byte time stamp first: the sync byte at the
    // start of each of the first five packets.
    constexpr int packets = 5;
    for (const auto &[size, sync] : {std::pair{188, 0}, std::pair{192, 4}}) {
        bool all = bytes.has(0, qint64(size) * packets);
        for (int i = 0; all && i < packets; ++i)
            all = bytes.at(qint64(size) * i + sync) == 0x47;
        if (all)
            return true;
    }
    return false;
}

bool isoBaseMediaAt(const Bytes &bytes)
{
    // A first box of a type that may begin such a file, whose 32-bit size is 0 (up to the
    // end), 1 (64-bit size follows) or at least its header.
    if (!bytes.has(0, 8))
        return false;
    const quint32 size = bytes.bigEndian(0, 4);
    for (const char *box : {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot"}) {
        if (bytes.matches(4, box, 4))
            return size == 0 || size == 1 || size >= 8;
    }
    return false;
}

QByteArray demuxerFor(const Bytes &start, const std::function<Bytes(qint64)> &readAt)
{
    if (isoBaseMediaAt(start))
        return QByteArrayLiteral("mov");
    if (start.matches(0, "\x1A\x45\xDF\xA3") && start.has(0, 8))
        return QByteArrayLiteral("matroska");
    if (start.matches(0, "OggS") && start.has(0, 8))
        return QByteArrayLiteral("ogg");
    if (const std::optional<qint64> end = id3End(start)) {
        // Zero padding past the tag's own size is tolerated.
        const Bytes after = readAt(*end);
        qint64 offset = 0;
        while (after.has(offset, 1) && after.at(offset) == 0)
            ++offset;
        return taggedAudioAt(after, offset);
    }
    if (QByteArray audio = taggedAudioAt(start, 0); !audio.isEmpty())
        return audio;
    if (QByteArray riff = riffAt(start); !riff.isEmpty())
        return riff;
    if (programStreamAt(start))
        return QByteArrayLiteral("mpeg");
    if (transportStreamAt(start))
        return QByteArrayLiteral("mpegts");
    // FLV version 1: only the audio and video flags, a 9-byte header, then a first previous
    // tag size of 0 and a tag of audio, video or script data.
    if (start.matches(0, "FLV\x01") && start.has(0, 14) && (start.at(4) & 0xFA) == 0 && start.bigEndian(5, 4) == 9
        && start.bigEndian(9, 4) == 0 && (start.at(13) == 8 || start.at(13) == 9 || start.at(13) == 18))
        return QByteArrayLiteral("flv");
    // ASF: the header object, with its size and at least one object in it.
    if (start.matches(0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16) && start.has(0, 30)
        && start.littleEndian(16, 4) >= 30 && start.littleEndian(24, 4) >= 1)
        return QByteArrayLiteral("asf");
    return {};
}

} // namespace

QByteArray videoDemuxerFor(QIODevice &file)
{
    const auto readAt = [&file](qint64 offset) {
        return Bytes(offset < file.size() && file.seek(offset) ? file.read(signatureWindow) : QByteArray());
    };
    return demuxerFor(readAt(0), readAt);
}

QByteArray videoDemuxerFor(const QByteArray &start)
{
    QBuffer buffer;
    buffer.setData(start);
    buffer.open(QIODevice::ReadOnly);
    return videoDemuxerFor(buffer);
}

} // namespace CoreAsset
