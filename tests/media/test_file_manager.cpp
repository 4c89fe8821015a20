/*
 * Tests the media cache that stores each item as a media file plus a JSON record, both named
 * "<contract>_<token>" in a "sable_wick" folder under a configurable caches location. They drive
 * the manager through saving from memory or from a streamed download, reading items back, and
 * resolving local URLs. They also cover refusing unsafe or over-long names, keeping the previous
 * pair when a save fails, and sweeping abandoned downloads and orphaned media while flock locks
 * coordinate with writers. Each test points the manager and the shared log at fresh temporary
 * folders, so logged messages and cache entries can be counted exactly. Several checks read /proc
 * and use flock, so the file assumes Linux.
 */
#include "foundation/CoreLog/Log.h"
#include "media/FileManager.h"
#include "support/FileSizeLimit.h"
#include "support/QStringPrinting.h"
#include "support/TestFiles.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <stdexcept>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

using CoreAsset::Asset;
using CoreAsset::FileManager;
using CoreAsset::FileType;
using Identifier = CoreAsset::FileType::Identifier;
using ErrorKind = CoreAsset::FileManager::FileManagerErrors::Kind;
using Platform::UrlText;
using QuillonTest::readFile;
using QuillonTest::writeFile;

namespace {

// Runs the call and returns the kind of FileManagerErrors it throws, or nullopt when it returns
// normally; any other exception type is not caught here and propagates to the test.
template<class Call>
std::optional<ErrorKind> errorOf(Call &&call)
{
    try {
        call();
    } catch (const FileManager::FileManagerErrors &error) {
        // Every FileManagerErrors thrown is checked to carry, as its message, exactly the raw text
        // of its kind, so tests that compare kinds also cover the message.
        EXPECT_EQ(error.message(), FileManager::FileManagerErrors::rawValue(error.kind()));
        return error.kind();
    }
    return std::nullopt;
}

// Each test gets its own caches and documents folders; the manager sees the caches one through a
// location callback, and the shared log writes under the documents one.
class FileManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The callback is stored and called later, so the path is captured by value; it lists one
        // absolute folder, inside which the manager makes "sable_wick".
        m_manager.setCachesLocations([path = m_caches.path()] { return QStringList{path}; });
        // The log is a process-wide singleton, so it is reset before each test to keep messages of
        // earlier tests out of loggedMessages().
        CoreLog::Log::copy().resetForTesting();
        CoreLog::Log::copy().setDocumentsLocations([path = m_documents.path()] { return QStringList{path}; });
    }

    void TearDown() override
    {
        // Clears the documents callback before the temporary folder is deleted, so the singleton
        // keeps no path to a removed folder after this test.
        CoreLog::Log::copy().setDocumentsLocations(nullptr);
        CoreLog::Log::copy().resetForTesting();
    }

    QString cachePath(const QString &name = {}) const
    {
        // The folder the manager is expected to use: "sable_wick" inside the test's caches folder;
        // with a name, a file inside it.
        const QString folder = m_caches.filePath(QStringLiteral("sable_wick"));
        return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
    }

    QStringList cacheEntries() const
    {
        // Hidden and system entries are listed too, so dot-prefixed downloads and temporary files
        // count, and entries come back sorted by name to compare with sorted lists.
        return QDir(cachePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                           QDir::Name);
    }

    // The messages that the media store logged in this test.
    QStringList loggedMessages() const
    {
        // Every file in the log folder is read, so messages are gathered whatever names the log
        // gives its files.
        const QString logs = m_documents.filePath(QStringLiteral("logs"));
        QStringList messages;
        for (const QString &name : QDir(logs).entryList(QDir::Files)) {
            // Each non-empty line is cut after its second " | " separator, keeping the message
            // text: "a | b | Missing cache URL." yields "Missing cache URL.".
            for (const QString &line : QString::fromUtf8(readFile(logs + "/" + name)).split('\n', Qt::SkipEmptyParts))
                messages.append(line.section(QStringLiteral(" | "), 2));
        }
        return messages;
    }

    // Members are destroyed in reverse order, so m_manager goes before both temporary folders are
    // removed.
    QTemporaryDir m_caches;
    QTemporaryDir m_documents;
    FileManager m_manager;
};

const QString errorMarker = QString::fromUtf8("\xF0\x9F\x9B\x91");

} // namespace

TEST_F(FileManagerTest, SavesMediaAndRecordAndReadsThemBack)
{
    // The cache folder does not exist before the first save; saving makes it.
    EXPECT_FALSE(QFileInfo::exists(cachePath()));
    const FileType png("png", Identifier::image);
    // Media are named "<contract>_<token>.<extension>" and the local URL is stored relative to the
    // cache folder, while the record "<contract>_<token>" has no extension.
    const Asset saved = m_manager.saveAsset("0xab12", "7", "PNGBYTES", png, UrlText("https://media.example/7.png"));

    EXPECT_EQ(saved, Asset(png, UrlText("https://media.example/7.png"), UrlText("0xab12_7.png")));
    // Exactly two entries: the record and the media, with no temporary file of the save left
    // behind.
    EXPECT_EQ(cacheEntries(), QStringList({"0xab12_7", "0xab12_7.png"}));
    EXPECT_EQ(readFile(cachePath("0xab12_7.png")), QByteArray("PNGBYTES"));
    // The record is the Asset, and the write of the media beside it.
    QJsonObject record = QJsonDocument::fromJson(readFile(cachePath("0xab12_7"))).object();
    // take() removes the media-write part, so the remainder must equal the Asset's own JSON
    // exactly, with no other keys.
    const QJsonObject mediaWrite = record.take("mediaWrite").toObject();
    EXPECT_EQ(record, saved.toJson());
    // The record notes the media's size in bytes: "PNGBYTES" is 8.
    EXPECT_EQ(mediaWrite.value("size"), QJsonValue(8));
    // The modification time is kept as a decimal string; divided by a million it equals
    // milliseconds since the epoch, so it is stored at nanosecond resolution.
    EXPECT_EQ(mediaWrite.value("modified").toString().toLongLong() / 1'000'000,
              QFileInfo(cachePath("0xab12_7.png")).lastModified().toMSecsSinceEpoch());
    EXPECT_EQ(m_manager.cachedAsset("0xab12", "7"), saved);
    // fileUrl turns the relative local URL into the absolute path inside the cache folder.
    EXPECT_EQ(m_manager.fileUrl(saved), cachePath("0xab12_7.png"));
    EXPECT_EQ(m_manager.cacheDirectory(), cachePath());

    // Another kind and an item never saved.
    const Asset video = m_manager.saveAsset("0xab12", "42", "MP4", FileType("mp4", Identifier::video),
                                            UrlText("https://media.example/v.mp4?x=1"));
    // The query of the remote URL plays no part in the local name; only contract, token and the
    // type's extension do.
    EXPECT_EQ(video.localUrl().text(), QStringLiteral("0xab12_42.mp4"));
    EXPECT_EQ(video.remoteUrl().text(), QStringLiteral("https://media.example/v.mp4?x=1"));
    EXPECT_EQ(m_manager.cachedAsset("0xab12", "8"), std::nullopt);

    // Media without an extension get a name apart from their record.
    const Asset bare = m_manager.saveAsset("0xab12", "9", "RAW", FileType("", Identifier::unknown),
                                           UrlText("https://media.example/9"));
    // Without an extension the media must not share the record's name; the names test below shows
    // that they get ".media".
    EXPECT_NE(bare.localUrl().text(), QStringLiteral("0xab12_9"));
    EXPECT_EQ(readFile(*m_manager.fileUrl(bare)), QByteArray("RAW"));
    EXPECT_EQ(m_manager.cachedAsset("0xab12", "9"), bare);
    // Successful saves log nothing.
    EXPECT_TRUE(loggedMessages().isEmpty());
}

