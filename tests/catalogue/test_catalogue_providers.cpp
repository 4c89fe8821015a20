// Seeded shuffles, the mulberry32 generator and the asset and page addresses of the
// provider and Highlight projects.
#include "catalogue/AssetUrlProviders.h"
#include "catalogue/CatalogueData.h"
#include "catalogue/CatalogueProject.h"
#include "catalogue/Shuffles.h"
#include "platform/BuildSettings.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace Contracts;
using CatalogueData::ShuffleForm;

namespace {

// Returns every integer from first to last, both ends included, so range(0, 4) has five elements.
QList<qint64> range(qint64 first, qint64 last)
{
    QList<qint64> out;
    for (qint64 n = first; n <= last; ++n)
        out.append(n);
    return out;
}

QString setting(const char *key) { return Platform::BuildSettings::shared().value(QLatin1String(key)); }

// Instantiates every registered type name and keeps those whose object can be cast to Interface.
// The counts checked below therefore cover the whole catalogue.
template <typename Interface>
QList<std::shared_ptr<CatalogueProject>> implementing()
{
    QList<std::shared_ptr<CatalogueProject>> out;
    for (const QString &name : CatalogueProject::typeNames()) {
        auto project = CatalogueProject::init(name);
        if (dynamic_cast<const Interface *>(project.get()))
            out.append(project);
    }
    return out;
}

ShuffleForm formOf(const CatalogueProject &project)
{
    // Reads the type's shuffle form from the shared catalogue data, keyed by the project's type
    // name.
    return CatalogueData::shared().typesByName.value(project.typeName())->shuffled->form;
}

// The file name of an address: the last path component without its extension.
QString fileName(const std::optional<QUrl> &url)
{
    return url ? url->fileName().section('.', 0, 0) : QString();
}

} // namespace

