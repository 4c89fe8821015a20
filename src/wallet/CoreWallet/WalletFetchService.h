#pragma once

#include "platform/Error.h"
#include "platform/JsonDecoding.h"
#include "wallet/CoreWallet/Encryption.h"
#include "wallet/CoreWallet/Holdings.h"

#include <QFuture>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace CoreWallet {

// The network side of the holdings client: a wallet's scheduled and owned holdings from the
// service's holdings API.
//
// GET <host>/api/scheduled/<address> and <host>/api/owned/<address> with the query items
// "eventName" and "platform" ("ios"); the address is one percent-encoded path segment. The
// scheduled answer is {"data": <sealed text>} around a JSON array, the owned answer a plain
// JSON array. The HTTP status is not examined: whatever body comes back is decoded; a body
// over 4 MiB is not read and fails as a decoding error.
//
// Requests run on this object's thread (one network manager per service); decoding and
// opening run on the thread pool and the entry points' futures finish on this object's
// thread. Failures come back as the result's error; nothing is logged. Cancelling a
// returned future aborts its requests; destroying the service ends its pending calls
// (their futures are cancelled).
class WalletFetchService : public QObject
{
    Q_OBJECT
public:
    enum class Network { goerli, mainnet };

    enum class FetchErrorCase { failedToCreateEncryptedWalletAddress, failedToCreateApiUrl };
    using FetchError = CaseError<FetchErrorCase>;

    // The request did not get an answer (no connection, refused TLS peer, time-out, abort).
    class TransportError : public Platform::Error
    {
    public:
        TransportError(QNetworkReply::NetworkError code, const QString &message);
        QNetworkReply::NetworkError code() const { return m_code; }
        QUILLON_ERROR_BOILERPLATE(TransportError)

    private:
        QNetworkReply::NetworkError m_code;
    };

    // The one error that stopped a call.
    using Failure = std::variant<FetchError, Encryption::DecryptionError, EncryptedWalletAddress::DecryptionError,
                                 EncryptedHoldings::DecodingError, Platform::DecodingError, TransportError>;

    // A wallet, or the error that stopped the call.
    class Result
    {
    public:
        static Result success(Wallet wallet) { return Result(std::in_place_index<0>, std::move(wallet)); }
        static Result failure(Failure error) { return Result(std::in_place_index<1>, std::move(error)); }

        bool isSuccess() const { return m_value.index() == 0; }
        const Wallet &wallet() const { return std::get<0>(m_value); }
        const Failure &error() const { return std::get<1>(m_value); }
        // The error as one of the Failure types, or nullptr.
        template <typename E>
        const E *errorAs() const
        {
            return isSuccess() ? nullptr : std::get_if<E>(&std::get<1>(m_value));
        }
        // The error's text ("" on success).
        QString errorMessage() const;

    private:
        template <std::size_t I, typename V>
        Result(std::in_place_index_t<I> tag, V &&v) : m_value(tag, std::forward<V>(v)) {}
        std::variant<Wallet, Failure> m_value;
    };

    enum class ListKind { unscheduled, scheduled, owned };
    static QString path(ListKind kind);

    explicit WalletFetchService(QObject *parent = nullptr);
    ~WalletFetchService() override;

    // Opens the encrypted address, then fetches the scheduled and owned lists side by side.
    // The scheduled list's error wins over the owned list's; a failure never gives a part.
    QFuture<Result> fetchWallet(const QString &qrCodeString, const std::optional<QString> &eventName, Network network);
    // Opens the encrypted address, then fetches the owned list only.
    QFuture<Result> fetchWalletOwnedHoldingsByQrCode(const QString &qrCodeString, const std::optional<QString> &eventName,
                                                     Network network);
    // Fetches the owned list of a plain address (taken as given).
    QFuture<Result> fetchWalletOwnedHoldingsByAddress(const QString &walletAddress,
                                                      const std::optional<QString> &eventName, Network network);

    // The request URL. Without an event name the host alone (no path, no query). Throws
    // FetchError::failedToCreateApiUrl when the network's host setting ("walletHoldingsBase",
    // "walletHoldingsTestBase") is no allowed origin.
    static QUrl holdingsUrl(Network network, ListKind kind, const QString &address, const std::optional<QString> &eventName);

    // The longest a request waits without progress (60 s unless changed).
    void setTransferTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

private:
    struct Call;
    QFuture<Result> start(std::optional<QString> address, const QString &qrCodeString,
                          const std::optional<QString> &eventName, Network network, bool withScheduled);
    void fetchList(const std::shared_ptr<Call> &call, ListKind kind);

    QNetworkAccessManager *m_network;
    int m_timeoutMs = 60'000;
};

QString caseMessage(WalletFetchService::FetchErrorCase which);

} // namespace CoreWallet