TEST_F(FileManagerTest, SavingAgainReplacesBothFiles)
{
    // The same contract and token saved twice: the second save replaces media and record,
    // including the remote URL.
    m_manager.saveAsset("0xab12", "7", "first", FileType("png", Identifier::image), UrlText("https://a.example/1.png"));
    const Asset second = m_manager.saveAsset("0xab12", "7", "second!", FileType("png", Identifier::image),
                                             UrlText("https://a.example/2.png"));
    EXPECT_EQ(readFile(cachePath("0xab12_7.png")), QByteArray("second!"));
    EXPECT_EQ(m_manager.cachedAsset("0xab12", "7"), second);
    // Still two entries, so the replacement leaves no leftover temporary files.
    EXPECT_EQ(cacheEntries(), QStringList({"0xab12_7", "0xab12_7.png"}));
}

TEST_F(FileManagerTest, UnsafeNamesAreRejectedAndNothingIsWritten)
{
    m_manager.cacheDirectory(); // the folder exists; only names are at stake
    const struct
    {
        QString contract;
        QString token;
        QString extension;
    } cases[] = {
        {"0xab/../../escape", "1", "png"},
        {"0xab", "../1", "png"},
        {"0xab", "1/2", "png"},
        {"0xab", "a\\b", "png"},
        {"0xab", QString("1") + QChar(0), "png"},
        {"0xab", "1\n", "png"},
        {"0xab", QString("1") + QChar(0x85), "png"},
        {"0xab", "1", "p/ng"},
        {"0xab", "1", "png\x01"},
        {"/tmp/x", "1", "png"},
    };
    // Each unsafe part is tried through both save paths, and each refusal must log one message.
    for (const auto &c : cases) {
        const std::string label = (c.contract + "_" + c.token + "." + c.extension).toStdString();
        const FileType type(c.extension, Identifier::image);
        EXPECT_EQ(errorOf([&] { m_manager.saveAsset(c.contract, c.token, "x", type, UrlText("https://a.example/x")); }),
                  ErrorKind::failedToCreateFileUrl)
            << label;
        // A real download file of the cache folder, so the refusal must also remove it rather than
        // leave it behind.
        const QString download = m_manager.temporaryFilePath();
        EXPECT_EQ(errorOf([&] {
                      m_manager.saveAssetFromFile(c.contract, c.token, download, type, UrlText("https://a.example/x"));
                  }),
                  ErrorKind::failedToCreateFileUrl)
            << label;
        EXPECT_FALSE(QFileInfo::exists(download)) << "the download is removed";
        // Nothing is readable under the refused name either.
        EXPECT_EQ(m_manager.cachedAsset(c.contract, c.token), std::nullopt) << label;
    }
    // No file was written for any case, not even a record or a temporary file.
    EXPECT_TRUE(cacheEntries().isEmpty()) << cacheEntries().join(' ').toStdString();
    // The caches root holds only "sable_wick", so no name with "..", a slash or an absolute path
    // wrote outside it.
    EXPECT_EQ(QDir(m_caches.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"sable_wick"});
    const QStringList logged = loggedMessages();
    // Two refusals per case, one per save path, each logged once and all with the same text.
    EXPECT_EQ(logged.size(), 2 * int(std::size(cases)));
    EXPECT_EQ(logged.count("Failed to create file URL."), logged.size());
}

TEST_F(FileManagerTest, NamesTooLongForTheFileSystemAreRefusedLikeUnsafeOnes)
{
    ASSERT_TRUE(m_manager.cacheDirectory());
    // The longest file name the cache folder's file system allows; pathconf gives -1 when it
    // cannot tell, and 255 is used then.
    long longest = ::pathconf(QFile::encodeName(cachePath()).constData(), _PC_NAME_MAX);
    if (longest <= 0)
        longest = 255;
    // The bytes of the longest token id: "0xab12_", the token, ".png", and QSaveFile's
    // ".XXXXXX" beside the name. ".media" (no extension) takes two more.
    const qsizetype room = longest - 7 - 4 - 7;
    const QString eAcute = QString::fromUtf8("\xC3\xA9"); // two bytes
    const struct
    {
        QString token;
        QString extension;
        bool saved;
    } cases[] = {
        {QString(room, 'a'), "png", true},
        {QString(room + 1, 'a'), "png", false},
        {QString(250, 'a'), "png", false},
        {QString(room - 2, 'a'), "", true},
        {QString(room - 1, 'a'), "", false},
        {eAcute.repeated(room / 2), "png", true},
        {eAcute.repeated(room / 2 + 1), "png", false}, // fewer characters than room, more bytes
    };
    // Counts refused saves over both paths, to match the number of logged messages at the end.
    int refused = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.token.size() << " characters, extension \"" << c.extension.toStdString() << '"');
        const FileType type(c.extension, Identifier::image);
        const UrlText remote("https://a.example/x");
        // Each case is tried in memory and from a download; the streamed download is written first
        // so it has bytes to move in.
        for (const bool streamed : {false, true}) {
            const QString download = streamed ? m_manager.temporaryFilePath() : QString();
            if (streamed)
                writeFile(download, "bytes");
            const auto save = [&] {
                return streamed ? m_manager.saveAssetFromFile("0xab12", c.token, download, type, remote)
                                : m_manager.saveAsset("0xab12", c.token, "bytes", type, remote);
            };
            if (c.saved) {
                const Asset saved = save();
                EXPECT_EQ(m_manager.cachedAsset("0xab12", c.token), saved);
            } else {
                EXPECT_EQ(errorOf(save), ErrorKind::failedToCreateFileUrl);
                EXPECT_EQ(m_manager.cachedAsset("0xab12", c.token), std::nullopt);
                ++refused;
            }
            // Whether kept or refused, the streamed download must not stay under its own name.
            if (streamed) {
                EXPECT_FALSE(QFileInfo::exists(download)) << "the download is moved in or removed";
            }
        }
    }
    QStringList saved;
    for (const auto &c : cases) {
        // The expected folder holds, for each kept case, the record and the media, which are named
        // ".media" when there is no extension.
        if (c.saved)
            saved << "0xab12_" + c.token << "0xab12_" + c.token + (c.extension.isEmpty() ? ".media" : "." + c.extension);
    }
    saved.sort();
    EXPECT_EQ(cacheEntries(), saved);
    // One message per refusal: 4 refused cases tried two ways make 8.
    EXPECT_EQ(loggedMessages(), QStringList(refused, "Failed to create file URL."));
}

