// The container check of the video player: which demuxer a file gets from its own bytes.
// Files written by the encoder get their own container's demuxer; files that only look like
// one (a header cut short, a field out of range, a tag that is not followed by what it
// claims, texts that start with a signature's letters) and the hostile samples get none.
#include "media/views/ContainerSignature.h"
#include "support/QStringPrinting.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string_view>

using namespace CoreAsset;
using namespace std::string_view_literals;

namespace {

// Keeps embedded NUL bytes, which a constructor that reads a plain C string would stop at; this is
// why the byte literals below use the sv suffix.
QByteArray bytes(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray sample(const char *name)
{
    QFile file(QuillonTest::sourcePath(QStringLiteral("tests/media/data/") + QLatin1String(name)));
    // A missing sample gives no bytes, which then fails the startsWith assertion in the test that
    // uses it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A frame of `length` bytes that starts with `header`, the rest zero.
QByteArray frame(std::string_view header, int length)
{
    QByteArray frame = bytes(header);
    // resize pads with zero bytes up to length; a header longer than length would be cut.
    frame.resize(length, '\0');
    return frame;
}

// An ID3v2.4 tag of `size` bytes after its header (size written as four 7-bit bytes).
QByteArray id3(int size, char flags = 0)
{
    // The header is ten bytes: five from this literal, one flag byte and four size bytes.
    QByteArray tag = bytes("ID3\x04\0"sv);
    tag += flags;
    // Writes the size from its highest 7 bits down; for example, size 200 becomes 0, 0, 1, 72,
    // because 200 >> 7 is 1 and 200 & 0x7F is 72.
    for (int shift = 21; shift >= 0; shift -= 7)
        tag += char(size >> shift & 0x7F);
    return tag + QByteArray(size, 'T');
}

QByteArray littleEndian32(quint32 value)
{
    QByteArray out;
    // Least significant byte first, so 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        out += char(value >> (8 * i) & 0xFF);
    return out;
}

QByteArray chunk(const char *name, const QByteArray &body)
{
    // A four-character name, the body's length as a little-endian 32-bit number, then the body.
    return QByteArray(name, 4) + littleEndian32(quint32(body.size())) + body;
}

// A format chunk's body: PCM, `channels` channels at 44.1 kHz, 16 bits.
QByteArray pcmFormat(int channels)
{
    // The channel count is the third byte, and the whole body is 16 bytes.
    return bytes("\x01\0"sv) + char(channels) + bytes("\0\x44\xAC\0\0\x88\x58\x01\0\x02\0\x10\0"sv);
}

QByteArray wave(const QByteArray &chunks)
{
    // The RIFF size counts the four bytes of WAVE as well as the chunks.
    return "RIFF" + littleEndian32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

QByteArray flac(std::string_view blockHeader, std::string_view streamInfoStart)
{
    QByteArray info = bytes(streamInfoStart);
    // STREAMINFO is padded to 34 bytes, so with the four-byte signature and four-byte block header
    // it ends at byte 42; the cut to 30 bytes in a negative case stops at byte 22 of it.
    info.resize(34, '\0');
    return "fLaC" + bytes(blockHeader) + info + QByteArray(64, '\0');
}

// `count` packets of `size` bytes, each with the sync byte at `sync`.
QByteArray packets(int size, int sync, int count)
{
    // Zero-filled packets with 0x47 at offset sync in each; 188 with sync 0 gives plain packets,
    // 192 with sync 4 gives packets with a four-byte prefix.
    QByteArray stream(size * count, '\0');
    for (int i = 0; i < count; ++i)
        stream[size * i + sync] = 0x47;
    return stream;
}

} // namespace

// Each file is encoded by ffmpeg from a generated tone or test picture, with the container chosen
// by the output's extension. The extra arguments vary it: no ID3 tag or Xing header, lower sample
// rates for MPEG-2 and 2.5, FLAC inside Ogg, and an ID3 tag on AAC. ffmpeg must be on the path.
TEST(ContainerSignature, FilesWrittenByTheEncoderGetTheirContainersDemuxer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList sound = {"-f", "lavfi", "-i", "sine=frequency=440:duration=1"};
    const QStringList picture = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1"};
    const struct
    {
        const char *file;
        QStringList arguments;
        QByteArray demuxer;
    } cases[] = {
        {"tagged.mp3", sound, "mp3"},
        {"bare.mp3", sound + QStringList{"-id3v2_version", "0", "-write_xing", "0"}, "mp3"},
        {"mpeg2.mp3", sound + QStringList{"-ar", "22050"}, "mp3"},
        {"mpeg25.mp3", sound + QStringList{"-ar", "8000"}, "mp3"},
        {"layer2.mp2", sound, "mp3"},
        {"tone.wav", sound, "wav"},
        {"tone.flac", sound, "flac"},
        {"tone.aac", sound, "aac"},
        {"tagged.aac", sound + QStringList{"-write_id3v2", "1"}, "aac"},
        {"tone.m4a", sound, "mov"},
        {"tone.oga", sound + QStringList{"-c:a", "flac"}, "ogg"},
        {"tone.wma", sound, "asf"},
        {"clip.mp4", picture, "mov"},
        {"clip.webm", picture, "matroska"},
        {"clip.avi", picture, "avi"},
        {"clip.mpg", picture, "mpeg"},
        {"clip.vob", picture, "mpeg"},
        {"clip.ts", picture, "mpegts"},
        {"clip.m2ts", picture, "mpegts"},
        {"clip.flv", picture, "flv"},
        {"clip.wmv", picture, "asf"},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QLatin1String(c.file));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-y", "-loglevel", "error"} + c.arguments + QStringList{path});
        // Waits up to 60 seconds, and the assertion stops the whole test at the first file that
        // failed to encode.
        ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0)
            << c.file << ": " << ffmpeg.readAllStandardError().toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(videoDemuxerFor(file), c.demuxer) << c.file;
        // Its first twelve bytes alone: every container but the three whose signature is
        // that short is incomplete there.
        file.seek(0);
        const QByteArray start = file.read(12);
        // Only these three containers are recognised from twelve bytes.
        const bool shortSignature = c.demuxer == "mov" || c.demuxer == "matroska" || c.demuxer == "ogg";
        EXPECT_EQ(videoDemuxerFor(start), shortSignature ? c.demuxer : QByteArray()) << c.file << ", cut";
    }
}

TEST(ContainerSignature, OnlyWholeValidSignaturesGetADemuxer)
{
    // MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417 bytes a frame (418 padded).
    const QByteArray mp3 = frame("\xFF\xFB\x90\x64"sv, 417);
    const QByteArray mp3Padded = frame("\xFF\xFB\x92\x64"sv, 418);
    // ADTS, AAC LC, 44.1 kHz, stereo, no CRC: 371 bytes a frame.
    const QByteArray adts = frame("\xFF\xF1\x50\x80\x2E\x7F\xFC"sv, 371);
    // Text samples stored under a media extension; they must be rejected by content, not by name.
    const QByteArray sdp = sample("sdp-named-mp4.mp4");
    const QByteArray ffconcat = sample("ffconcat-naming-cached-item-3.mp4");
    ASSERT_TRUE(sdp.startsWith("v=0") && ffconcat.startsWith("ffconcat"));
    // The first 14 bytes are the pack; one negative case keeps only those and puts text after
    // them, and another changes byte 4.
    const QByteArray programStream =
        bytes("\0\0\x01\xBA\x44\0\x04\0\x04\x01\x01\x89\xC3\xF8"sv) + bytes("\0\0\x01\xBB\0\x12"sv) + QByteArray(32, '\0');

    const struct
    {
        const char *name;
        QByteArray start;
        QByteArray demuxer;
    } cases[] = {
        {"MP3 frames", mp3 + mp3Padded + mp3, "mp3"},
        {"MP3 frames after an ID3 tag", id3(100) + mp3 + mp3, "mp3"},
        {"MP3 frames after an ID3 tag with a footer", id3(100, 0x10) + QByteArray(10, 'F') + mp3 + mp3, "mp3"},
        {"MP3 frames after an ID3 tag and zero padding", id3(100) + QByteArray(300, '\0') + mp3 + mp3, "mp3"},
        {"ADTS frames", adts + adts, "aac"},
        {"ADTS frames after an ID3 tag", id3(20) + adts + adts, "aac"},
        {"FLAC", flac("\0\0\0\x22"sv, "\x10\0\x10\0\0\0\0\0\0\0\x0A\xC4\x40"sv), "flac"},
        {"FLAC, STREAMINFO the only block", flac("\x80\0\0\x22"sv, "\x10\0\x10\0\0\0\0\0\0\0\x0A\xC4\x40"sv), "flac"},
        {"WAVE", wave(chunk("fmt ", pcmFormat(1)) + chunk("data", QByteArray(64, '\0'))), "wav"},
        {"WAVE with a list before its format", wave(chunk("LIST", "INFOabcd") + chunk("fmt ", pcmFormat(2))), "wav"},
        {"MPEG-2 program stream", programStream, "mpeg"},
        {"MPEG transport stream", packets(188, 0, 5), "mpegts"},
        {"MPEG transport stream with time stamps", packets(192, 4, 5), "mpegts"},
        {"MP4", bytes("\0\0\0\x20" "ftypisom"sv), "mov"},
        {"QuickTime, movie box first", bytes("\0\0\x01\0" "moov"sv), "mov"},
        {"QuickTime, media data first with a 64-bit size", bytes("\0\0\0\x01" "mdat"sv), "mov"},
        {"QuickTime, media data up to the end", bytes("\0\0\0\0" "mdat"sv), "mov"},
        {"QuickTime, wide box first", bytes("\0\0\0\x08" "wide"sv), "mov"},
        {"a free box first", bytes("\0\0\0\x10" "free"sv), "mov"},
        {"WebM or Matroska", bytes("\x1A\x45\xDF\xA3\x9F\x42\x86\x81"sv), "matroska"},
        {"Ogg", bytes("OggS\0\x02\0\0"sv), "ogg"},

        {"one MP3 frame, the next header cut", mp3 + bytes("\xFF\xFB"sv), ""},
        {"an MP3 frame followed by one of another sample rate", mp3 + frame("\xFF\xFB\x94\x64"sv, 417), ""},
        {"an MP3 frame that is not where the first one ends", mp3 + '\0' + mp3, ""},
        {"an MP3 frame of free bit rate", frame("\xFF\xFB\x00\x64"sv, 417) + mp3, ""},
        {"an MP3 frame of a bad bit rate", frame("\xFF\xFB\xF0\x64"sv, 417) + mp3, ""},
        {"an MP3 frame of a reserved sample rate", frame("\xFF\xFB\x9C\x64"sv, 417) + mp3, ""},
        {"an MP3 frame of a reserved version", frame("\xFF\xEB\x90\x64"sv, 417) + mp3, ""},
        {"an MP3 frame of a reserved emphasis", frame("\xFF\xFB\x90\x66"sv, 417) + mp3, ""},
        {"an ID3 tag whose size ends inside the first frame", id3(100) + mp3.mid(1) + mp3, ""},
        {"an ID3 tag whose size is not four 7-bit bytes", bytes("ID3\x04\0\0\0\0\x80\0"sv) + mp3 + mp3, ""},
        {"an ID3 tag of an unknown version", bytes("ID3\x05\0\0\0\0\0\0"sv) + mp3 + mp3, ""},
        {"an ID3 tag longer than the file", id3(100).left(60), ""},
        {"an ID3 tag followed by an SDP text", id3(100) + sdp, ""},
        {"an ID3 tag followed by an ffconcat list", id3(100) + ffconcat, ""},
        {"an ID3 tag followed by an MP4", id3(100) + bytes("\0\0\0\x20" "ftypisom"sv) + QByteArray(24, '\0'), ""},
        {"an ADTS frame shorter than its header", frame("\xFF\xF1\x50\x80\0\xDF\xFC"sv, 371) + adts, ""},
        {"an ADTS frame of a reserved sample rate", frame("\xFF\xF1\x74\x80\x2E\x7F\xFC"sv, 371) + adts, ""},
        {"an ADTS frame followed by one of another profile", adts + frame("\xFF\xF1\x90\x80\x2E\x7F\xFC"sv, 371), ""},
        {"FLAC whose first block is not STREAMINFO", flac("\x04\0\0\x22"sv, "\x10\0\x10\0\0\0\0\0\0\0\x0A\xC4\x40"sv), ""},
        {"FLAC whose STREAMINFO has another length", flac("\0\0\0\x21"sv, "\x10\0\x10\0\0\0\0\0\0\0\x0A\xC4\x40"sv), ""},
        {"FLAC without a sample rate", flac("\0\0\0\x22"sv, "\x10\0\x10\0\0\0\0\0\0\0\0\0\0"sv), ""},
        {"FLAC cut inside STREAMINFO", flac("\0\0\0\x22"sv, "\x10\0\x10\0\0\0\0\0\0\0\x0A\xC4\x40"sv).left(30), ""},
        {"WAVE with its data before its format", wave(chunk("data", QByteArray(8, '\0')) + chunk("fmt ", pcmFormat(1))), ""},
        {"WAVE with a chunk name that is not text", wave(chunk("\x01lst", "abcd") + chunk("fmt ", pcmFormat(1))), ""},
        {"WAVE whose format has no channel", wave(chunk("fmt ", pcmFormat(0))), ""},
        {"WAVE whose format is cut", wave(chunk("fmt ", pcmFormat(1))).left(30), ""},
        {"AVI without its header list", "RIFF" + littleEndian32(100) + "AVI " + chunk("JUNK", QByteArray(16, '\0')), ""},
        {"a program stream pack with a marker bit cleared", QByteArray(programStream).replace(4, 1, "\x40"), ""},
        {"a program stream pack not followed by a start code", programStream.left(14) + QByteArray(16, 'x'), ""},
        {"four transport stream packets", packets(188, 0, 4), ""},
        {"transport stream packets out of step", packets(188, 0, 2) + packets(187, 0, 3), ""},
        {"an FLV header of another size", bytes("FLV\x01\x05\0\0\0\x0A\0\0\0\0\x12"sv), ""},
        {"an FLV header with unknown flags", bytes("FLV\x01\x25\0\0\0\x09\0\0\0\0\x12"sv), ""},
        {"an ASF header object smaller than itself",
         bytes("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C\x10\0\0\0\0\0\0\0\x01\0\0\0\x01\x02"sv), ""},
        {"an SDP text", sdp, ""},
        {"an ffconcat list", ffconcat, ""},
        {"an M3U playlist", "#EXTM3U\n#EXTINF:2,clip\nclip.mp3\n", ""},
        {"a text that starts like an ID3 tag", "ID3 tags hold a song's title and artist.\n", ""},
        {"a text that starts like a RIFF file", "RIFF1234WAVE and then only words, no chunks at all.\n", ""},
        {"a text that starts like FLAC", "fLaC is the signature of a FLAC file; this is none.\n", ""},
        {"a file type box smaller than its header", bytes("\0\0\0\x04" "ftyp"sv), ""},
        {"a box of another type", bytes("\0\0\0\x20" "styp"sv), ""},
        {"a PNG image", bytes("\x89PNG\r\n\x1A\n"sv), ""},
        {"text", "xxxxxxxx", ""},
        {"fewer bytes than a box header", bytes("\0\0\0\x20" "fty"sv), ""},
        {"nothing", "", ""},
    };
    // An empty demuxer means no container was recognised.
    for (const auto &c : cases)
        EXPECT_EQ(videoDemuxerFor(c.start), c.demuxer) << c.name;
}

TEST(ContainerSignature, TheFramesAfterALargeTagAreReadWhereTheTagEnds)
{
    // A tag larger than the window read at the start (a picture in it): the frames behind it
    // are looked at where the tag says it ends, and nothing more than two windows is read.
    const QByteArray mp3 = frame("\xFF\xFB\x90\x64"sv, 417);
    // Three windows of tag, so the frames start well past the window read at the start.
    const int tagSize = int(3 * signatureWindow);
    // Four more windows of zeros make the file much longer than the reader is allowed to read.
    QByteArray file = id3(tagSize) + mp3 + mp3 + QByteArray(int(4 * signatureWindow), '\0');
    QBuffer buffer(&file);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(videoDemuxerFor(buffer), "mp3");
    // The reader never gets further than one window past the end of the ten-byte header and the
    // tag.
    EXPECT_LE(buffer.pos(), 10 + tagSize + signatureWindow);
    // Shifted by one byte, the frames no longer start where the tag ends.
    file.insert(10, 'x');
    QBuffer shifted(&file);
    ASSERT_TRUE(shifted.open(QIODevice::ReadOnly));
    EXPECT_EQ(videoDemuxerFor(shifted), "");
}
