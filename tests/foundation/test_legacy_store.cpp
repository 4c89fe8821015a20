// The legacy object store on SQLite: the controller's containers, the five entities,
// identity, relationships, batch deletes and their failures.
#include "foundation/legacy/PersistenceController.h"
#include "foundation/legacy/store/PersistentStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "test_legacy_stdout.h"

using namespace Core;

namespace {

// URL of the in-memory store description; the test expects the in-memory controller's only
// description to point here.
const QUrl kDevNull = QUrl::fromLocalFile(QStringLiteral("/dev/null"));

} // namespace

// An in-memory controller gets one description at /dev/null and one loaded in-memory store.
// viewContext returns the same context on every call.
TEST(LegacyStore, ContainersOnDiskAndInMemory)
{
    const PersistenceController memory(true);
    EXPECT_EQ(memory.container()->name(), QStringLiteral("Sablewick"));
    ASSERT_EQ(memory.container()->persistentStoreDescriptions().size(), 1);
    EXPECT_EQ(memory.container()->persistentStoreDescriptions().first().url(), kDevNull);
    ASSERT_EQ(memory.container()->persistentStores().size(), 1);
    EXPECT_TRUE(memory.container()->persistentStores().first()->isInMemory());
    EXPECT_EQ(memory.container()->viewContext(), memory.container()->viewContext());

    // shared() returns one controller every time. Its store is "Sablewick.sqlite" in the default
    // directory, and the file exists once the shared controller is built.
    const PersistenceController &shared = PersistenceController::shared();
    EXPECT_EQ(&shared, &PersistenceController::shared());
    const QUrl onDisk = PersistentContainer::defaultDirectoryURL().resolved(QUrl(QStringLiteral("Sablewick.sqlite")));
    EXPECT_EQ(shared.container()->persistentStoreDescriptions(), QList<PersistentStoreDescription>{PersistentStoreDescription(onDisk)});
    EXPECT_TRUE(QFileInfo::exists(onDisk.toLocalFile()));
}

TEST(LegacyStore, WithoutStoreDescriptionsNothingLoadsAndOperationsFail)
{
    PersistentContainer container(QStringLiteral("Sablewick"), PersistenceController::loadModel());
    container.setPersistentStoreDescriptions({});
    // With an explicitly empty description list, preparing for in-memory use leaves it empty; it
    // adds no default description.
    PersistenceController::prepareContainer(container, true);
    EXPECT_TRUE(container.persistentStoreDescriptions().isEmpty());
    // Loading with no descriptions loads no store. It does not throw here; the failure only
    // appears at the next operation.
    PersistenceController::loadStores(container);
    EXPECT_TRUE(container.persistentStores().isEmpty());
    try {
        // The fetch must fail with storeNotLoaded rather than return an empty list.
        container.viewContext()->fetch(AnyNft::fetchRequest());
        ADD_FAILURE() << "fetched without a store";
    } catch (const PersistenceError &error) {
        EXPECT_EQ(error.code(), PersistenceError::Code::storeNotLoaded);
    }
}

TEST(LegacyStore, AStoreThatFailsToLoadIsReportedAndLaterOperationsFail)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("broken.sqlite"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' make a file that SQLite cannot open as a database, so loading this store
    // fails.
    file.write(QByteArray(4096, 'x'));
    file.close();

    PersistentContainer container(QStringLiteral("Sablewick"), PersistenceController::loadModel());
    container.setPersistentStoreDescriptions({PersistentStoreDescription(QUrl::fromLocalFile(path))});
    // A load failure is printed to standard output with an "Error: " prefix instead of thrown, so
    // the output is captured to check it.
    const QByteArray printed = capturedStandardOutput([&] { PersistenceController::loadStores(container); });
    EXPECT_TRUE(printed.startsWith("Error: ")) << printed.constData();

    ManagedObjectContext *context = container.viewContext();
    auto item = AnyNft::insertNew(context);
    item->setTokenId(QStringLiteral("1"));
    // Saving throws when no store loaded, and the pending insert stays in the context because
    // hasChanges is still true.
    EXPECT_THROW(context->save(), PersistenceError);
    EXPECT_TRUE(context->hasChanges());
    EXPECT_THROW(context->execute(BatchDeleteRequest(AnyNft::fetchRequest())), PersistenceError);
}

