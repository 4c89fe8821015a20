/*
 * Keeps the pairing of this computer with an account: the address goes into the settings as a
 * small JSON record and the token into the keyring, both under kStorageKey. The constructor reads
 * both back asynchronously. authenticate decodes an authentication string into a payload, saves it
 * through savePayload and then publishes it, while deauthenticate publishes the signed-out state
 * at once and clears both stores. A generation counter, raised by every save, lets each
 * asynchronous continuation tell whether a later save or sign-out has happened since; if one has,
 * the continuation leaves the state alone. AuthenticationCoordinator is a separate stack of
 * payloads for navigation.
 */
#include "pairing/PairedDeviceAuthentication.h"

#include "pairing/Console.h"
#include "pairing/JsonRecords.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QStringEncoder>

namespace Authentication {

namespace {

const QString kKeyringService = QStringLiteral("Quillon");

// The settings keep the non-secret part of the pairing only.
QByteArray addressRecord(const QString &address)
{
    // Only the address goes into the record, as compact JSON; the token is written to the keyring
    // and never to this record.
    return QJsonDocument(QJsonObject{{QLatin1String("address"), address}}).toJson(QJsonDocument::Compact);
}

std::optional<QString> addressFromRecord(const QByteArray &data)
{
    // Data that gives no JSON object, or an object without a text "address", yields no address,
    // and loadPayload then treats the pairing as absent without asking the keyring.
    const std::optional<QJsonObject> object = JsonRecords::object(data);
    if (!object)
        return std::nullopt;
    const QJsonValue address = object->value(QLatin1String("address"));
    if (!address.isString())
        return std::nullopt;
    return address.toString();
}

} // namespace

std::optional<PairedDeviceAuthentication::AuthenticationError>
PairedDeviceAuthentication::AuthenticationError::fromRawValue(const QString &rawValue)
{
    // Tries each kind in turn and compares its raw value, so the mapping is kept only in rawValue;
    // any other text, including one differing only in case, gives none.
    for (Kind kind : {Kind::NotAuthenticated, Kind::FailedToMakeDataFromAuthenticationString,
                      Kind::FailedToDecodeAuthenticationPayload}) {
        if (AuthenticationError(kind).rawValue() == rawValue)
            return AuthenticationError(kind);
    }
    return std::nullopt;
}

QString PairedDeviceAuthentication::AuthenticationError::rawValue() const
{
    switch (m_kind) {
    case Kind::NotAuthenticated:
        return QStringLiteral("notAuthenticated");
    case Kind::FailedToMakeDataFromAuthenticationString:
        return QStringLiteral("Invalid authentication token");
    case Kind::FailedToDecodeAuthenticationPayload:
        return QStringLiteral("Invalid QR code");
    }
    // Reached only for a Kind value outside the three enumerators, which then gives an empty text.
    return {};
}

SecretStore PairedDeviceAuthentication::defaultSecretStore()
{
    return SecretStore(kKeyringService);
}

PairedDeviceAuthentication::PairedDeviceAuthentication(QObject *parent)
    : PairedDeviceAuthentication(Platform::UserDefaults::standard(), defaultSecretStore(), parent)
{
}

PairedDeviceAuthentication::PairedDeviceAuthentication(Platform::UserDefaults &defaults, SecretStore secrets,
                                                       QObject *parent)
    : QObject(parent), m_defaults(defaults), m_secrets(std::move(secrets))
{
    // Captured before the load starts: a save or sign-out before the keyring answers raises
    // m_generation, and the stored pairing is then dropped rather than overwriting the newer
    // state. Loading ends in either case.
    const quint64 generation = m_generation;
    loadPayload(m_defaults, m_secrets).then(this, [this, generation](std::optional<Payload> stored) {
        if (generation == m_generation && stored)
            setPayload(std::move(stored));
        m_loading = false;
        emit loadingChanged();
    });
}

void PairedDeviceAuthentication::setPayload(std::optional<Payload> payload)
{
    m_payload = std::move(payload);
    emit stateChanged();
}

QFuture<std::optional<PairedDeviceAuthentication::Payload>>
PairedDeviceAuthentication::loadPayload(Platform::UserDefaults &defaults, const SecretStore &secrets)
{
    const std::optional<QByteArray> stored = defaults.data(kStorageKey);
    const std::optional<QString> address = stored ? addressFromRecord(*stored) : std::nullopt;
    if (!address)
        return QtFuture::makeReadyFuture(std::optional<Payload>());
    return secrets.read(kStorageKey).then([address = *address](const SecretStore::ReadResult &read) {
        // An error and a missing secret are handled separately: the error is printed, but a secret
        // that came back is still used, and the pairing counts as absent only when no secret
        // arrived.
        if (!read.error.isEmpty())
            printLine(QStringLiteral("Couldn't read the device token from the keyring: ") + read.error);
        if (!read.secret)
            return std::optional<Payload>();
        return std::optional<Payload>(Payload{address, *read.secret});
    });
}

QFuture<bool> PairedDeviceAuthentication::savePayload(const std::optional<Payload> &payload)
{
    // Raised before either store is touched, so continuations of earlier saves, and of the initial
    // load, see a newer generation and stand down.
    const quint64 generation = ++m_generation;
    if (!payload) {
        // Signing out lets go of the settings record first, whatever the keyring does.
        m_defaults.remove(kStorageKey);
        return m_secrets.remove(kStorageKey).then([](const QString &error) {
            if (!error.isEmpty())
                printLine(QStringLiteral("Couldn't remove the device token from the keyring: ") + error);
            // True only when the keyring removal reported no error; the settings record is already
            // gone either way.
            return error.isEmpty();
        });
    }
    // The settings change only once the new token is in the keyring: a refused write leaves
    // the stored pairing, address and token, as it was.
    return m_secrets.write(kStorageKey, payload->token)
        .then(this, [this, generation, address = payload->address](const QString &error) {
            if (!error.isEmpty()) {
                printLine(QStringLiteral("Couldn't keep the device token in the keyring: ") + error);
                return false;
            }
            if (generation == m_generation) // no later save or sign-out since
                m_defaults.setData(kStorageKey, addressRecord(address));
            return true;
        });
}

QFuture<PairedDeviceAuthentication::AuthenticationResult>
PairedDeviceAuthentication::authenticate(const QString &authenticationString)
{
    // The stateless UTF-8 encoder keeps no state between calls and reports text that cannot be
    // encoded, such as a lone surrogate, through hasError.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(authenticationString);
    if (encoder.hasError()) {
        return QtFuture::makeReadyFuture(AuthenticationResult::failure(
            AuthenticationError(AuthenticationError::Kind::FailedToMakeDataFromAuthenticationString)));
    }
    const std::optional<QJsonObject> object = JsonRecords::object(bytes);
    // Not a JSON object, or an object lacking a text "address" or "token", all give the same
    // decode error.
    const std::optional<Payload> payload = object ? Payload::fromJson(*object) : std::nullopt;
    if (!payload) {
        return QtFuture::makeReadyFuture(AuthenticationResult::failure(
            AuthenticationError(AuthenticationError::Kind::FailedToDecodeAuthenticationPayload)));
    }
    // Reported as a success once the save finishes, whatever the keyring answered, because
    // authenticate(Payload) ignores the save's bool.
    return authenticate(*payload).then([payload = *payload] { return AuthenticationResult::success(payload); });
}

QFuture<void> PairedDeviceAuthentication::authenticate(const Payload &payload)
{
    QFuture<bool> saved = savePayload(payload);
    // Read after savePayload, so this is the save's own generation. For example, authenticate
    // raises it to 1, and a sign-out before the keyring answers raises it to 2; this continuation
    // then sees 1 ≠ 2 and leaves the signed-out state alone.
    const quint64 generation = m_generation;
    return saved.then(this, [this, generation, payload](bool) {
        // Kept for this run even when the keyring refused (the line above says so).
        if (generation == m_generation)
            setPayload(payload);
    });
}

QFuture<void> PairedDeviceAuthentication::deauthenticate()
{
    QFuture<bool> removed = savePayload(std::nullopt);
    // Published at once, before the keyring answers, so the state reads signed out while the
    // removal is still running.
    setPayload(std::nullopt);
    // Drops the keyring outcome; savePayload has already printed any error.
    return removed.then([](bool) {});
}

void AuthenticationCoordinator::authenticate(const PairedDevicePayload &payload)
{
    // Pushes onto the navigation path; the same payload may be pushed more than once.
    m_path.append(payload);
    emit pathChanged();
}

void AuthenticationCoordinator::deauthenticate()
{
    if (m_path.isEmpty())
        return;
    m_path.removeLast();
    emit pathChanged();
}

} // namespace Authentication