TEST_F(FileManagerTest, UnreadableRecordsGiveNoResultAndLogNothing)
{
    m_manager.saveAsset("0xab12", "1", "x", FileType("png", Identifier::image), UrlText("https://a.example/1.png"));
    // An empty file, broken JSON, a JSON array, an identifier naming two kinds at once, and a
    // record without its remote URL: each must read as no item.
    const QByteArray records[] = {
        "",
        "{not json",
        "[]",
        R"({"fileType":{"pathExtension":"png","identifier":{"image":{},"video":{}}},"remoteUrl":"https://a.example/1.png","localUrl":"0xab12_1.png"})",
        R"({"fileType":{"pathExtension":"png","identifier":{"image":{}}},"localUrl":"0xab12_1.png"})",
    };
    for (const QByteArray &record : records) {
        // Each bad record replaces the good one in turn, while the media from the save above stay
        // in place.
        writeFile(cachePath("0xab12_1"), record);
        EXPECT_EQ(m_manager.cachedAsset("0xab12", "1"), std::nullopt) << record.toStdString();
    }
    // A folder where the record should be.
    QFile::remove(cachePath("0xab12_1"));
    // A folder with the record's name cannot be read as a record either.
    QDir().mkpath(cachePath("0xab12_1"));
    EXPECT_EQ(m_manager.cachedAsset("0xab12", "1"), std::nullopt);
    // Unreadable records are treated as absent, not as errors, so nothing is logged.
    EXPECT_TRUE(loggedMessages().isEmpty());
}

TEST_F(FileManagerTest, InterruptedSaveLeavesThePreviousPairReadable)
{
    const FileType png("png", Identifier::image);
    const Asset good = m_manager.saveAsset("0xab12", "7", "good", png, UrlText("https://a.example/good.png"));
    // The hook runs inside each save just before it puts its files in place; throwing there stands
    // in for a failure at that step.
    m_manager.setBeforeCommitHook([] { throw std::runtime_error("disk gone"); });

    // The hook's exception reaches the caller unchanged, not wrapped in a FileManagerErrors.
    EXPECT_THROW(m_manager.saveAsset("0xab12", "7", "new bytes", png, UrlText("https://a.example/new.png")),
                 std::runtime_error);
    const QString download = m_manager.temporaryFilePath();
    writeFile(download, "streamed bytes");
    // A gif would add a different media name; the check below shows nothing of it stays.
    EXPECT_THROW(m_manager.saveAssetFromFile("0xab12", "7", download, FileType("gif", Identifier::image),
                                             UrlText("https://a.example/new.gif")),
                 std::runtime_error);

    // The pair from before the failed saves is still whole: same record, same bytes.
    EXPECT_EQ(m_manager.cachedAsset("0xab12", "7"), good);
    EXPECT_EQ(readFile(*m_manager.fileUrl(good)), QByteArray("good"));
    EXPECT_EQ(cacheEntries(), QStringList({"0xab12_7", "0xab12_7.png"})) << "no half-written files stay behind";
}

using QuillonTest::FileSizeLimit;

TEST_F(FileManagerTest, ASaveWhoseRecordDoesNotFitLeavesThePreviousPair)
{
    // Records take a few hundred bytes: with files held to 64 bytes, the new media fit and
    // their record does not.
    const FileType png("png", Identifier::image);
    // Saves new bytes over item 7, from memory or from a download, with the optional size limit in
    // force only while the save runs: limit lives in this lambda's scope and the return expression
    // is evaluated before it is destroyed.
    const auto saveNew = [&](bool streamed, std::optional<qint64> fileSizeLimit) {
        const UrlText remote("https://a.example/new.png");
        QString download;
        if (streamed) {
            download = m_manager.temporaryFilePath();
            writeFile(download, "new bytes");
        }
        std::optional<FileSizeLimit> limit;
        if (fileSizeLimit)
            limit.emplace(*fileSizeLimit);
        return streamed ? m_manager.saveAssetFromFile("0xab12", "7", download, png, remote)
                        : m_manager.saveAsset("0xab12", "7", "new bytes", png, remote);
    };
    // The failure expected is on the record, not the media: "Could not write <record path>: "
    // followed by the system's text for EFBIG.
    const QString recordError =
        "Could not write " + cachePath("0xab12_7") + ": " + QString::fromLocal8Bit(std::strerror(EFBIG));
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "in memory");
        // Each round starts from a fresh good pair, since the second half of the previous round
        // replaced it.
        const Asset good = m_manager.saveAsset("0xab12", "7", "good", png, UrlText("https://a.example/good.png"));
        try {
            saveNew(streamed, 64);
            // Reached only when the save did not throw, which means a record larger than the limit
            // was written.
            ADD_FAILURE() << "saved with a record that did not fit: " << readFile(cachePath("0xab12_7")).size() << " bytes";
        } catch (const FileManager::FileSystemError &error) {
            EXPECT_EQ(error.message(), recordError);
        }
        EXPECT_EQ(m_manager.cachedAsset("0xab12", "7"), good);
        EXPECT_EQ(readFile(cachePath("0xab12_7.png")), QByteArray("good"));
        EXPECT_EQ(cacheEntries(), QStringList({"0xab12_7", "0xab12_7.png"})) << "nothing of the failed save stays";

        // Where the record fits, the same save goes through.
        const Asset saved = saveNew(streamed, std::nullopt);
        EXPECT_EQ(m_manager.cachedAsset("0xab12", "7"), saved);
        EXPECT_EQ(readFile(cachePath("0xab12_7.png")), QByteArray("new bytes"));
        EXPECT_EQ(cacheEntries(), QStringList({"0xab12_7", "0xab12_7.png"}));
    }
    // The file-system error is thrown without being logged.
    EXPECT_TRUE(loggedMessages().isEmpty());
}

