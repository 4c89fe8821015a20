// The player's container check: which demuxer, if any, a cached file is opened with,
// decided from the file's own bytes. The input is the whole file.
// Properties: the decision is the same every time and for the file and its bytes alike; it
// is empty or the demuxer of one of the known containers; the check reads at most one
// window at the start and, behind an ID3 tag only, one more where the tag ends; and it
// reads no byte past those the file gave it (with AddressSanitizer, the unfilled rest of
// every read buffer is poisoned).
// The seeds are the first few kilobytes of files of each container written by ffmpeg, and
// texts that start like one.
#include "FuzzSupport.h"

#include "media/views/ContainerSignature.h"

#include <QIODevice>
#include <QList>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <sanitizer/asan_interface.h>

using namespace CoreAsset;

namespace {

// The input as a random-access file that records where it is read, and that hands out
// nothing more than its bytes.
class RecordingFile : public QIODevice
{
public:
    struct Read
    {
        qint64 at;
        qint64 delivered;
        bool operator==(const Read &) const = default;
    };

    explicit RecordingFile(const QByteArray &bytes) : m_bytes(bytes) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    qint64 size() const override { return m_bytes.size(); }
    const QList<Read> &reads() const { return m_reads; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 at = pos();
        const qint64 count = std::clamp<qint64>(m_bytes.size() - at, 0, maxSize);
        std::memcpy(data, m_bytes.constData() + at, size_t(count));
        // The byte after the data is the array's terminating NUL, written by the caller.
        if (maxSize > count + 1)
            ASAN_POISON_MEMORY_REGION(data + count + 1, size_t(maxSize - count - 1));
        if (count > 0)
            m_reads.append({at, count});
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    QList<Read> m_reads;
};

const QList<QByteArray> knownDemuxers = {"mov", "matroska", "ogg", "mp3", "aac", "flac",
                                         "wav", "avi", "mpeg", "mpegts", "flv", "asf"};

QString describe(const QList<RecordingFile::Read> &reads)
{
    QStringList parts;
    for (const RecordingFile::Read &read : reads)
        parts.append(QStringLiteral("%1 bytes at %2").arg(read.delivered).arg(read.at));
    return parts.join(QStringLiteral(", "));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QuillonFuzz::InputScope scope;
    const QByteArray input = QuillonFuzz::bytes(data, size);

    RecordingFile file(input);
    const QByteArray demuxer = videoDemuxerFor(file);
    QuillonFuzz::check(demuxer.isEmpty() || knownDemuxers.contains(demuxer),
                       "the demuxer is one of the known containers'", QString::fromLatin1(demuxer.toHex()));

    RecordingFile again(input);
    QuillonFuzz::check(videoDemuxerFor(again) == demuxer, "the decision is the same every time");
    QuillonFuzz::check(again.reads() == file.reads(), "the same reads every time");
    QuillonFuzz::check(videoDemuxerFor(input) == demuxer, "the file and its bytes get the same decision");

    const QList<RecordingFile::Read> &read = file.reads();
    const QString reads = describe(read);
    QuillonFuzz::check(read.size() <= (input.startsWith("ID3") ? 2 : 1), "one read, a second one behind an ID3 tag", reads);
    for (qsizetype i = 0; i < read.size(); ++i) {
        QuillonFuzz::check(read[i].delivered <= signatureWindow, "no read is larger than the window", reads);
        QuillonFuzz::check(i == 0 ? read[i].at == 0 : read[i].at >= 10,
                           "the start is read first, and the second read lies behind the tag's header", reads);
    }
    return 0;
}
