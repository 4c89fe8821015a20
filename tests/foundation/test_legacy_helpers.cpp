// The older module's small helpers: generic error, text and number routines, and the legacy
// routines of the media cache folder.
#include "foundation/legacy/FileManager.h"
#include "foundation/legacy/GenericError.h"
#include "foundation/legacy/TextHelpers.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Core;
using QuillonTest::writeFile;

TEST(LegacyGenericError, MessageIdEqualityAndHash)
{
    // A default error carries a fixed message, its localized description equals that message, and
    // its id is upper-case UUID text in 8-4-4-4-12 groups.
    const GenericError unnamed;
    EXPECT_EQ(unnamed.message(), QStringLiteral("No error message provided"));
    EXPECT_EQ(unnamed.localizedDescription(), unnamed.message());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(unnamed.id()).hasMatch())
        << unnamed.id().toStdString();

    const GenericError a(QStringLiteral("boom"));
    const GenericError b(QStringLiteral("boom"));
    // Two errors with the same message are unequal, yet their hashes agree. A copy compares equal
    // to its source.
    EXPECT_NE(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    const GenericError copy = a;
    EXPECT_EQ(copy, a);
    // It crosses concurrent tasks as a Platform::Error.
    std::unique_ptr<Platform::Error> cloned(a.clone());
    // Raising the clone throws a GenericError, so the concrete type survives cloning.
    EXPECT_THROW(cloned->raise(), GenericError);
}

TEST(LegacyText, DigitsPrefixesAndTimeSplitting)
{
    const QString digits = randomDigits(6);
    // randomDigits uses only the digits 1 to 9, never 0. A count of zero or below gives an empty
    // string.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9]{6}$")).match(digits).hasMatch()) << digits.toStdString();
    EXPECT_EQ(randomDigits(0), QString());
    EXPECT_EQ(randomDigits(-3), QString());

    struct Prefix { QString text, prefix, result; };
    // droppingPrefix removes the prefix only when the text starts with it. Otherwise, also when
    // the prefix is longer than the text, the text comes back unchanged. The last case shows
    // canonical equivalence: a precomposed "é" begins with "e" plus a combining accent.
    const Prefix prefixes[] = {
        {QStringLiteral("abcdef"), QStringLiteral("abc"), QStringLiteral("def")},
        {QStringLiteral("abcdef"), QStringLiteral("xyz"), QStringLiteral("abcdef")},
        {QStringLiteral("abcdef"), QString(), QStringLiteral("abcdef")},
        {QStringLiteral("abc"), QStringLiteral("abcd"), QStringLiteral("abc")},
        // "e" followed by a combining accent is one character, which "e" alone does not begin.
        {QStringLiteral("e\u0301tude"), QStringLiteral("e"), QStringLiteral("e\u0301tude")},
        {QStringLiteral("\u00e9tude"), QStringLiteral("e\u0301"), QStringLiteral("tude")},
    };
    for (const Prefix &p : prefixes)
        EXPECT_EQ(droppingPrefix(p.text, p.prefix), p.result) << p.text.toStdString() << " / " << p.prefix.toStdString();

    // A single blank counts as not empty.
    EXPECT_TRUE(isNotEmpty(QStringLiteral(" ")));
    EXPECT_FALSE(isNotEmpty(QString()));
    EXPECT_EQ(stringValue(-42), QStringLiteral("-42"));

    // 3725 seconds is 1 hour, 2 minutes and 5 seconds. A negative count makes each part negative.
    EXPECT_EQ(hoursMinutesSeconds(3725), (HoursMinutesSeconds{1, 2, 5}));
    EXPECT_EQ(hoursMinutesSeconds(-3725), (HoursMinutesSeconds{-1, -2, -5}));
    EXPECT_EQ(hoursMinutesSeconds(59), (HoursMinutesSeconds{0, 0, 59}));
}

// Each test gets a new temporary caches folder. The cache folder is its "sable_wick" entry.
class LegacyCache : public ::testing::Test
{
protected:
    QTemporaryDir caches;
    QString folder() const { return caches.filePath(QStringLiteral("sable_wick")); }
};