TEST_F(FileManagerTest, StreamedDownloadsAreMovedIntoPlace)
{
    const QString download = m_manager.temporaryFilePath();
    // Downloads are made inside the cache folder itself, and each call gives a new name.
    EXPECT_EQ(QFileInfo(download).absolutePath(), cachePath());
    EXPECT_NE(m_manager.temporaryFilePath(), download);
    writeFile(download, "streamed video");
    const Asset saved = m_manager.saveAssetFromFile("KT1abc", "3", download, FileType("mp4", Identifier::video),
                                                    UrlText("https://media.example/3.mp4"));
    // The download is moved to the media's place, so its old path no longer exists.
    EXPECT_FALSE(QFileInfo::exists(download));
    EXPECT_EQ(readFile(cachePath("KT1abc_3.mp4")), QByteArray("streamed video"));
    EXPECT_EQ(m_manager.cachedAsset("KT1abc", "3"), saved);

    // Only download files of the cache folder are moved in; anything else is left alone.
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("outside.part");
    writeFile(outside, "outside");
    const QString relative = QStringLiteral("relative.part");
    // A file outside the folder, existing media of the folder, a relative name and the folder
    // itself are each refused as a source.
    for (const QString &path : {outside, cachePath("KT1abc_3.mp4"), relative, cachePath()}) {
        EXPECT_EQ(errorOf([&] {
                      m_manager.saveAssetFromFile("KT1abc", "4", path, FileType("mp4", Identifier::video),
                                                  UrlText("https://media.example/4.mp4"));
                  }),
                  ErrorKind::failedToCreateFileUrl)
            << path.toStdString();
    }
    // A refused outside file is neither moved nor removed.
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_EQ(readFile(cachePath("KT1abc_3.mp4")), QByteArray("streamed video"));
    EXPECT_EQ(m_manager.cachedAsset("KT1abc", "4"), std::nullopt);
}

TEST_F(FileManagerTest, CacheFolderFailuresAreLoggedThenThrown)
{
    // No caches folder at all.
    m_manager.setCachesLocations([] { return QStringList(); });
    const FileType png("png", Identifier::image);
    EXPECT_EQ(errorOf([&] { m_manager.saveAsset("0xab", "1", "x", png, UrlText("https://a.example/x")); }),
              ErrorKind::missingCacheUrl);
    // clearCache throws the same kind as saving does when no folder is known.
    EXPECT_EQ(errorOf([&] { m_manager.clearCache(); }), ErrorKind::missingCacheUrl);
    EXPECT_EQ(m_manager.cachedAsset("0xab", "1"), std::nullopt);
    // cacheDirectory and cachedAsset report the missing folder as nullopt rather than throwing,
    // but they still log it.
    EXPECT_EQ(m_manager.cacheDirectory(), std::nullopt);

    // A relative caches folder is treated as none, never the working folder.
    m_manager.setCachesLocations([] { return QStringList{"relative/caches"}; });
    // requireCacheDirectory is the throwing form of cacheDirectory.
    EXPECT_EQ(errorOf([&] { m_manager.requireCacheDirectory(); }), ErrorKind::missingCacheUrl);

    // A caches folder in which no folder can be made.
    const QString blocker = m_caches.filePath("blocker");
    // A plain file used as the caches location, so "sable_wick" cannot be made inside it.
    writeFile(blocker, "a file, not a folder");
    m_manager.setCachesLocations([blocker] { return QStringList{blocker}; });
    EXPECT_EQ(errorOf([&] { m_manager.saveAsset("0xab", "1", "x", png, UrlText("https://a.example/x")); }),
              ErrorKind::failedToCreateCacheUrl);
    EXPECT_EQ(m_manager.cachedAsset("0xab", "1"), std::nullopt);

    const QStringList logged = loggedMessages();
    EXPECT_EQ(logged.count("Missing cache URL."), 4); // save, cached, cacheDirectory, require
    EXPECT_EQ(logged.count("Failed to create cache URL."), 2);
    EXPECT_EQ(logged.filter("FileManagerErrors").size(), 1) << "clearCache logs the error's description";
    // 4 + 2 + 1 = 7, so no other messages were logged: the relative location and the blocked
    // folder log nothing beyond these.
    EXPECT_EQ(logged.size(), 7);
}

TEST_F(FileManagerTest, FilesResolveInsideTheCacheFolderOnly)
{
    const Asset saved = m_manager.saveAsset("0xab12", "7", "bytes", FileType("png", Identifier::image),
                                            UrlText("https://a.example/7.png"));
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("secret.png");
    writeFile(outside, "secret");
    const QString previousFolder = QDir::currentPath();
    QDir::setCurrent(elsewhere.path()); // a relative name must not find this one
    // The working folder is put back even when an assertion ends the test early.
    const auto restoreFolder = qScopeGuard([&] { QDir::setCurrent(previousFolder); });
    const FileType png("png", Identifier::image);
    const UrlText remote("https://a.example/x");

    const struct
    {
        QString localUrl;
        bool found;
    } cases[] = {
        {"0xab12_7.png", true},
        {cachePath("0xab12_7.png"), true},
        {QUrl::fromLocalFile(cachePath("0xab12_7.png")).toString(), true},
        {"0xab12_8.png", false},
        {"secret.png", false},
        {outside, false},
        {QUrl::fromLocalFile(outside).toString(), false},
        {"../sable_wick/0xab12_7.png", false},
        {cachePath("../blocker"), false},
        {"https://a.example/7.png", false},
    };
    for (const auto &c : cases) {
        // Only whether a path comes back is checked per case; the path itself is checked for the
        // saved asset below.
        EXPECT_EQ(m_manager.fileUrl(Asset(png, remote, UrlText(c.localUrl))).has_value(), c.found)
            << c.localUrl.toStdString();
    }
    EXPECT_EQ(m_manager.fileUrl(saved), cachePath("0xab12_7.png"));

    // resolvedFileURL gives an existing absolute path back as it is, even outside the cache
    // folder, while bare names are looked up only in the cache folder and never in the working
    // folder.
    EXPECT_EQ(m_manager.resolvedFileURL(outside), outside);
    EXPECT_EQ(m_manager.resolvedFileURL("0xab12_7.png"), cachePath("0xab12_7.png"));
    EXPECT_EQ(m_manager.resolvedFileURL("secret.png"), std::nullopt);
    EXPECT_EQ(m_manager.resolvedFileURL("nowhere.png"), std::nullopt);

    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    // A real PNG written straight into the cache folder, with no record, so imageAtPath works on
    // paths alone.
    ASSERT_TRUE(image.save(cachePath("red.png")));
    ASSERT_TRUE(m_manager.imageAtPath("red.png").has_value());
    EXPECT_EQ(m_manager.imageAtPath("red.png")->pixelColor(1, 1), QColor(Qt::red));
    // A name that resolves but whose bytes do not decode gives no image rather than an error.
    EXPECT_EQ(m_manager.imageAtPath("0xab12_7.png"), std::nullopt) << "bytes that are no image";
}

