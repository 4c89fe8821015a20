// The legacy resource bundle and the preview samples built from its files.
#include "foundation/legacy/Bundle.h"
#include "foundation/legacy/Previews.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Core;

TEST(LegacyPreviews, BundleIsFoundOnceInTheFirstCandidateThatHasIt)
{
    const Bundle &bundle = Bundle::module();
    // module returns the same object on every call.
    EXPECT_EQ(&bundle, &Bundle::module());
    EXPECT_TRUE(bundle.path().endsWith(QStringLiteral("/Core_Core.bundle")));
    EXPECT_TRUE(bundle.urlForResource(QStringLiteral("Sablewick"), QStringLiteral("momd")).has_value());
    // A resource name that climbs out of the bundle is refused, even though it would lead back
    // into the same bundle.
    EXPECT_EQ(bundle.urlForResource(QStringLiteral("../Core_Core.bundle/placeholder"), QStringLiteral("png")), std::nullopt);
    EXPECT_EQ(bundle.urlForResource(QStringLiteral("missing"), QStringLiteral("png")), std::nullopt);

    QTemporaryDir first;
    QTemporaryDir second;
    ASSERT_TRUE(QDir(second.path()).mkpath(QStringLiteral("Core_Core.bundle")));
    // find takes the first candidate that holds a folder with the bundle's name. At first the Qt
    // resource path wins over the second folder; once the first folder gets the bundle, it wins.
    const QStringList candidates{first.path(), QStringLiteral(":/quillon/foundation/resources"), second.path()};
    EXPECT_EQ(Bundle::find(candidates, QStringLiteral("Core_Core"))->path(),
              QStringLiteral(":/quillon/foundation/resources/Core_Core.bundle"));
    ASSERT_TRUE(QDir(first.path()).mkpath(QStringLiteral("Core_Core.bundle")));
    EXPECT_EQ(Bundle::find(candidates, QStringLiteral("Core_Core"))->path(), first.filePath(QStringLiteral("Core_Core.bundle")));
    // An empty candidate and a missing folder give nothing.
    EXPECT_FALSE(Bundle::find({QString(), second.filePath(QStringLiteral("nowhere"))}, QStringLiteral("Core_Core")).has_value());
}

TEST(LegacyPreviews, SamplesPointIntoTheBundle)
{
    const FileType video(QStringLiteral("mp4"), FileType::Identifier::video);
    QStringList seen;
    // Each video sample has the mp4 type, the same remote and local URL, and a small file with the
    // MP4 "ftyp" box at byte 4.
    for (const Asset_New &sample : {Previews::videoSample1(), Previews::videoSample2(), Previews::videoSample3()}) {
        EXPECT_EQ(sample.fileType(), video);
        EXPECT_EQ(sample.remoteUrl(), sample.localUrl());
        QFile file(Bundle::filePath(sample.localUrl().toUrl()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << sample.localUrl().text().toStdString();
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(bytes.mid(4, 4), QByteArray("ftyp"));   // an MP4 container
        EXPECT_LT(bytes.size(), 16 * 1024);
        seen.append(sample.localUrl().text());
    }
    seen.removeDuplicates();
    EXPECT_EQ(seen.size(), 3);
    // A sample is one object, returned by reference on every call.
    EXPECT_EQ(&Previews::videoSample1(), &Previews::videoSample1());

    const FileType png(QStringLiteral("png"), FileType::Identifier::image);
    EXPECT_EQ(Previews::placeholder().fileType(), png);
    EXPECT_EQ(Previews::placeholder_New().fileType(), png);
    EXPECT_EQ(Previews::placeholder().localUrl(), Previews::placeholder_New().localUrl());
    EXPECT_EQ(Previews::placeholder().remoteUrl(), Previews::placeholder().localUrl());
    // The templated placeholder for Asset equals the plain placeholder.
    EXPECT_EQ(Previews::placeholderAsset<Asset>(), Previews::placeholder());

    EXPECT_FALSE(Previews::placeholderNSImage().isNull());
    EXPECT_EQ(Previews::placeholderImage().size(), Previews::placeholderNSImage().size());
    // The placeholder image has the same size as its other image form and uses premultiplied
    // ARGB32.
    EXPECT_EQ(Previews::placeholderImage().format(), QImage::Format_ARGB32_Premultiplied);
}