TEST_F(LegacyCache, FindsMakesAndClearsTheCacheFolder)
{
    const FileManager manager(caches.path());
    // cacheDirectory creates the folder when it is absent and returns a URL that ends in a slash.
    EXPECT_EQ(manager.cacheDirectory().toLocalFile(), folder() + QLatin1Char('/'));
    EXPECT_TRUE(QFileInfo(folder()).isDir());

    writeFile(folder() + QStringLiteral("/0xab_1.png"), "bytes");
    // cachedFileURL gives a URL only when the named file exists in the folder.
    EXPECT_EQ(manager.cachedFileURL(QStringLiteral("0xab_1.png")), QUrl::fromLocalFile(folder() + QStringLiteral("/0xab_1.png")));
    EXPECT_EQ(manager.cachedFileURL(QStringLiteral("0xab_2.png")), std::nullopt);

    // clearCache removes the whole folder. Calling it again with no folder throws.
    manager.clearCache();
    EXPECT_FALSE(QFileInfo::exists(folder()));
    // Nothing left to remove is the file system's own error.
    EXPECT_THROW(manager.clearCache(), FileSystemError);
}

TEST_F(LegacyCache, NamesAreOnePlainFileNameInsideTheFolder)
{
    const FileManager manager(caches.path());
    // Called only to create the folder before the files are written.
    manager.cacheDirectory();
    writeFile(caches.filePath(QStringLiteral("outside.txt")), "secret");
    ASSERT_TRUE(QFile::link(caches.filePath(QStringLiteral("outside.txt")), folder() + QStringLiteral("/link.txt")));
    writeFile(folder() + QStringLiteral("/plain.txt"), "ok");

    // Refused names: parent or current folder references, an empty name, separators of either
    // kind, a newline, an absolute path, and a link that leads outside. Only a plain file inside
    // the folder gets a URL.
    for (const QString &name : {QStringLiteral("../outside.txt"), QStringLiteral(".."), QStringLiteral("."), QString(),
                                QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral("bad\nname"),
                                caches.filePath(QStringLiteral("outside.txt")), QStringLiteral("link.txt")})
        EXPECT_EQ(manager.cachedFileURL(name), std::nullopt) << name.toStdString();
    EXPECT_TRUE(manager.cachedFileURL(QStringLiteral("plain.txt")).has_value());
}

TEST_F(LegacyCache, ASymlinkedCacheFolderIsRemovedAsALink)
{
    QTemporaryDir elsewhere;
    writeFile(elsewhere.filePath(QStringLiteral("keep.bin")), "precious");
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder()));

    // Clearing removes the link itself, while the linked folder and its file remain.
    FileManager(caches.path()).clearCache();
    EXPECT_FALSE(QFileInfo(folder()).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("keep.bin"))));
}

TEST_F(LegacyCache, APlainFileInPlaceOfTheFolderCounts)
{
    // A plain file at the folder's path is returned as the cache directory as it is.
    writeFile(folder(), "not a folder");
    EXPECT_EQ(FileManager(caches.path()).cacheDirectory().toLocalFile(), folder() + QLatin1Char('/'));
}

TEST_F(LegacyCache, FailuresAreLoggedAndThrown)
{
    // With no caches path, cacheDirectory throws a GenericError with the logged message,
    // cachedFileURL gives nothing, and clearCache throws.
    const FileManager missing(std::nullopt);
    try {
        missing.cacheDirectory();
        ADD_FAILURE() << "no error";
    } catch (const GenericError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("🪵 Failed to generate cache url."));
    }
    EXPECT_EQ(missing.cachedFileURL(QStringLiteral("a.png")), std::nullopt);
    EXPECT_THROW(missing.clearCache(), GenericError);

    // A caches folder below a plain file cannot hold the cache folder.
    writeFile(caches.filePath(QStringLiteral("file")), "x");
    try {
        FileManager(caches.filePath(QStringLiteral("file"))).cacheDirectory();
        ADD_FAILURE() << "no error";
    } catch (const GenericError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("🪵 Failed to create cache directory."));
    }
}

TEST_F(LegacyCache, ImagesAtPaths)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString png = caches.filePath(QStringLiteral("red.png"));
    ASSERT_TRUE(image.save(png));
    writeFile(caches.filePath(QStringLiteral("text.png")), "not an image");

    const FileManager manager(caches.path());
    // imageAtPath decodes the file. A file that is not an image, or a missing file, gives nothing.
    ASSERT_TRUE(manager.imageAtPath(png).has_value());
    EXPECT_EQ(manager.imageAtPath(png)->size(), QSize(4, 3));
    EXPECT_EQ(manager.imageAtPath(caches.filePath(QStringLiteral("text.png"))), std::nullopt);
    EXPECT_EQ(manager.imageAtPath(caches.filePath(QStringLiteral("gone.png"))), std::nullopt);
}