TEST_F(FileManagerTest, ConcurrentSavesOfDifferentItemsAllLand)
{
    QList<int> tokens;
    // 24 items, each with 1000 copies of its own number as bytes, so a mix-up between concurrent
    // saves would show in the bytes read back.
    for (int i = 0; i < 24; ++i)
        tokens.append(i);
    // blockingMap runs the saves on the global thread pool in parallel and returns only when all
    // have finished.
    QtConcurrent::blockingMap(tokens, [this](int token) {
        const QString id = QString::number(token);
        m_manager.saveAsset("0xab12", id, id.toUtf8().repeated(1000), FileType("bin", Identifier::unknown),
                            UrlText("https://a.example/" + id));
    });
    for (int token : tokens) {
        const QString id = QString::number(token);
        const std::optional<Asset> asset = m_manager.cachedAsset("0xab12", id);
        // ASSERT stops at the first missing item, since fileUrl below needs a value.
        ASSERT_TRUE(asset.has_value()) << token;
        EXPECT_EQ(readFile(*m_manager.fileUrl(*asset)), id.toUtf8().repeated(1000));
    }
}

// A file in the cache folder, last modified that many seconds ago.
void writeAged(const QString &path, qint64 ageSeconds)
{
    // The file is replaced with fresh content, then given a modification time in the past.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("partial");
    // Flushed before the time is set, because bytes written later would move the modification time
    // back to now.
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
}

// The file held locked through a descriptor of its own, as a writer in another process holds it.
class HeldFile
{
public:
    // O_CLOEXEC keeps the descriptor, and so the lock, out of child processes. A flock lock
    // belongs to this open descriptor, so the manager's own opens of the file meet it as they
    // would a lock held by another process.
    explicit HeldFile(const QString &path) : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC))
    {
        EXPECT_GE(m_fd, 0) << path.toStdString();
        // LOCK_NB fails at once instead of blocking if someone already holds the file.
        EXPECT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0) << path.toStdString();
    }
    // Closing the descriptor releases the lock.
    ~HeldFile() { ::close(m_fd); }
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

private:
    int m_fd;
};

// How many descriptors of this process hold files of the folder's file system that are
// removed, and whose space therefore stays taken.
int removedFilesHeld(const QString &folder)
{
    // The folder's device is taken first, so held files on other file systems are not counted.
    struct stat folderInfo{};
    EXPECT_EQ(::stat(QFile::encodeName(folder).constData(), &folderInfo), 0);
    int count = 0;
    // Each entry of /proc/self/fd is a link to a file this process has open; stat follows it to
    // the file itself.
    const QString descriptors = QStringLiteral("/proc/self/fd");
    for (const QString &fd : QDir(descriptors).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat info{};
        // Only regular files on the folder's device with no links left count: removed from the
        // folder but still open.
        if (::stat(QFile::encodeName(descriptors + '/' + fd).constData(), &info) == 0 && S_ISREG(info.st_mode)
            && info.st_dev == folderInfo.st_dev && info.st_nlink == 0) {
            ++count;
        }
    }
    return count;
}

TEST_F(FileManagerTest, DownloadFilesAreRemovedOnlyWhenTheirWriterIsGone)
{
    // This store's own download in flight (the sweep of the folder's first use done first).
    const QString ownDownload = m_manager.temporaryFilePath();
    // The first use of the folder starts a sweep on the global thread pool; waiting for it keeps
    // it from acting on the files written below.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60'000));

    const qint64 hours = 3600;
    const struct
    {
        const char *name;
        qint64 ageSeconds;
        bool held;
    } downloads[] = {
        {".download-AbC123.part", 2 * hours, false},
        {".download-zzzzzz.part", 2 * hours, false},
        {".download-XyZ789.part", 60, false},        // its writer was killed a minute ago
        {".download-s1ow00.part", 2 * hours, true},  // a slow transfer that is still running
        {".download-l1v3ly.part", 0, true},
    };
    std::vector<std::unique_ptr<HeldFile>> holders;
    for (const auto &download : downloads) {
        // Each file is written with its age, then the held ones are locked as a running writer
        // would lock them.
        writeAged(cachePath(download.name), download.ageSeconds);
        if (download.held)
            holders.push_back(std::make_unique<HeldFile>(cachePath(download.name)));
    }
    // Media, records and files of other names stay, however old.
    for (const char *name : {"0xab12_7", "0xab12_7.png", "download-AbC123.part", ".download-AbC123.tmp", "x.part"})
        writeAged(cachePath(name), 2 * hours);
    // A folder with a download's name is not a file and must be left alone.
    ASSERT_TRUE(QDir().mkpath(cachePath(".download-folder.part")));

    // The cutoff is one hour ago.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-hours);
    QStringList removed = FileManager::removeStaleDownloads(cachePath(), cutoff);
    removed.sort();
    // The three unlocked downloads go, including the one only a minute old, while the locked ones
    // stay even at two hours; of these files, the lock decides and not the age.
    EXPECT_EQ(removed, QStringList({".download-AbC123.part", ".download-XyZ789.part", ".download-zzzzzz.part"}));
    // Only ".download-*.part" files are candidates: other names, other suffixes, the folder and
    // this store's own download, which it holds, all remain.
    QStringList expected = {".download-AbC123.tmp", ".download-folder.part", ".download-l1v3ly.part",
                            ".download-s1ow00.part",  "0xab12_7",  "0xab12_7.png", "download-AbC123.part",
                            "x.part",                 QFileInfo(ownDownload).fileName()};
    expected.sort();
    EXPECT_EQ(cacheEntries(), expected);

    // Once their writers let go, they are abandoned too; this store's own download is kept
    // until it is moved in.
    holders.clear();
    // With the locks released, the two remaining downloads go at once, the one written just now
    // included.
    removed = FileManager::removeStaleDownloads(cachePath(), cutoff);
    removed.sort();
    EXPECT_EQ(removed, QStringList({".download-l1v3ly.part", ".download-s1ow00.part"}));
    // This store's own download survived both sweeps and can still be moved in.
    writeFile(ownDownload, "streamed");
    m_manager.saveAssetFromFile("0xab12", "8", ownDownload, FileType("png", Identifier::image),
                                UrlText("https://a.example/8.png"));
    EXPECT_EQ(readFile(cachePath("0xab12_8.png")), QByteArray("streamed"));

    // A download that its writer removed (a failed transfer) is let go at the next one, and
    // with it the space it held.
    const int removedBefore = removedFilesHeld(cachePath());
    // The store keeps its download open; removing the file while it is open leaves one more
    // removed file held.
    ASSERT_TRUE(QFile::remove(m_manager.temporaryFilePath()));
    EXPECT_EQ(removedFilesHeld(cachePath()), removedBefore + 1);
    // Making the next download releases the descriptor of the previous one, and with it the space.
    m_manager.temporaryFilePath();
    EXPECT_EQ(removedFilesHeld(cachePath()), removedBefore);
}

