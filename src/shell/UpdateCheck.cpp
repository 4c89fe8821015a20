/*
 * Reads an RSS update feed, orders version texts and drives a user-started update check.
 * UpdateChecker fetches the feed with limits on redirects, time and size, parses it on a worker
 * thread with parseAppcast, picks the newest item with compareVersions and settles in
 * UpdateAvailable, UpToDate or Failed. A generation counter, raised by each new check, by cancel()
 * and by the destructor, makes any late reply or parse result return without effect.
 * CheckForUpdatesViewModel mirrors one checker's canCheckForUpdates for the view and forwards its
 * command.
 */
#include "shell/UpdateCheck.h"

#include "foundation/Logs/Log.h"
#include "platform/BuildSettings.h"
#include "platform/LogQuote.h"
#include "platform/Redirects.h"
#include "platform/UrlText.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QXmlStreamReader>
#include <QtConcurrent/QtConcurrentRun>

namespace Orvane {

namespace {

// This is the build setting that configuredFeedUrl() reads the feed address from.
const QString feedUrlKey = QStringLiteral("updateFeedUrl");

// A link of the feed that may be offered to the user: an absolute https address (http
// only to loopback). Anything else is dropped.
QUrl safeLink(const QString &text)
{
    // An empty result means no link; readItem tests the result with isEmpty().
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    // StrictMode rejects malformed text instead of repairing it. The address must then be
    // absolute, have a host and pass Platform::isAllowedRemoteUrl.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || !Platform::isAllowedRemoteUrl(url))
        return {};
    return url;
}

// Consumes the children of one item element up to its end tag. Title, link and enclosure count
// only without a namespace; version, shortVersionString and releaseNotesLink count only with one,
// in any namespace.
AppcastItem readItem(QXmlStreamReader &reader)
{
    QString link;
    QString notesLink;
    QString version;
    QString shortVersion;
    QString enclosureVersion;
    QString enclosureShortVersion;
    AppcastItem item;
    while (reader.readNextStartElement()) {
        const bool plain = reader.namespaceUri().isEmpty();
        const QStringView name = reader.name();
        if (plain && name == u"title") {
            item.title = reader.readElementText(QXmlStreamReader::SkipChildElements).simplified();
        } else if (plain && name == u"link") {
            link = reader.readElementText(QXmlStreamReader::SkipChildElements);
        } else if (plain && name == u"enclosure") {
            // Only the version attributes are read; the enclosure's file is never fetched.
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                // Only namespaced attributes are read, so a plain version attribute on the
                // enclosure is ignored.
                if (attribute.namespaceUri().isEmpty())
                    continue;
                if (attribute.name() == u"version")
                    enclosureVersion = attribute.value().toString();
                else if (attribute.name() == u"shortVersionString")
                    enclosureShortVersion = attribute.value().toString();
            }
            // This moves past the enclosure's end tag so that the loop goes on with the next
            // sibling.
            reader.skipCurrentElement();
        } else if (!plain && name == u"version") {
            version = reader.readElementText(QXmlStreamReader::SkipChildElements);
        } else if (!plain && name == u"shortVersionString") {
            shortVersion = reader.readElementText(QXmlStreamReader::SkipChildElements);
        } else if (!plain && name == u"releaseNotesLink") {
            notesLink = reader.readElementText(QXmlStreamReader::SkipChildElements);
        } else {
            // Unknown elements are skipped along with their whole subtree.
            reader.skipCurrentElement();
        }
    }
    // Each value falls back in turn. Given only an enclosure with a namespaced version of 412,
    // both version and displayVersion become "412".
    item.version = version.simplified();
    if (item.version.isEmpty())
        item.version = enclosureVersion.simplified();
    item.displayVersion = shortVersion.simplified();
    if (item.displayVersion.isEmpty())
        item.displayVersion = enclosureShortVersion.simplified();
    if (item.displayVersion.isEmpty())
        item.displayVersion = item.version;
    // The plain link wins; the release-notes link is used only when the link is missing or refused
    // by safeLink.
    item.releasePage = safeLink(link);
    if (item.releasePage.isEmpty())
        item.releasePage = safeLink(notesLink);
    return item;
}

void readChannel(QXmlStreamReader &reader, QList<AppcastItem> &items)
{
    while (reader.readNextStartElement()) {
        if (reader.namespaceUri().isEmpty() && reader.name() == u"item") {
            AppcastItem item = readItem(reader);
            // An item left without a version, even after the enclosure fallback, cannot be
            // compared and is dropped.
            if (!item.version.isEmpty())
                items.append(std::move(item));
        } else {
            reader.skipCurrentElement();
        }
    }
}

// One piece of a version text: a run of digits or a run of letters.
struct VersionPart
{
    bool isNumber = false;
    QString text; // digits without leading zeros ("" for zero), or the letters
};

QList<VersionPart> versionParts(QString text)
{
    text = text.trimmed();
    // A leading v is removed only before a digit, so "v1.2" becomes "1.2" while "version" stays a
    // word.
    if (text.size() > 1 && (text.at(0) == u'v' || text.at(0) == u'V') && text.at(1).isDigit())
        text.remove(0, 1);
    // For example, "1.02-beta3" gives the number 1, the number 2, the word beta and the number 3.
    QList<VersionPart> parts;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c.isDigit()) {
            qsizetype end = i;
            while (end < text.size() && text.at(end).isDigit())
                ++end;
            QString digits = text.mid(i, end - i);
            // With leading zeros stripped, "007" and "7" compare equal and compareNumbers can
            // order by length; "0" becomes "".
            while (!digits.isEmpty() && digits.at(0) == u'0')
                digits.remove(0, 1);
            parts.append({true, digits});
            i = end;
        } else if (c.isLetter()) {
            qsizetype end = i;
            while (end < text.size() && text.at(end).isLetter())
                ++end;
            parts.append({false, text.mid(i, end - i)});
            i = end;
        } else {
            ++i; // separators only end a part
        }
    }
    return parts;
}

