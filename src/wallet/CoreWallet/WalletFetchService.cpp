/*
 * Fetches a wallet's holdings lists over HTTP and hands back one Result through a QFuture. Each
 * public entry point goes through start, which first opens the encrypted address when given QR
 * text. It then creates a shared Call and issues one or two requests through fetchList. Each reply
 * body is read with a size bound, decoded on the thread pool, and stored in the Call. The Call's
 * settle method finishes the promise exactly once, from whatever lists have arrived. Cancelling
 * the future, or the other list failing first, sets done; late replies are then ignored.
 */
#include "wallet/CoreWallet/WalletFetchService.h"

#include "platform/BoundedReply.h"
#include "platform/BuildSettings.h"
#include "platform/UrlText.h"
#include "platform/WorkerResults.h"

#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

namespace CoreWallet {

namespace {

using Failure = WalletFetchService::Failure;
using Result = WalletFetchService::Result;

// Index 0 holds the value and index 1 the Failure; callers test index() == 1 to spot an error.
template <typename T>
using Outcome = std::variant<T, Failure>;

// Runs one step of a call and keeps its value or the error it raised.
template <typename T, typename Step>
Outcome<T> capture(Step &&step)
{
    // Only these five error types become a Failure; any other exception leaves capture and reaches
    // its caller.
    try {
        return Outcome<T>(std::in_place_index<0>, step());
    } catch (const WalletFetchService::FetchError &e) {
        return Outcome<T>(std::in_place_index<1>, e);
    } catch (const Encryption::DecryptionError &e) {
        return Outcome<T>(std::in_place_index<1>, e);
    } catch (const EncryptedWalletAddress::DecryptionError &e) {
        return Outcome<T>(std::in_place_index<1>, e);
    } catch (const EncryptedHoldings::DecodingError &e) {
        return Outcome<T>(std::in_place_index<1>, e);
    } catch (const Platform::DecodingError &e) {
        return Outcome<T>(std::in_place_index<1>, e);
    }
}

Outcome<QList<ScheduledItem>> decodeScheduled(const QByteArray &body)
{
    // The order is fixed: unwrap the sealed answer, decrypt it, decode the list, then map it to
    // items. An error at any step ends the chain.
    return capture<QList<ScheduledItem>>([&] {
        return scheduledItems(decodeScheduledList(EncryptedHoldings::decode(body).decrypt()));
    });
}

Outcome<QList<OwnedItem>> decodeOwned(const QByteArray &body)
{
    // The owned answer is not sealed, so it is decoded directly, with no decryption step.
    return capture<QList<OwnedItem>>([&] { return ownedItems(decodeOwnedList(body)); });
}

// A holdings list is far smaller than this; a larger answer is no list of ours.
constexpr qint64 kMaxListBytes = 4 * 1024 * 1024;

QFuture<Result> finished(Result result)
{
    // This gives early failures an already finished future of the same type, without creating a
    // Call or a request.
    QPromise<Result> promise;
    promise.start();
    promise.addResult(std::move(result));
    promise.finish();
    return promise.future();
}

} // namespace

QString caseMessage(WalletFetchService::FetchErrorCase which)
{
    // Only the first case gets its own text; every other case gets the URL text.
    return which == WalletFetchService::FetchErrorCase::failedToCreateEncryptedWalletAddress
        ? QStringLiteral("The text is not an encrypted wallet address")
        : QStringLiteral("The holdings address could not be formed");
}

WalletFetchService::TransportError::TransportError(QNetworkReply::NetworkError code, const QString &message)
    : Platform::Error(message), m_code(code)
{
}

QString WalletFetchService::Result::errorMessage() const
{
    if (isSuccess())
        return {};
    // Whichever Failure alternative is held supplies its own message().
    return std::visit([](const auto &e) { return e.message(); }, error());
}

// One entry point's call: the lists it waits for and the requests it runs.
struct WalletFetchService::Call
{
    QPromise<Result> promise;
    QString address;
    std::optional<QString> eventName;
    Network network = Network::mainnet;
    bool withScheduled = true;
    std::optional<Outcome<QList<ScheduledItem>>> scheduled;
    std::optional<Outcome<QList<OwnedItem>>> owned;
    // These are QPointer so that replies already deleted through deleteLater read as null here.
    QList<QPointer<QNetworkReply>> replies;
    bool done = false;