// Each entity's fetch request names its entity exactly. A fresh request has no predicate and a
// fetch limit of 0.
TEST(LegacyStore, FetchRequestsNameTheirEntities)
{
    EXPECT_EQ(AnyNft::fetchRequest().entityName(), QStringLiteral("AnyNft"));
    EXPECT_EQ(Nft_Legacy::fetchRequest().entityName(), QStringLiteral("Nft_Legacy"));
    EXPECT_EQ(Playlist_Legacy::fetchRequest().entityName(), QStringLiteral("Playlist_Legacy"));
    EXPECT_EQ(Screen_Legacy::fetchRequest().entityName(), QStringLiteral("Screen_Legacy"));
    EXPECT_EQ(TestError::fetchRequest().entityName(), QStringLiteral("TestError"));
    EXPECT_FALSE(AnyNft::fetchRequest().predicate().has_value());
    EXPECT_EQ(AnyNft::fetchRequest().fetchLimit(), 0);
}

TEST(LegacyStore, EntitiesKeepTheirValuesAcrossControllers)
{
    // The 123 ms part checks that dates keep millisecond precision through the store.
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1'800'000'000'123, Qt::UTC);
    {
        // false selects the on-disk store, so values written here must still be there after this
        // controller is destroyed at the end of the block.
        const PersistenceController controller(false);
        ManagedObjectContext *context = controller.container()->viewContext();
        auto nft = Nft_Legacy::insertNew(context);
        // Numbers and Booleans read a value before anything is set.
        EXPECT_EQ(nft->duration(), 0.0);
        EXPECT_EQ(nft->loops(), 0.0);
        EXPECT_FALSE(nft->forceCache());
        EXPECT_FALSE(nft->zoom());
        EXPECT_TRUE(nft->title().isNull());
        // Quotes, a semicolon and SQL words in a value must be stored and read back literally.
        nft->setTitle(QStringLiteral("Dawn \"quoted\" 'text'; DROP TABLE \"Nft_Legacy\""));
        nft->setTokenId(QStringLiteral("42"));
        nft->setAssetUrl(Platform::UrlText(QStringLiteral("https://media.example/a%20b.mp4")));
        // Binary data with a leading zero byte must round-trip with its length intact.
        nft->setAssetData(QByteArray("\x00\x01", 2));
        nft->setDuration(12.5);
        nft->setZoom(true);

        auto screen = Screen_Legacy::insertNew(context);
        screen->setGroup(QStringLiteral("lobby"));
        screen->setLocalCacheUrl(Platform::UrlText(QStringLiteral("file:///tmp/cache")));
        auto error = TestError::insertNew(context);
        error->setCreatedAt(created);
        error->setPrimaryMessage(QStringLiteral("boom"));
        auto any = AnyNft::insertNew(context);
        // Empty but not null. After reloading, the test expects a non-null empty value, so the
        // store tells empty data apart from no data.
        any->setRawData(QByteArray(""));

        auto playlist = Playlist_Legacy::insertNew(context);
        auto second = Nft_Legacy::insertNew(context);
        second->setTokenId(QStringLiteral("43"));
        playlist->setName(QStringLiteral("Evening"));
        playlist->setShowAttribution(true);
        // The order given here (second, then nft) is kept after reloading, as items.at(0) below
        // shows.
        playlist->setNfts({second, nft});
        // The inverse follows.
        ASSERT_EQ(nft->playlists().size(), 1);
        EXPECT_EQ(nft->playlists().first(), playlist);
        // Saving clears hasChanges and replaces the temporary object IDs with permanent ones.
        context->save();
        EXPECT_FALSE(context->hasChanges());
        EXPECT_FALSE(nft->objectID().isTemporaryID());
    }

    const PersistenceController reopened(false);
    ManagedObjectContext *context = reopened.container()->viewContext();
    FetchRequest byToken = Nft_Legacy::fetchRequest();
    byToken.setPredicate(Predicate::format(QStringLiteral("tokenId == %@"), QStringLiteral("42")));
    const auto nfts = context->fetchObjects<Nft_Legacy>(byToken);
    ASSERT_EQ(nfts.size(), 1);
    EXPECT_EQ(nfts.first()->title(), QStringLiteral("Dawn \"quoted\" 'text'; DROP TABLE \"Nft_Legacy\""));
    EXPECT_EQ(nfts.first()->assetUrl()->text(), QStringLiteral("https://media.example/a%20b.mp4"));
    EXPECT_EQ(nfts.first()->assetData(), QByteArray("\x00\x01", 2));
    EXPECT_EQ(nfts.first()->duration(), 12.5);
    EXPECT_TRUE(nfts.first()->zoom());
    // Attributes never set read back as false or null after reloading.
    EXPECT_FALSE(nfts.first()->forceCache());
    EXPECT_TRUE(nfts.first()->creator().isNull());

    const auto playlists = context->fetchObjects<Playlist_Legacy>(Playlist_Legacy::fetchRequest());
    ASSERT_EQ(playlists.size(), 1);
    const auto items = playlists.first()->nfts();
    ASSERT_EQ(items.size(), 2);
    // The relationship yields base ManagedObject pointers, so the cast is needed to read
    // Nft_Legacy fields.
    EXPECT_EQ(std::dynamic_pointer_cast<Nft_Legacy>(items.at(0))->tokenId(), QStringLiteral("43"));
    // The playlist's member and the fetched object are the same pointer: the context holds one
    // instance per stored row.
    EXPECT_EQ(items.at(1), nfts.first());

    const auto errors = context->fetchObjects<TestError>(TestError::fetchRequest());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first()->createdAt(), created);
    EXPECT_EQ(context->fetchObjects<Screen_Legacy>(Screen_Legacy::fetchRequest()).first()->group(), QStringLiteral("lobby"));
    const auto anys = context->fetchObjects<AnyNft>(AnyNft::fetchRequest());
    ASSERT_EQ(anys.size(), 1);
    EXPECT_FALSE(anys.first()->rawData().isNull());
    EXPECT_TRUE(anys.first()->rawData().isEmpty());

    // Clean up the shared on-disk store for later tests.
    for (const char *entity : {"AnyNft", "Nft_Legacy", "Playlist_Legacy", "Screen_Legacy", "TestError"})
        reopened.batchDelete(BatchDeleteRequest(FetchRequest(QString::fromLatin1(entity))));
}