int compareNumbers(const QString &a, const QString &b)
{
    // Both without leading zeros: the longer is larger, equal lengths compare as text.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    // With equal lengths and no leading zeros, text order is numeric order: "12" is less than
    // "13".
    return a.compare(b);
}

int sign(int value)
{
    // This reduces QString::compare's arbitrary magnitude to -1, 0 or 1.
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// The order of a version that goes on past the end of the other: newer when what follows
// holds a number other than zero before any word, older when a word comes first (a
// pre-release), the same when only zeros follow.
int compareRest(const QList<VersionPart> &parts, qsizetype from)
{
    // "1.0" against "1" sees only "" and gives 0, "1.0.1" against "1.0" gives 1, and "1.0beta"
    // against "1.0" gives -1.
    for (qsizetype i = from; i < parts.size(); ++i) {
        const VersionPart &part = parts.at(i);
        if (!part.isNumber)
            return -1;
        if (!part.text.isEmpty())
            return 1;
    }
    return 0;
}

} // namespace

QList<AppcastItem> parseAppcast(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    // Namespace processing lets namespaceUri() tell plain RSS elements from prefixed ones.
    reader.setNamespaceProcessing(true);
    QList<AppcastItem> items;
    bool isRss = false;
    if (reader.readNextStartElement()) {
        // Only a plain rss root is searched; any other root leaves isRss false.
        isRss = reader.namespaceUri().isEmpty() && reader.name() == u"rss";
        if (isRss) {
            while (reader.readNextStartElement()) {
                if (reader.namespaceUri().isEmpty() && reader.name() == u"channel")
                    readChannel(reader, items);
                else
                    reader.skipCurrentElement();
            }
        }
    }
    // The rest of the document is read so that broken XML after the items still fails the whole
    // feed. The XML error is reported before the not-RSS and no-items errors.
    while (!reader.atEnd() && !reader.hasError())
        reader.readNext();
    // The reader's text may quote the feed (an encoding's name, a prefix).
    if (reader.hasError())
        throw UpdateFeedError(
            QStringLiteral("The update feed is not valid XML (%1, line %2).")
                .arg(Platform::quoteForLog(reader.errorString()), QString::number(reader.lineNumber())));
    if (!isRss)
        throw UpdateFeedError(QStringLiteral("The update feed is not an RSS feed."));
    if (items.isEmpty())
        throw UpdateFeedError(QStringLiteral("The update feed lists no release with a version."));
    return items;
}