TEST_F(FileManagerTest, AbandonedDownloadsAreSweptAtStartAndWhenDownloadsStart)
{
    // The folder is made by the test, so the manager's first use below is the one that triggers
    // the start-up sweep.
    ASSERT_TRUE(QDir().mkpath(cachePath()));
    // A download that a killed process left behind a moment ago, and one that another
    // process is writing.
    writeAged(cachePath(".download-k1ll3d.part"), 0);
    const QString othersDownload = cachePath(".download-0th3rs.part");
    QProcess writer;
    // The shell opens the file for appending on descriptor 9, takes an exclusive flock on it,
    // prints "held" once it has the lock, then sleeps in place of writing.
    writer.start("sh", {"-c", R"(exec 9>>"$1" && flock -x 9 && echo held && exec sleep 600)", "sh", othersDownload});
    const auto stopWriter = qScopeGuard([&] {
        writer.kill();
        writer.waitForFinished();
    });
    // The sweep must not start before the other process holds its lock, so the test waits for its
    // "held" line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return writer.readAllStandardOutput().contains("held"); }, 30'000));
    // Media that a cut-off save left without their record, beside a whole pair.
    const FileType png("png", Identifier::image);
    writeFile(cachePath("0xab12_8.png"), "no record");
    // A whole pair for item 7 whose record names its media, beside media for item 8 that have no
    // record.
    writeFile(cachePath("0xab12_7"), Asset(png, UrlText("https://a.example/7.png"), UrlText("0xab12_7.png")).toJsonBytes());
    writeFile(cachePath("0xab12_7.png"), "whole");

    // The first use of the cache folder, as at a start.
    ASSERT_TRUE(m_manager.cacheDirectory());
    // The sweep runs in the background, so its effects are polled for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(cachePath(".download-k1ll3d.part")); }, 30'000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(cachePath("0xab12_8.png")); }, 30'000));
    // Once the pool is idle the sweep has finished, so what remains after this was kept on
    // purpose.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60'000));
    EXPECT_TRUE(QFileInfo::exists(othersDownload)) << "a live writer's file stays";
    EXPECT_EQ(readFile(cachePath("0xab12_7.png")), QByteArray("whole"));
    // Only the first sweep looks at media: later ones, when downloads start, leave them.
    writeFile(cachePath("0xab12_9.png"), "no record");

    // The other process dies while this one runs: the next download start sweeps again.
    writer.kill();
    ASSERT_TRUE(writer.waitForFinished(60'000));
    // With a zero interval the next download start sweeps again at once instead of waiting.
    m_manager.setDownloadSweepInterval(std::chrono::milliseconds(0));
    const QString ownDownload = m_manager.temporaryFilePath();
    // The killed writer released its lock, so this sweep removes its download.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(othersDownload); }, 30'000));
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60'000));
    EXPECT_TRUE(QFileInfo::exists(ownDownload));
    // This sweep leaves the new record-less media alone, as the first sweep alone looks at media.
    EXPECT_TRUE(QFileInfo::exists(cachePath("0xab12_9.png")));
}

TEST_F(FileManagerTest, MediaThatNoRecordNamesAreRemoved)
{
    ASSERT_TRUE(m_manager.cacheDirectory());
    // The first sweep found an empty folder, so it cannot take any of the files written below.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60'000)); // the first sweep, of an empty folder
    const FileType png("png", Identifier::image);
    const UrlText remote("https://a.example/a.png");
    const auto writeRecord = [&](const QString &name, const QString &localUrl) {
        writeFile(cachePath(name), Asset(png, remote, UrlText(localUrl)).toJsonBytes());
    };
    // Whole pairs: a token id with dots among them, media without an extension, a record as
    // older versions wrote it, one that names its media by their full path.
    const std::pair<QString, Asset> kept[] = {
        {"7", m_manager.saveAsset("0xab12", "7", "seven", png, remote)},
        {"1.5", m_manager.saveAsset("0xab12", "1.5", "dotted", png, remote)},
        {"9", m_manager.saveAsset("0xab12", "9", "raw", FileType("", Identifier::unknown), remote)},
    };
    // Written by hand, without the media-write part of records saved now.
    writeRecord("0xab12_10", "0xab12_10.png");
    writeFile(cachePath("0xab12_10.png"), "older");
    // A record whose local URL is the media's absolute path inside the cache folder.
    writeRecord("0xab12_11", cachePath("0xab12_11.png"));
    writeFile(cachePath("0xab12_11.png"), "full path");

    // Media without a record: none at all; an empty or a cut one, as a failed write left them;
    // one that names other media; another item's record; and media a killed save was writing.
    const QByteArray whole = Asset(png, remote, UrlText("0xab12_3.png")).toJsonBytes();
    // Half of a valid record, as a write cut off midway would leave it.
    writeFile(cachePath("0xab12_3"), whole.left(whole.size() / 2));
    writeFile(cachePath("0xab12_4"), "");
    writeRecord("0xab12_5", "0xab12_5.gif");
    // The record of item "60" names the media of item 6; media count only when the record of their
    // own item names them.
    writeRecord("0xab12_60", "0xab12_6.png");
    // Sorted, to compare with the sorted removal list. "0xab12_1.5.gif" is not the media that item
    // 1.5's record names, and "0xab12_7.png.Ab12Cd" is a temporary file of a save beside item 7's
    // media.
    const QStringList orphans = {"0xab12_1.5.gif", "0xab12_2.png",  "0xab12_3.png", "0xab12_4.gif",
                                 "0xab12_5.png",   "0xab12_6.png",  "0xab12_7.png.Ab12Cd"};
    for (const QString &name : orphans)
        writeFile(cachePath(name), "media");

    // Left to other rules, or no item's: hidden and download files, other names, folders, links.
    const QStringList others = {".download-AbC123.part", ".0xab12_8.png", "notes.txt", "0xab12_12"};
    for (const QString &name : others)
        writeFile(cachePath(name), "other");
    // A folder and a symbolic link with item-like names are not removed as media.
    ASSERT_TRUE(QDir().mkpath(cachePath("0xab12_13.d")));
    ASSERT_TRUE(QFile::link(cachePath("notes.txt"), cachePath("0xab12_14.png")));

    const QStringList before = cacheEntries();
    // Returns the names it removed; only the orphans go, and every other entry stays.
    QStringList removed = FileManager::removeMediaWithoutRecords(cachePath());
    removed.sort();
    EXPECT_EQ(removed, orphans);
    QStringList left = before;
    for (const QString &name : orphans)
        left.removeOne(name);
    EXPECT_EQ(cacheEntries(), left);
    for (const auto &[token, asset] : kept)
        EXPECT_EQ(m_manager.cachedAsset("0xab12", token), asset) << token.toStdString();
    EXPECT_EQ(readFile(cachePath("0xab12_10.png")), QByteArray("older"));
    EXPECT_EQ(readFile(cachePath("0xab12_11.png")), QByteArray("full path"));
    // A second sweep finds nothing left to remove.
    EXPECT_TRUE(FileManager::removeMediaWithoutRecords(cachePath()).isEmpty());
}

// Whether a flock of the file is waiting at this moment for one that is held (/proc/locks
// lists the waiting ones with "->").
bool aLockWaitsOn(const QString &path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // /proc/locks names a file by device and inode, for example " 08:01:1234 " for device 8:1 and
    // inode 1234; the spaces on each side keep it from matching inside a longer number.
    const QString file = QString::asprintf(" %02x:%02x:%lu ", major(info.st_dev), minor(info.st_dev), ulong(info.st_ino));
    for (const QString &line : QString::fromLatin1(readFile("/proc/locks")).split('\n')) {
        // Only a line with "->", which marks a lock that is waiting, and only an FLOCK lock on
        // this file counts.
        if (line.contains("->") && line.contains("FLOCK") && line.contains(file))
            return true;
    }
    return false;
}

TEST_F(FileManagerTest, SweepsWaitForSavesUnderWay)
{
    ASSERT_TRUE(m_manager.cacheDirectory());
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60'000)); // the first sweep
    const FileType png("png", Identifier::image);
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "in memory");
        const QString token = streamed ? "2" : "1";
        // A record-less media file that each round's sweep must remove, rewritten because the
        // previous round's sweep removed it.
        writeFile(cachePath("0xab12_0.png"), "left behind");
        // In the middle of the save, with its media written beside their place: a sweep that
        // starts then waits for the save to end.
        QFuture<QStringList> sweep;
        // The hook runs inside the save, after its media are written but before they are put in
        // place; it starts a sweep on another thread and returns only once that sweep waits on the
        // cache folder's flock.
        m_manager.setBeforeCommitHook([&] {
            sweep = QtConcurrent::run([folder = cachePath()] { return FileManager::removeMediaWithoutRecords(folder); });
            // aLockWaitsOn is given the cache folder, so the save holds its lock on the folder
            // itself for as long as it runs.
            EXPECT_TRUE(QTest::qWaitFor([&] { return aLockWaitsOn(cachePath()); }, 30'000));
        });
        const UrlText remote("https://a.example/new.png");
        QString download;
        if (streamed) {
            download = m_manager.temporaryFilePath();
            writeFile(download, "streamed");
        }
        const Asset saved = streamed ? m_manager.saveAssetFromFile("0xab12", token, download, png, remote)
                                     : m_manager.saveAsset("0xab12", token, "in memory", png, remote);
        // The hook is cleared so the next round, and later saves, run without it.
        m_manager.setBeforeCommitHook({});
        // result() blocks until the sweep ends. It ran after the save, so it removed only the file
        // left behind and not the new item's media.
        EXPECT_EQ(sweep.result(), QStringList{"0xab12_0.png"});
        EXPECT_EQ(m_manager.cachedAsset("0xab12", token), saved);
        EXPECT_EQ(readFile(*m_manager.fileUrl(saved)), streamed ? QByteArray("streamed") : QByteArray("in memory"));
    }
    // Both rounds' items remain whole, and "0xab12_0.png" is gone.
    EXPECT_EQ(cacheEntries(), QStringList({"0xab12_1", "0xab12_1.png", "0xab12_2", "0xab12_2.png"}));
}

// The state a process killed in the middle of saving an item again leaves behind: one of the
// item's two files from the earlier save, the other from the later one.
TEST_F(FileManagerTest, ARecordTornFromItsMediaIsNoRecord)
{
    const FileType png("png", Identifier::image);
    // Saves the item from memory or through a fresh download, as each case asks.
    const auto save = [&](const QString &token, const QByteArray &bytes, bool streamed, const QString &remote) {
        if (!streamed)
            return m_manager.saveAsset("0xab12", token, bytes, png, UrlText(remote));
        const QString download = m_manager.temporaryFilePath();
        writeFile(download, bytes);
        return m_manager.saveAssetFromFile("0xab12", token, download, png, UrlText(remote));
    };
    const struct
    {
        const char *token;
        bool streamed;
        bool earlierRecord; // else the earlier media
        QByteArray earlier;
        QByteArray later;
        bool stands;
    } cases[] = {
        {"1", false, true, "earlier", "later", false},
        {"2", false, false, "earlier", "later", false},
        {"3", true, true, "earlier", "later", false},
        {"4", true, false, "earlier", "later!!!", false},
        // Of equal size, a torn pair cannot be told from a whole one.
        {"5", true, true, "earlier", "later!!", true},
    };
    // The files kept aside are media without a record: the folder's first sweep done first.
    ASSERT_TRUE(m_manager.cacheDirectory());
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60'000));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.token);
        const QString record = cachePath(QStringLiteral("0xab12_") + c.token);
        const QString media = record + QStringLiteral(".png");
        save(c.token, c.earlier, c.streamed, "https://a.example/earlier.png");
        // Kept aside as they are, times included.
        ASSERT_TRUE(c.earlierRecord ? QFile::copy(record, record + ".aside") : QFile::rename(media, media + ".aside"));
        // Before anything is torn, the later save reads back whole.
        const Asset later = save(c.token, c.later, c.streamed, "https://a.example/later.png");
        EXPECT_EQ(m_manager.cachedAsset("0xab12", c.token), later);

        const QString stale = c.earlierRecord ? record : media;
        ASSERT_TRUE(QFile::remove(stale));
        // The stale file from the earlier save replaces the later one, leaving a record and media
        // of different saves.
        ASSERT_TRUE(QFile::rename(stale + ".aside", stale));
        // Only the size is compared: in case 5 the restored record notes 7 bytes and the later
        // media hold 7, so the pair stands despite being torn.
        EXPECT_EQ(m_manager.cachedAsset("0xab12", c.token).has_value(), c.stands);
    }
}

TEST_F(FileManagerTest, RecordsOfOlderVersionsAndCopiedCachesStand)
{
    const FileType png("png", Identifier::image);
    // A time a year back, far from the time the record notes for the media.
    const QDateTime lastYear = QDateTime::currentDateTimeUtc().addYears(-1);
    const struct
    {
        const char *what;
        // Each case changes a freshly saved item's files, through its asset and the paths of its
        // record and media.
        std::function<void(const Asset &, const QString &record, const QString &media)> change;
        bool stands;
    } cases[] = {
        {"as saved", [](const Asset &, const QString &, const QString &) {}, true},
        {"record without the media's write (older versions)",
         [](const Asset &asset, const QString &record, const QString &) { writeFile(record, asset.toJsonBytes()); }, true},
        {"record without the media's write, media gone",
         [](const Asset &asset, const QString &record, const QString &media) {
             writeFile(record, asset.toJsonBytes());
             QFile::remove(media);
         },
         true},
        {"media gone", [](const Asset &, const QString &, const QString &media) { QFile::remove(media); }, true},
        {"media with another time (a copied or restored cache)",
         [&](const Asset &, const QString &, const QString &media) {
             QFile file(media);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.setFileTime(lastYear, QFileDevice::FileModificationTime));
         },
         true},
        {"media copied over with the same bytes",
         [](const Asset &, const QString &, const QString &media) {
             const QByteArray bytes = readFile(media);
             QFile::remove(media);
             writeFile(media, bytes);
         },
         true},
        {"media's write not readable",
         [](const Asset &, const QString &record, const QString &) {
             QJsonObject json = QJsonDocument::fromJson(readFile(record)).object();
             json.insert("mediaWrite", QJsonObject{{"size", "seven"}});
             writeFile(record, QJsonDocument(json).toJson());
         },
         true},
        {"media of another size", [](const Asset &, const QString &, const QString &media) { writeFile(media, "longer bytes"); },
         false},
        {"media emptied", [](const Asset &, const QString &, const QString &media) { writeFile(media, ""); }, false},
    };
    // Each case gets a token of its own, so no case sees another's files.
    int token = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString tokenId = QString::number(++token);
        const Asset saved = m_manager.saveAsset("0xab12", tokenId, "bytes", png, UrlText("https://a.example/a.png"));
        c.change(saved, cachePath("0xab12_" + tokenId), cachePath("0xab12_" + tokenId + ".png"));
        // Only a size that differs from the one noted breaks the record: "longer bytes" is 12
        // bytes and the emptied file 0, against 5 for "bytes".
        EXPECT_EQ(m_manager.cachedAsset("0xab12", tokenId), c.stands ? std::optional<Asset>(saved) : std::nullopt);
    }
}