// Two objects with equal attribute values keep distinct ids. Fetching twice returns the same
// instances, in insertion order.
TEST(LegacyStore, IdentityAndPredicates)
{
    const PersistenceController controller(true);
    ManagedObjectContext *context = controller.container()->viewContext();
    auto a = AnyNft::insertNew(context);
    auto b = AnyNft::insertNew(context);
    for (const auto &object : {a, b}) {
        object->setContractAddress(QStringLiteral("0xab"));
        object->setTokenId(QStringLiteral("7"));
    }
    EXPECT_NE(a->id(), b->id());
    const std::shared_ptr<ManagedObject> sameA = a;
    EXPECT_EQ(sameA->id(), a->id());
    context->save();

    FetchRequest request = AnyNft::fetchRequest();
    request.setPredicate(Predicate::format(QStringLiteral("tokenId == %@"), QStringLiteral("7")));
    const auto first = context->fetch(request);
    const auto second = context->fetch(request);
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.at(0), a);

    request.setFetchLimit(1);
    // A fetch limit of 1 caps the two matching rows at one.
    EXPECT_EQ(context->fetch(request).size(), 1);

    // Values are bound, never pasted into SQL.
    request.setFetchLimit(0);
    // The quoted text matches no token id, so the placeholder value is compared as data.
    request.setPredicate(Predicate::format(QStringLiteral("tokenId == %@"), QStringLiteral("x' OR '1'='1")));
    EXPECT_TRUE(context->fetch(request).isEmpty());
    // Names outside the model and malformed formats are refused.
    EXPECT_THROW(Predicate::format(QStringLiteral("tokenId == %@ OR 1=1"), QStringLiteral("7")), PersistenceError);
    EXPECT_THROW(Predicate::format(QStringLiteral("\"tokenId\" == %@"), QStringLiteral("7")), PersistenceError);
    // An attribute not in the model passes format but is refused when the fetch runs.
    request.setPredicate(Predicate::format(QStringLiteral("secret == %@"), QStringLiteral("7")));
    EXPECT_THROW(context->fetch(request), PersistenceError);
    // A request naming something outside the model, such as SQLite's own catalog table, is
    // refused.
    EXPECT_THROW(context->fetch(FetchRequest(QStringLiteral("sqlite_master"))), PersistenceError);
    // Setting an integer on a text attribute throws instead of being stored.
    EXPECT_THROW(a->setValue(QStringLiteral("tokenId"), 7), PersistenceError);
}