std::optional<AppcastItem> newestItem(const QList<AppcastItem> &items)
{
    std::optional<AppcastItem> newest;
    for (const AppcastItem &item : items) {
        // Strictly greater keeps the first of several equal versions; an empty list gives nullopt.
        if (!newest || compareVersions(item.version, newest->version) > 0)
            newest = item;
    }
    return newest;
}

int compareVersions(const QString &a, const QString &b)
{
    const QList<VersionPart> left = versionParts(a);
    const QList<VersionPart> right = versionParts(b);
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        const VersionPart &l = left.at(i);
        const VersionPart &r = right.at(i);
        int order = 0;
        // Number against number compares by value and word against word ignores case, so "Beta"
        // equals "beta". A number outranks a word, so "1.0.1" is newer than "1.0.beta".
        if (l.isNumber && r.isNumber)
            order = compareNumbers(l.text, r.text);
        else if (!l.isNumber && !r.isNumber)
            order = l.text.compare(r.text, Qt::CaseInsensitive);
        else
            order = l.isNumber ? 1 : -1;
        if (order != 0)
            return sign(order);
    }
    // Once the shared parts are equal, the longer version decides, with the sign flipped when it
    // is the right one. For example, "2.10" against "2.9" is already decided at the second part,
    // where 10 beats 9.
    if (left.size() > common)
        return compareRest(left, common);
    if (right.size() > common)
        return -compareRest(right, common);
    return 0;
}

// ---- UpdateChecker

UpdateChecker::UpdateChecker(QObject *parent)
    : UpdateChecker(configuredFeedUrl(), QCoreApplication::applicationVersion(), parent)
{
}

UpdateChecker::UpdateChecker(const QUrl &feedUrl, const QString &currentVersion, QObject *parent)
    : QObject(parent)
    , m_feedUrl(feedUrl)
    , m_currentVersion(currentVersion.simplified())
    , m_network(new QNetworkAccessManager(this))
    , m_openUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    // These are the same checks that safeLink applies to links in the feed.
    m_feedUsable = feedUrl.isValid() && !feedUrl.isRelative() && !feedUrl.host().isEmpty()
        && Platform::isAllowedRemoteUrl(feedUrl);
    // An empty address turns checks off silently; only a rejected non-empty address logs a
    // warning.
    if (!feedUrl.isEmpty() && !m_feedUsable)
        Logs::Log::writeLog(QStringLiteral("The update feed address is not an https address; update checks are off."),
                            Logs::Log::Level::warning());
}

