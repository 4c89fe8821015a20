/*
 * Builds the display-resolve address once, in the constructor, from a configured service base,
 * then sends one GET per lookup with the built-in request key and the phrase or connection id as
 * its only query parameter. The bounded reply is turned into a Result through a shared promise.
 * When the base is unusable, every later request is refused without network traffic. classify is
 * static and reads only the BoundedBody, so it can be exercised apart from the network.
 */
#include "pairing/DisplayResolver.h"

#include "pairing/AuthenticatedConfiguration.h"
#include "pairing/Console.h"
#include "pairing/JsonRecords.h"
#include "platform/BoundedReply.h"
#include "platform/BuildSettings.h"
#include "platform/UrlText.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <memory>

namespace Authentication {

namespace {

QUrl resolveUrlFor(const QUrl &serviceBase)
{
    if (!serviceBase.isValid() || serviceBase.host().isEmpty() || !Platform::isAllowedRemoteUrl(serviceBase))
        return {};
    QUrl url = serviceBase;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + DisplayResolver::kResolvePath);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

} // namespace

DisplayResolver &DisplayResolver::shared()
{
    static DisplayResolver *instance =
        new DisplayResolver(Platform::BuildSettings::shared().url(QStringLiteral("displayResolveBase")));
    return *instance;
}

DisplayResolver::DisplayResolver(const QUrl &serviceBase, QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)), m_resolveUrl(resolveUrlFor(serviceBase))
{
}

QFuture<DisplayResolver::ResolveResult> DisplayResolver::resolvePhrase(const QString &phrase)
{
    return resolve(QStringLiteral("phrase"), phrase);
}

QFuture<DisplayResolver::ResolveResult> DisplayResolver::resolveConnectionId(const QString &connectionId)
{
    return resolve(QStringLiteral("connectionId"), connectionId);
}

QFuture<DisplayResolver::ResolveResult> DisplayResolver::resolve(const QString &queryName, const QString &value)
{
    // Each refusal prints its reason and returns an already finished future, so callers handle it
    // like a failed request.
    const auto refuse = [](const QString &reason) {
        printLine(reason);
        return QtFuture::makeReadyFuture(ResolveResult::failure(AuthenticationError::failedToMakeRequest()));
    };
    if (!m_resolveUrl.isValid())
        return refuse(QStringLiteral("Display resolve is not set up: the build setting displayResolveBase must be "
                                     "an https address"));
    // Checked on every call rather than in the constructor, so the key setting is read at request
    // time.
    const AuthenticationScheme scheme = AuthenticationScheme::builtInKey();
    if (!scheme.isUsable())
        return refuse(QStringLiteral("Display resolve is not set up: the build setting pairingRequestKey is empty"));

    QUrl url = m_resolveUrl;
    // The value is percent-encoded before it is joined, and StrictMode parses the query as given.
    url.setQuery(queryName + QLatin1Char('=') + Platform::encodeQueryValue(value), QUrl::StrictMode);
    QNetworkReply *reply = AuthenticatedConfiguration::get(url, scheme).makeRequest().send(*m_network);

    // Shared so the promise lives on inside the read callback until the reply ends; the future
    // gets one result and is then finished.
    auto promise = std::make_shared<QPromise<ResolveResult>>();
    promise->start();
    // The reply doubles as the callback's context object and is deleted only after the promise is
    // finished.
    Platform::readBounded(reply, kMaxAnswerBytes, reply, [reply, promise](Platform::BoundedBody read) {
        promise->addResult(classify(read));
        promise->finish();
        reply->deleteLater();
    });
    return promise->future();
}

DisplayResolver::ResolveResult DisplayResolver::classify(const Platform::BoundedBody &read)
{
    if (read.outcome == Platform::BoundedBody::Outcome::noAnswer) {
        // No HTTP answer at all: a transport failure, or something that is not HTTP.
        return ResolveResult::failure(read.error != QNetworkReply::NoError ? AuthenticationError::failedToMakeRequest()
                                                                           : AuthenticationError::malformedResponse());
    }
    // A body over the limit is not read: it decodes as nothing, like any other bad body.
    const int code = read.httpStatus;
    // Parsed once for both branches; a body that is not a JSON object counts as malformed on
    // success and as a missing message on failure.
    const std::optional<QJsonObject> body = JsonRecords::object(read.body);
    if (code >= 200 && code <= 300) {
        // Success needs a "screen" object that PairedScreen::fromJson accepts; a body of
        // {"screen": []}, or no body, gives malformedSuccessResponse.
        const QJsonValue screen = body ? body->value(QLatin1String("screen")) : QJsonValue();
        const std::optional<PairedScreen> decoded =
            screen.isObject() ? PairedScreen::fromJson(screen.toObject()) : std::nullopt;
        if (!decoded)
            return ResolveResult::failure(AuthenticationError::malformedSuccessResponse());
        return ResolveResult::success(*decoded);
    }
    // Any other status needs a string "message": 404 with {"message":"Unknown phrase"} gives
    // requestFailureResponse("Unknown phrase"), while 404 with an empty body gives
    // malformedFailureResponse.
    const QJsonValue message = body ? body->value(QLatin1String("message")) : QJsonValue();
    if (!message.isString())
        return ResolveResult::failure(AuthenticationError::malformedFailureResponse());
    return ResolveResult::failure(AuthenticationError::requestFailureResponse(message.toString()));
}

} // namespace Authentication