// Batch deletes run through the controller and then bring the view context and relationships up to
// date.
TEST(LegacyStore, BatchDeletes)
{
    const PersistenceController controller(true);
    ManagedObjectContext *context = controller.container()->viewContext();
    auto playlist = Playlist_Legacy::insertNew(context);
    auto keep = Nft_Legacy::insertNew(context);
    auto drop = Nft_Legacy::insertNew(context);
    keep->setTokenId(QStringLiteral("1"));
    drop->setTokenId(QStringLiteral("2"));
    playlist->setNfts({keep, drop});
    context->save();

    // Matching nothing: an empty deletion is merged and nothing changes.
    FetchRequest none = Nft_Legacy::fetchRequest();
    none.setPredicate(Predicate::format(QStringLiteral("tokenId == %@"), QStringLiteral("9")));
    controller.batchDelete(BatchDeleteRequest(none));
    // The playlist and both NFTs are still registered after the empty deletion.
    EXPECT_EQ(context->registeredObjects().size(), 3);
    EXPECT_EQ(playlist->nfts().size(), 2);

    // A failing execution throws and merges nothing.
    EXPECT_THROW(controller.batchDelete(BatchDeleteRequest(FetchRequest(QStringLiteral("Missing")))), PersistenceError);
    FetchRequest badKey = Nft_Legacy::fetchRequest();
    badKey.setPredicate(Predicate::format(QStringLiteral("nope == %@"), QStringLiteral("2")));
    EXPECT_THROW(controller.batchDelete(BatchDeleteRequest(badKey)), PersistenceError);
    EXPECT_EQ(context->registeredObjects().size(), 3);
    EXPECT_FALSE(drop->isDeleted());

    // A match leaves the store and the view context, and the playlist lets go of it.
    FetchRequest two = Nft_Legacy::fetchRequest();
    two.setPredicate(Predicate::format(QStringLiteral("tokenId == %@"), QStringLiteral("2")));
    controller.batchDelete(BatchDeleteRequest(two));
    // The deleted object is marked deleted and detached from its context.
    EXPECT_TRUE(drop->isDeleted());
    EXPECT_EQ(drop->managedObjectContext(), nullptr);
    // The playlist's relationship drops the deleted NFT without a save.
    EXPECT_EQ(playlist->nfts(), QList<std::shared_ptr<ManagedObject>>{keep});
    EXPECT_EQ(context->fetch(Nft_Legacy::fetchRequest()), QList<std::shared_ptr<ManagedObject>>{keep});

    // The result lists what was deleted when asked for identities.
    BatchDeleteRequest all(Nft_Legacy::fetchRequest());
    all.setResultType(BatchDeleteRequest::ResultType::objectIDs);
    // Executed directly on the context. With the objectIDs result type, the result lists the IDs
    // of the rows removed; here only keep remains.
    const BatchDeleteResult result = context->execute(all);
    EXPECT_EQ(result.objectIDs(), QList<ManagedObjectID>{keep->objectID()});
}

TEST(LegacyStore, DeletingAndMovingObjectsInAContext)
{
    const PersistenceController controller(true);
    ManagedObjectContext *context = controller.container()->viewContext();
    auto morning = Playlist_Legacy::insertNew(context);
    auto evening = Playlist_Legacy::insertNew(context);
    auto nft = Nft_Legacy::insertNew(context);
    morning->setNfts({nft});
    // Setting the relationship from the NFT side also updates each playlist, so evening now lists
    // the NFT.
    nft->setPlaylists({morning, evening});
    EXPECT_EQ(evening->nfts(), QList<std::shared_ptr<ManagedObject>>{nft});
    context->save();

    // Deleting the playlist removes it from the NFT's playlists at once, before any save.
    context->deleteObject(morning);
    EXPECT_EQ(nft->playlists(), QList<std::shared_ptr<ManagedObject>>{evening});
    context->save();
    EXPECT_EQ(context->fetch(Playlist_Legacy::fetchRequest()), QList<std::shared_ptr<ManagedObject>>{evening});

    // Objects of another context are refused.
    const PersistenceController other(true);
    auto stranger = Nft_Legacy::insertNew(other.container()->viewContext());
    // An object of another context is refused both as a relationship member and when inserted
    // directly.
    EXPECT_THROW(evening->setNfts({stranger}), PersistenceError);
    EXPECT_THROW(context->insertObject(stranger), PersistenceError);
}