// Seed 0 on 0..4 rotates the list left by one, while other seeds give other permutations. Empty
// and single-element lists come back as they are.
TEST(Shuffles, ModuloShuffleWorkedValues)
{
    struct Case
    {
        QList<qint64> list;
        qint64 seed;
        QList<qint64> expected;
    };
    const Case cases[] = {
        {range(0, 4), 0, {1, 2, 3, 4, 0}},
        {range(0, 4), 7, {0, 4, 1, 3, 2}},
        {range(0, 9), 3, {2, 1, 0, 4, 5, 6, 7, 8, 9, 3}},
        {{}, 5, {}},
        {{42}, 5, {42}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(moduloShuffle(c.list, c.seed), c.expected) << c.seed;

    // The caller's list is left alone; seeds near the 64-bit limit and negative seeds still
    // give a permutation.
    const QList<qint64> list = range(0, 99);
    // Each of these extreme seeds must still produce a permutation: after sorting, the output
    // equals the input.
    for (qint64 seed : {std::numeric_limits<qint64>::max(), qint64(-1), std::numeric_limits<qint64>::min()}) {
        QList<qint64> shuffled = moduloShuffle(list, seed);
        std::sort(shuffled.begin(), shuffled.end());
        EXPECT_EQ(shuffled, list) << seed;
    }
    EXPECT_EQ(list, range(0, 99));
    // The shuffle is generic over element type, and strings follow the same seed-0 rotation.
    EXPECT_EQ(moduloShuffle(QStringList{"a", "b", "c"}, 0), (QStringList{"b", "c", "a"}));
}

TEST(Shuffles, Mulberry32WorkedValues)
{
    // These are the generator's first three outputs for seed 1, as doubles. nextUInt32 gives the
    // raw 32-bit output instead.
    Mulberry32 one = mulberry32(1);
    EXPECT_DOUBLE_EQ(one(), 0.6270739405881613);
    EXPECT_DOUBLE_EQ(one(), 0.002735721180215478);
    EXPECT_DOUBLE_EQ(one(), 0.5274470399599522);
    EXPECT_EQ(mulberry32(0).nextUInt32(), 1'144'304'738u);

    // Two generators built from the same seed produce identical sequences, and every value lies in
    // [0, 1).
    Mulberry32 a = mulberry32(99), b = mulberry32(99);
    for (int i = 0; i < 100; ++i) {
        const double r = a();
        EXPECT_EQ(r, b());
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
    }
}

TEST(Shuffles, Mulberry32ShuffleWorkedValues)
{
    EXPECT_EQ(mulberry32Shuffle(range(0, 9), 1), (QList<qint64>{7, 8, 3, 2, 1, 5, 9, 4, 0, 6}));
    EXPECT_EQ(mulberry32Shuffle(range(0, 4), 0), (QList<qint64>{4, 2, 3, 0, 1}));
    EXPECT_EQ(mulberry32Shuffle({}, 1), QList<qint64>{});
    EXPECT_EQ(mulberry32Shuffle({9}, 1), QList<qint64>{9});
    // 4294967295 and -1 share their low 32 bits and are expected to give the same order.
    EXPECT_EQ(mulberry32Shuffle(range(0, 9), 4'294'967'295), mulberry32Shuffle(range(0, 9), -1));
}

TEST(ShuffledProviders, CatalogueMakeUp)
{
    const auto providers = implementing<ShuffledAssetUrlProvider>();
    // The seventeen shuffled providers split into six forms, counted below, and between png and
    // jpg assets.
    ASSERT_EQ(providers.size(), 17);
    QMap<ShuffleForm, int> forms;
    QSet<QString> folders;
    QMap<QString, int> extensions;
    for (const auto &project : providers) {
        const auto *provider = dynamic_cast<const ShuffledAssetUrlProvider *>(project.get());
        forms[formOf(*project)]++;
        folders.insert(provider->ipfsFolderCid());
        extensions[provider->assetFileExtension()]++;
        EXPECT_GT(project->projectId(), 0);
        EXPECT_GT(provider->shuffleSeed(), 0);
        // Every seed must be positive and fit in 32 bits.
        EXPECT_LT(provider->shuffleSeed(), qint64(1) << 32);
        EXPECT_TRUE(QRegularExpression("^Qm[1-9A-HJ-NP-Za-km-z]{44}$").match(provider->ipfsFolderCid()).hasMatch());
        const QList<qint64> &numbers = provider->assetNumbers();
        ASSERT_FALSE(numbers.isEmpty());
        EXPECT_TRUE(numbers.first() == 0 || numbers.first() == 1);
        // The numbers start at 0 or 1, and their count equals last − first + 1.
        EXPECT_EQ(numbers.last() - numbers.first() + 1, numbers.size());
        // Built once and shared.
        EXPECT_EQ(&provider->assetNumbers(), &numbers);
        const bool second = formOf(*project) == ShuffleForm::modulo;
        // Only the modulo form uses the second IPFS gateway. All other forms use the first.
        EXPECT_EQ(provider->gatewayUrl().toString(),
                  setting(second ? "catalogueIpfsGatewaySecond" : "catalogueIpfsGatewayFirst") + "/ipfs");
    }
    EXPECT_EQ(folders.size(), 17);
    EXPECT_EQ(extensions.value("png"), 12);
    EXPECT_EQ(extensions.value("jpg"), 5);
    EXPECT_EQ(forms.value(ShuffleForm::modulo), 8);
    EXPECT_EQ(forms.value(ShuffleForm::mulberry), 5);
    EXPECT_EQ(forms.value(ShuffleForm::mulberryPlusOne), 1);
    EXPECT_EQ(forms.value(ShuffleForm::tokenIdUnshuffled), 1);
    EXPECT_EQ(forms.value(ShuffleForm::tokenIdMulberry), 1);
    EXPECT_EQ(forms.value(ShuffleForm::tokenIdMulberryThreeDigits), 1);
}

// Rebuilds each expected address independently. The index wraps modulo the asset count, so index +
// count gives the same URL. Token-id forms first map the index to (projectId × 1000000 + index)
// mod count. The list is then shuffled by form, and the chosen number is named by form: plus one,
// zero-padded to three digits, or as is.
TEST(ShuffledProviders, AddressesFollowEachForm)
{
    for (const auto &project : implementing<ShuffledAssetUrlProvider>()) {
        SCOPED_TRACE(project->typeName().toStdString());
        const auto *provider = dynamic_cast<const ShuffledAssetUrlProvider *>(project.get());
        const QList<qint64> numbers = provider->assetNumbers();
        const qint64 count = numbers.size();
        const qint64 seed = provider->shuffleSeed();
        const ShuffleForm form = formOf(*project);

        QSet<QString> names;
        for (qint64 index = 0; index < count; ++index) {
            const std::optional<QUrl> url = provider->typeAssetUrl(index);
            ASSERT_TRUE(url);
            EXPECT_EQ(provider->assetUrl(index), url);
            EXPECT_EQ(provider->typeAssetUrl(index + count), url);
            names.insert(fileName(url));

            qint64 position = index;
            if (form == ShuffleForm::tokenIdUnshuffled || form == ShuffleForm::tokenIdMulberry
                || form == ShuffleForm::tokenIdMulberryThreeDigits)
                position = (project->projectId() * 1'000'000 + index) % count;
            const QList<qint64> list = form == ShuffleForm::modulo            ? moduloShuffle(numbers, seed)
                                       : form == ShuffleForm::tokenIdUnshuffled ? numbers
                                                                                : mulberry32Shuffle(numbers, seed);
            const qint64 n = list.at(position);
            const QString expectedName = form == ShuffleForm::mulberryPlusOne ? QString::number(n + 1)
                                         : form == ShuffleForm::tokenIdMulberryThreeDigits
                                             ? QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'))
                                             : QString::number(n);
            EXPECT_EQ(url->toString(), provider->gatewayUrl().toString() + "/" + provider->ipfsFolderCid() + "/"
                                           + expectedName + "." + provider->assetFileExtension());
        }
        // Every asset file is reached exactly once per cycle.
        EXPECT_EQ(names.size(), count);
        if (form == ShuffleForm::mulberryPlusOne) {
            EXPECT_FALSE(names.contains("0"));
            // The plus-one form names files 1 through 1058, so no file named 0 is ever produced.
            EXPECT_TRUE(names.contains("1") && names.contains("1058"));
        }
        if (form == ShuffleForm::tokenIdMulberryThreeDigits) {
            EXPECT_TRUE(names.contains("001") && names.contains("100") && names.contains("539"));
        }
        // Indices 7 and 107 both give file 7, so in the unshuffled token-id form 100 steps bring
        // the same file back.
        if (form == ShuffleForm::tokenIdUnshuffled) {
            EXPECT_EQ(fileName(provider->typeAssetUrl(7)), "7");
            EXPECT_EQ(fileName(provider->typeAssetUrl(107)), "7");
        }

        // Outside the limits: no address rather than a crash.
        EXPECT_FALSE(provider->typeAssetUrl(-1));
        EXPECT_FALSE(provider->assetUrl(std::numeric_limits<qint64>::min()));
        EXPECT_TRUE(provider->typeAssetUrl(std::numeric_limits<qint64>::max()));
    }
}

TEST(CustomProviders, GeneratorPageAndMediaProxyRules)
{
    const auto providers = implementing<CustomAssetUrlProvider>();
    // Of the two custom providers, one builds generator page addresses and the other builds media
    // proxy video addresses. They are told apart by which base the address starts with.
    ASSERT_EQ(providers.size(), 2);
    int generator = 0, proxy = 0;
    for (const auto &project : providers) {
        const auto *provider = dynamic_cast<const CustomAssetUrlProvider *>(project.get());
        const auto url = provider->assetUrl(0);
        ASSERT_TRUE(url);
        EXPECT_EQ(provider->typeAssetUrl(0), url);
        const QString contract = project->contractAddress();
        if (url->toString().startsWith(setting("catalogueGeneratorBase"))) {
            ++generator;
            // The generator address puts the raw token id in the path and adds ?full=true. The id
            // is not split into project and index.
            EXPECT_EQ(url->toString(), setting("catalogueGeneratorBase") + contract + "/0?full=true");
            EXPECT_EQ(provider->assetUrl(12'000'005)->toString(),
                      setting("catalogueGeneratorBase") + contract + "/12000005?full=true");
        } else {
            ++proxy;
            EXPECT_EQ(url->toString(), setting("catalogueMediaProxyBase") + contract + "/0.mp4");
            EXPECT_TRUE(provider->assetUrl(4'000'321)->toString().endsWith(contract + "/4000321.mp4"));
        }
        EXPECT_FALSE(provider->assetUrl(-1));
    }
    EXPECT_EQ(generator, 1);
    EXPECT_EQ(proxy, 1);
}

TEST(HighlightProjects, TokenPagesAndChangeableFields)
{
    const auto projects = implementing<HighlightProject>();
    ASSERT_EQ(projects.size(), 5);
    for (const auto &project : projects) {
        // Each project found through HighlightProject must also be a HighlightCatalogueProject.
        auto *highlight = dynamic_cast<HighlightCatalogueProject *>(project.get());
        ASSERT_TRUE(highlight);
        // A slug is 24 lowercase hex characters, and the mint vector id has three digits.
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{24}$").match(highlight->projectSlug()).hasMatch());
        EXPECT_GE(highlight->mintVectorId(), 100);
        EXPECT_LE(highlight->mintVectorId(), 999);
        EXPECT_EQ(highlight->tokenPageUrl(0)->toString(), setting("catalogueMintPageBase") + highlight->projectSlug() + "/t/0");
        EXPECT_EQ(highlight->tokenPageUrl(1'000'007)->toString(),
                  setting("catalogueMintPageBase") + highlight->projectSlug() + "/t/1000007");
        EXPECT_FALSE(highlight->tokenPageUrl(-1));

        // A changed copy carries the new slug; new values keep the type's constants.
        const QString original = highlight->projectSlug();
        // Setters on a clone leave the original untouched. A freshly initialised project of the
        // same type still carries the type's constant slug.
        auto copy = std::dynamic_pointer_cast<HighlightCatalogueProject>(highlight->clone());
        copy->setProjectSlug("00ff00ff00ff00ff00ff00ff");
        copy->setMintVectorId(555);
        EXPECT_TRUE(copy->tokenPageUrl(3)->toString().endsWith("/00ff00ff00ff00ff00ff00ff/t/3"));
        EXPECT_EQ(copy->mintVectorId(), 555);
        EXPECT_EQ(highlight->projectSlug(), original);
        auto fresh = std::dynamic_pointer_cast<HighlightCatalogueProject>(CatalogueProject::init(highlight->typeName()));
        EXPECT_EQ(fresh->projectSlug(), original);
        // A slug is one path segment, whatever it holds.
        copy->setProjectSlug("../x?y");
        // The slug is percent-encoded into a single segment, so '/' and '?' cannot add path parts
        // or a query. An empty slug yields no page.
        EXPECT_TRUE(copy->tokenPageUrl(3)->toString().endsWith("/..%2Fx%3Fy/t/3"));
        copy->setProjectSlug("");
        EXPECT_FALSE(copy->tokenPageUrl(3));
    }
}