    void abortRequests()
    {
        // abort() makes reply handlers run while this loop is still going. Walking a copy keeps
        // the loop off the list those handlers can reach.
        const auto pending = replies;
        replies.clear();
        for (const QPointer<QNetworkReply> &reply : pending) {
            if (reply && reply->isRunning())
                reply->abort();
        }
    }

    void finish(std::optional<Result> result)
    {
        if (done)
            return;
        // done is set before aborting, so the handlers of aborted replies see it and return
        // without recording anything.
        done = true;
        abortRequests();
        // Cancellation passes nullopt, so the future finishes with no result.
        if (result)
            promise.addResult(std::move(*result));
        promise.finish();
    }

    // Decides once the lists in hand allow it: the scheduled list first, then the owned one.
    void settle()
    {
        if (done)
            return;
        // The scheduled slot decides first. If owned fails while scheduled is pending, this waits;
        // if scheduled then succeeds, the owned failure is reported. A scheduled failure wins
        // whatever owned holds.
        if (withScheduled) {
            if (!scheduled)
                return;
            if (scheduled->index() == 1)
                return finish(Result::failure(std::get<1>(*scheduled)));
        }
        if (!owned)
            return;
        if (owned->index() == 1)
            return finish(Result::failure(std::get<1>(*owned)));
        // With withScheduled false, the scheduled slot stays empty and the wallet gets an empty
        // scheduled list.
        Wallet wallet{address, withScheduled ? std::get<0>(*scheduled) : QList<ScheduledItem>(), std::get<0>(*owned)};
        finish(Result::success(std::move(wallet)));
    }
};

QString WalletFetchService::path(ListKind kind)
{
    switch (kind) {
    case ListKind::unscheduled: return QStringLiteral("/api/unscheduled");
    case ListKind::scheduled: return QStringLiteral("/api/scheduled");
    case ListKind::owned: return QStringLiteral("/api/owned");
    }
    // This is reached only for a value outside the enum.
    return {};
}

WalletFetchService::WalletFetchService(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
}

WalletFetchService::~WalletFetchService() = default;

QUrl WalletFetchService::holdingsUrl(Network network, ListKind kind, const QString &address,
                                     const std::optional<QString> &eventName)
{
    // Every network other than mainnet reads the test base.
    const char *key = network == Network::mainnet ? "walletHoldingsBase" : "walletHoldingsTestBase";
    QString base = Platform::BuildSettings::shared().value(QString::fromLatin1(key)).trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl origin(base, QUrl::StrictMode);
    // The setting must be a bare origin: a host, no path, no query, and accepted by
    // isAllowedRemoteUrl.
    if (base.isEmpty() || !origin.isValid() || origin.host().isEmpty() || !origin.path().isEmpty() || origin.hasQuery()
        || !Platform::isAllowedRemoteUrl(origin))
        throw FetchError(FetchErrorCase::failedToCreateApiUrl);
    if (!eventName)
        return origin;
    // The address is encoded as one path segment, so a "/" inside it cannot add path levels.
    const QUrl url(base + path(kind) + QLatin1Char('/') + Platform::encodePathSegment(address)
                       + QStringLiteral("?eventName=") + Platform::encodeQueryValue(*eventName)
                       + QStringLiteral("&platform=ios"),
                   QUrl::StrictMode);
    if (!url.isValid())
        throw FetchError(FetchErrorCase::failedToCreateApiUrl);
    return url;
}

QFuture<WalletFetchService::Result> WalletFetchService::fetchWallet(const QString &qrCodeString,
                                                                    const std::optional<QString> &eventName,
                                                                    Network network)
{
    return start(std::nullopt, qrCodeString, eventName, network, true);
}

QFuture<WalletFetchService::Result> WalletFetchService::fetchWalletOwnedHoldingsByQrCode(
    const QString &qrCodeString, const std::optional<QString> &eventName, Network network)
{
    return start(std::nullopt, qrCodeString, eventName, network, false);
}

QFuture<WalletFetchService::Result> WalletFetchService::fetchWalletOwnedHoldingsByAddress(
    const QString &walletAddress, const std::optional<QString> &eventName, Network network)
{
    return start(walletAddress, QString(), eventName, network, false);
}

QFuture<WalletFetchService::Result> WalletFetchService::start(std::optional<QString> address,
                                                              const QString &qrCodeString,
                                                              const std::optional<QString> &eventName,
                                                              Network network, bool withScheduled)
{
    // Only the QR entry points pass no address. The QR text is split and decrypted here, and
    // either failure returns at once.
    if (!address) {
        const auto encrypted = EncryptedWalletAddress::fromCombined(qrCodeString);
        if (!encrypted)
            return finished(Result::failure(FetchError(FetchErrorCase::failedToCreateEncryptedWalletAddress)));
        const Outcome<QString> opened = capture<QString>([&] { return encrypted->decryptedAddress(); });
        if (opened.index() == 1)
            return finished(Result::failure(std::get<1>(opened)));
        address = std::get<0>(opened);
    }

    // Each request's callbacks hold this shared Call. It stays alive until the last reply or
    // decode result has been delivered.
    auto call = std::make_shared<Call>();
    call->address = *address;
    call->eventName = eventName;
    call->network = network;
    call->withScheduled = withScheduled;
    call->promise.start();
    QFuture<Result> future = call->promise.future();

    // A caller that cancels the future stops the requests.
    auto *watcher = new QFutureWatcher<Result>(this);
    // The watcher holds only a weak reference, so it never keeps a finished Call alive.
    connect(watcher, &QFutureWatcher<Result>::canceled, this, [weak = std::weak_ptr<Call>(call)] {
        if (const auto c = weak.lock())
            c->finish(std::nullopt);
    });
    // The watcher deletes itself once the future finishes, whether through a result or a cancel.
    connect(watcher, &QFutureWatcher<Result>::finished, watcher, &QObject::deleteLater);
    watcher->setFuture(future);

    // Start order does not decide the result; settle does. If the scheduled URL cannot be formed,
    // the call finishes right here and the owned request below is never sent.
    if (withScheduled)
        fetchList(call, ListKind::scheduled);
    fetchList(call, ListKind::owned);
    return future;
}

void WalletFetchService::fetchList(const std::shared_ptr<Call> &call, ListKind kind)
{
    // This returns early when the call has already finished, as in the synchronous scheduled
    // failure described above.
    if (call->done)
        return;
    auto recordScheduled = [call](Outcome<QList<ScheduledItem>> outcome) {
        call->scheduled = std::move(outcome);
        call->settle();
    };
    auto recordOwned = [call](Outcome<QList<OwnedItem>> outcome) {
        call->owned = std::move(outcome);
        call->settle();
    };
    // Every error is filed into the slot of this list's kind, so settle sees it in the same place
    // as a decoded list.
    auto fail = [=](const Failure &error) {
        if (kind == ListKind::scheduled)
            recordScheduled(Outcome<QList<ScheduledItem>>(std::in_place_index<1>, error));
        else
            recordOwned(Outcome<QList<OwnedItem>>(std::in_place_index<1>, error));
    };

    // A bad URL becomes this list's failure rather than an exception out of start.
    const Outcome<QUrl> url = capture<QUrl>([&] { return holdingsUrl(call->network, kind, call->address, call->eventName); });
    if (url.index() == 1)
        return fail(std::get<1>(url));

    QNetworkRequest request(std::get<0>(url));
    // The time-out counts time without progress, not the total time of the request.
    request.setTransferTimeout(m_timeoutMs);
    QNetworkReply *reply = m_network->get(request);
    // The reply is recorded so that finish can abort it while it is still running.
    call->replies.append(reply);
    // An answer with any HTTP status is decoded like any other.
    Platform::readBounded(reply, kMaxListBytes, this,
                          [this, call, kind, reply, fail, recordScheduled, recordOwned](Platform::BoundedBody read) {
        // The reply is deleted later on every path, including those where the call is already
        // done.
        reply->deleteLater();
        // A call that was cancelled or already decided by the other list drops this answer.
        if (call->done)
            return;
        // No answer at all keeps the network error code in the TransportError.
        if (read.outcome == Platform::BoundedBody::Outcome::noAnswer)
            return fail(TransportError(read.error, read.errorString));
        if (read.outcome == Platform::BoundedBody::Outcome::tooLarge) {
            return fail(Platform::DecodingError(Platform::DecodingError::Kind::dataCorrupted, {},
                                                QStringLiteral("The answer is larger than %1 bytes.").arg(kMaxListBytes)));
        }
        // Decoded and opened on the pool; the outcome comes back on this thread.
        QThreadPool *pool = QThreadPool::globalInstance();
        // The body is captured by value into the pool task. The decoded outcome goes to the same
        // recorder that fail uses.
        if (kind == ListKind::scheduled)
            Platform::runAndDeliver(this, pool, [body = read.body] { return decodeScheduled(body); }, recordScheduled);
        else
            Platform::runAndDeliver(this, pool, [body = read.body] { return decodeOwned(body); }, recordOwned);
    });
}

} // namespace CoreWallet