TEST_F(FileManagerTest, ADiscardedDownloadIsLetGoAtOnce)
{
    ASSERT_TRUE(m_manager.cacheDirectory());
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60'000)); // the first sweep
    // Counted first, as files left open earlier in the process must not count against this test.
    const int heldBefore = removedFilesHeld(cachePath());
    const QString download = m_manager.temporaryFilePath();
    // 64 KiB, so the download takes real disk space.
    writeFile(download, QByteArray(64 * 1024, 'd'));
    // discardDownload removes the file and releases the store's descriptor of it at once.
    m_manager.discardDownload(download);
    EXPECT_FALSE(QFileInfo::exists(download));
    EXPECT_EQ(removedFilesHeld(cachePath()), heldBefore) << "its space is free without waiting for the next download";

    // Nothing but a download file of the cache folder is removed.
    QTemporaryDir elsewhere;
    // A download name in another folder, media of the cache folder, a ".part" file without the
    // download prefix and a bare relative name: none is the store's to remove.
    const QStringList others = {elsewhere.filePath(".download-AbC123.part"), cachePath("0xab12_7.png"),
                                cachePath("notes.part"), QStringLiteral(".download-AbC123.part")};
    for (const QString &path : others) {
        // The relative name is written inside the cache folder, so it would be found if the
        // manager resolved bare names against it.
        writeFile(QDir::isAbsolutePath(path) ? path : cachePath(path), "kept");
        m_manager.discardDownload(path);
        EXPECT_TRUE(QFileInfo::exists(QDir::isAbsolutePath(path) ? path : cachePath(path))) << path.toStdString();
    }
}