UpdateChecker::~UpdateChecker()
{
    // Raising the generation makes any handler that still runs see a stale number.
    ++m_generation;
    if (m_reply) {
        // Disconnecting first keeps the finished signal that abort() emits from reaching this
        // object while it is being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

QUrl UpdateChecker::configuredFeedUrl()
{
    const QString text = Platform::BuildSettings::shared().value(feedUrlKey).trimmed();
    // An empty setting gives an invalid QUrl, which leaves m_feedUsable false without a warning.
    return text.isEmpty() ? QUrl() : QUrl(text, QUrl::StrictMode);
}

QString UpdateChecker::alertTitle() const
{
    switch (m_state) {
    case Checking:
        return QStringLiteral("Checking for Updates…");
    case UpdateAvailable:
        return QStringLiteral("A New Version of Quillon Is Available");
    case UpToDate:
        return QStringLiteral("Quillon Is Up to Date");
    case Failed:
        return QStringLiteral("Update Check Failed");
    case Idle:
        break;
    }
    // Idle has no alert, so the title is empty.
    return {};
}

QString UpdateChecker::alertMessage() const
{
    switch (m_state) {
    case Checking:
        return QStringLiteral("Looking for a newer version of Quillon…");
    case UpdateAvailable: {
        QString message = QStringLiteral("Quillon %1 is available; you have %2.").arg(latestVersion(), m_currentVersion);
        // The question is added only when a release page can actually be opened.
        if (hasReleasePage())
            message += QStringLiteral(" Would you like to open its release page?");
        return message;
    }
    case UpToDate:
        return QStringLiteral("Quillon %1 is the newest version available.").arg(m_currentVersion);
    case Failed:
        return m_errorText;
    case Idle:
        break;
    }
    return {};
}

void UpdateChecker::setState(State state)
{
    if (state == m_state)
        return;
    // canCheckForUpdates() is read before and after the change, so its signal fires only when the
    // answer flips; setting the same state again emits nothing.
    const bool couldCheck = canCheckForUpdates();
    m_state = state;
    Q_EMIT stateChanged();
    if (couldCheck != canCheckForUpdates())
        Q_EMIT canCheckForUpdatesChanged(canCheckForUpdates());
}

void UpdateChecker::checkForUpdates()
{
    if (!canCheckForUpdates())
        return;
    m_latest.reset();
    m_errorText.clear();
    // Without a current version no result could be compared, so the check fails without touching
    // the network.
    if (m_currentVersion.isEmpty()) {
        finishWithError(QStringLiteral("The version of this copy of Quillon is unknown."));
        return;
    }

    QNetworkRequest request(m_feedUrl);
    Platform::userVerifiedRedirects(request);
    request.setMaximumRedirectsAllowed(5);
    // The cache is bypassed so that every check sees the feed as it stands now.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // When the transfer stalls, the reply ends with TimeoutError, which onReplyFinished reports as
    // no answer in time.
    request.setTransferTimeout(m_timeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Quillon/%1").arg(m_currentVersion));
    request.setRawHeader("Accept", "application/rss+xml, application/xml;q=0.9, text/xml;q=0.8, */*;q=0.5");

    // Each request gets its own number. A reply whose number no longer matches belongs to a
    // cancelled or replaced check.
    const quint64 generation = ++m_generation;
    // The redirect guard and the size check write a reason here. It is read first in the finished
    // handler, before the OperationCanceledError that their abort leaves on the reply.
    auto refusal = std::make_shared<QString>();
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    Platform::guardRedirects(reply, [refusal] {
        *refusal = QStringLiteral("The update feed redirected to an address that is not allowed.");
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, refusal](qint64 received, qint64 total) {
        // The announced total is checked as well, so a feed whose declared size is already too
        // large is aborted at once.
        if (received > maximumFeedSize || total > maximumFeedSize) {
            *refusal = QStringLiteral("The update feed is larger than 1 MB.");
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, refusal, generation] {
        // A stale reply is still freed; it just changes no state.
        reply->deleteLater();
        if (generation != m_generation)
            return;
        m_reply = nullptr;
        if (!refusal->isEmpty()) {
            finishWithError(*refusal);
            return;
        }
        onReplyFinished(reply);
    });
    setState(Checking);
}

void UpdateChecker::onReplyFinished(QNetworkReply *reply)
{
    // The status is 0 when no HTTP answer came, so such replies fall through to the error checks
    // below. A 404 gives "HTTP status 404".
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && (status < 200 || status > 299)) {
        finishWithError(QStringLiteral("The update feed answered with HTTP status %1.").arg(status));
        return;
    }
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError) {
        // A cancel by the user never gets here: it forgets the reply first.
        finishWithError(QStringLiteral("The update feed did not answer in time."));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // Qt's text may name the host or the address, which a redirect may have given.
        finishWithError(
            QStringLiteral("The update feed could not be reached: %1.").arg(Platform::quoteForLog(reply->errorString())));
        return;
    }
    const QByteArray body = reply->readAll();
    // The whole body is measured again before it is handed to the parser.
    if (body.size() > maximumFeedSize) {
        finishWithError(QStringLiteral("The update feed is larger than 1 MB."));
        return;
    }

    // Parsing runs on a thread pool with its own copy of the body. The watcher, owned by this
    // object, delivers the result on the main thread, where the generation is compared again.
    const quint64 generation = m_generation;
    auto *watcher = new QFutureWatcher<QList<AppcastItem>>(this);
    connect(watcher, &QFutureWatcher<QList<AppcastItem>>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        // An error from parseAppcast that comes out of result() ends in Failed. UpdateFeedError
        // keeps its own text; any other std::exception gets a generic sentence.
        try {
            finishWithItems(watcher->result());
        } catch (const UpdateFeedError &error) {
            finishWithError(error.message());
        } catch (const std::exception &error) {
            finishWithError(QStringLiteral("The update feed could not be read: %1.").arg(QString::fromUtf8(error.what())));
        }
    });
    watcher->setFuture(QtConcurrent::run([body] { return parseAppcast(body); }));
}

void UpdateChecker::finishWithItems(const QList<AppcastItem> &items)
{
    m_latest = newestItem(items);
    m_errorText.clear();
    // Only a strictly newer version counts. With a current version of "1.4" and a newest item of
    // "1.4.0", only zeros follow, so the answer is UpToDate.
    const bool isNewer = m_latest && compareVersions(m_latest->version, m_currentVersion) > 0;
    setState(isNewer ? UpdateAvailable : UpToDate);
    // checkFinished comes after the state change, on success here and on failure in
    // finishWithError.
    Q_EMIT checkFinished();
}

void UpdateChecker::finishWithError(const QString &text)
{
    m_latest.reset();
    m_errorText = text;
    Logs::Log::writeLog(QStringLiteral("Update check failed: ") + text, Logs::Log::Level::warning());
    setState(Failed);
    Q_EMIT checkFinished();
}

void UpdateChecker::cancel()
{
    if (m_state != Checking)
        return;
    // The generation is raised before the abort, so the finished signal that the abort causes
    // reaches a handler that just frees the reply.
    ++m_generation;
    if (QNetworkReply *reply = m_reply.data()) {
        m_reply = nullptr;
        reply->abort();
    }
    setState(Idle);
}

void UpdateChecker::openReleasePage()
{
    if (m_state == UpdateAvailable && hasReleasePage() && m_openUrl)
        m_openUrl(m_latest->releasePage);
    // The alert is dismissed whether or not a page was opened.
    dismiss();
}

void UpdateChecker::dismiss()
{
    // A running check is left alone here; cancel() is the way to stop it.
    if (m_state == Checking)
        return;
    m_errorText.clear();
    setState(Idle);
}

// ---- CheckForUpdatesViewModel

CheckForUpdatesViewModel::CheckForUpdatesViewModel(QObject *parent)
    : QObject(parent)
{
}

void CheckForUpdatesViewModel::setUpdater(UpdateChecker *updater)
{
    if (updater == m_updater)
        return;
    // Links to the previous updater are dropped before the new one is taken, so its later signals
    // no longer change this model.
    if (m_connection)
        disconnect(m_connection);
    if (m_updater)
        disconnect(m_updater, &QObject::destroyed, this, nullptr);
    m_updater = updater;
    if (updater) {
        m_connection = connect(updater, &UpdateChecker::canCheckForUpdatesChanged, this,
                               &CheckForUpdatesViewModel::setCanCheckForUpdates);
        // When the updater is destroyed, checking is shown as unavailable.
        connect(updater, &QObject::destroyed, this, [this] { setCanCheckForUpdates(false); });
    }
    Q_EMIT updaterChanged();
    // The value is recomputed for the new updater; without one it is false.
    setCanCheckForUpdates(updater && updater->canCheckForUpdates());
}

void CheckForUpdatesViewModel::setCanCheckForUpdates(bool canCheck)
{
    // A signal is emitted only on a real change.
    if (canCheck == m_canCheckForUpdates)
        return;
    m_canCheckForUpdates = canCheck;
    Q_EMIT canCheckForUpdatesChanged();
}

void CheckForUpdatesViewModel::checkForUpdates()
{
    // Without an updater nothing happens.
    if (m_updater)
        m_updater->checkForUpdates();
}

} // namespace Orvane