TEST_F(FileManagerTest, DiskSpaceCountsTheWholeBlocksOfAFile)
{
    // A download file as the download sees its disk: empty, it takes nothing; written, it takes
    // whole blocks, at least its bytes. A path that is not there tells nothing.
    const QString download = m_manager.temporaryFilePath();
    // The download is discarded when the test ends, however it ends.
    const auto discard = qScopeGuard([&] { m_manager.discardDownload(download); });
    const std::optional<FileManager::DiskSpace> empty = m_manager.diskSpace(download);
    ASSERT_TRUE(empty.has_value());
    // An empty file takes no blocks, while the free space and a block size of at least 512 bytes
    // are still reported.
    EXPECT_EQ(empty->taken, 0);
    EXPECT_GT(empty->free, 0);
    EXPECT_GE(empty->blockSize, 512);

    const qint64 size = 100'001;
    writeFile(download, QByteArray(size, 'd'));
    const std::optional<FileManager::DiskSpace> written = m_manager.diskSpace(download);
    ASSERT_TRUE(written.has_value());
    // Space is counted in whole blocks: with 4096-byte blocks, 100001 bytes take 25 blocks, 102400
    // bytes.
    EXPECT_GE(written->taken, size);
    EXPECT_EQ(written->taken % written->blockSize, 0) << written->taken << " bytes in blocks of " << written->blockSize;

    // A path that does not exist gives no result rather than zeros.
    EXPECT_FALSE(m_manager.diskSpace(cachePath(QStringLiteral("missing.part"))).has_value());
}

TEST_F(FileManagerTest, ClearCacheRemovesTheFolder)
{
    m_manager.saveAsset("0xab12", "7", "x", FileType("png", Identifier::image), UrlText("https://a.example/7.png"));
    // The whole "sable_wick" folder goes, record and media together.
    m_manager.clearCache();
    EXPECT_FALSE(QFileInfo::exists(cachePath()));
    EXPECT_EQ(m_manager.cachedAsset("0xab12", "7"), std::nullopt);
    // Nothing left to remove (lookups make the folder again): the removal's error reaches the caller.
    m_manager.clearCache();
    // The second clear removed the folder that the lookup above had made again, so a third finds
    // nothing to remove.
    EXPECT_FALSE(QFileInfo::exists(cachePath()));
    // The removal's failure is thrown as a FileSystemError, not as a FileManagerErrors kind.
    EXPECT_THROW(m_manager.clearCache(), FileManager::FileSystemError);
}

TEST(FileManagerErrors, RawValues)
{
    using Errors = FileManager::FileManagerErrors;
    // Each kind's raw value is the message its errors carry, as errorOf checks.
    EXPECT_EQ(Errors::rawValue(ErrorKind::missingCacheDirectory), QStringLiteral("Missing cache directory."));
    EXPECT_EQ(Errors::rawValue(ErrorKind::missingCacheUrl), QStringLiteral("Missing cache URL."));
    EXPECT_EQ(Errors::rawValue(ErrorKind::failedToCreateCacheUrl), QStringLiteral("Failed to create cache URL."));
    EXPECT_EQ(Errors::rawValue(ErrorKind::failedToCreateFileUrl), QStringLiteral("Failed to create file URL."));
    EXPECT_EQ(Errors::fromRawValue("Failed to create file URL."), ErrorKind::failedToCreateFileUrl);
    // fromRawValue matches the exact text only, so a change of case gives no kind.
    EXPECT_EQ(Errors::fromRawValue("failed to create file URL."), std::nullopt);
}

TEST(FileManagerDefault, UsesSableWickInTheUsersCacheFolder)
{
    // The shared manager with no caches location set in this test, so it uses the user's default
    // caches folder.
    const std::optional<QString> folder = FileManager::defaultManager().cacheDirectory();
    ASSERT_TRUE(folder.has_value());
    // The expected folder assumes XDG_CACHE_HOME is set for the test run.
    EXPECT_EQ(*folder, QDir(qEnvironmentVariable("XDG_CACHE_HOME")).filePath("sable_wick"));
    // Asking for the folder also makes it.
    EXPECT_TRUE(QFileInfo(*folder).isDir());
}
