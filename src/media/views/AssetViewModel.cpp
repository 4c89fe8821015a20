/*
 * Backs the QML media views with two objects. AssetViewModel holds the current AssetViewChoice,
 * the report delays and a rotation angle, and each setter emits its change signal only when the
 * value really changes. WebPageController follows one web view's loading: it arms a single-shot
 * timeout for live loads, cancels it once the document arrives (the load ends or the page prints a
 * marker line to its console), schedules a delayed load report and the optional light-mode script,
 * forwards other console lines to a logging category, and after a renderer ends reloads once, then
 * shows the placeholder. Both gate navigation with isAllowedPageUrl.
 */
#include "media/views/AssetViewModel.h"

#include "foundation/CoreLog/Log.h"
#include "media/views/ImageChain.h"
#include "media/views/MediaUrlScheme.h"
#include "platform/LogQuote.h"

#include <QLoggingCategory>
#include <QMessageLogger>
#include <QPointer>
#include <QQuickWebEngineProfile>
#include <QTextStream>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

// The category in which the web view writes a page's console lines when nobody listens.
Q_LOGGING_CATEGORY(pageConsole, "js", QtWarningMsg)

namespace CoreAsset {

AssetViewModel::AssetViewModel(QObject *parent)
    : QObject(parent)
    , m_pageReportDelay(defaultPageReportDelay)
    , m_drawingReportDelay(defaultDrawingReportDelay)
{
}

// The three delay setters share reportDelaysChanged, so a listener rereads all of them; setting
// the same value emits nothing.
void AssetViewModel::setPageReportDelay(int milliseconds)
{
    if (milliseconds == m_pageReportDelay)
        return;
    m_pageReportDelay = milliseconds;
    Q_EMIT reportDelaysChanged();
}

void AssetViewModel::setDrawingReportDelay(int milliseconds)
{
    if (milliseconds == m_drawingReportDelay)
        return;
    m_drawingReportDelay = milliseconds;
    Q_EMIT reportDelaysChanged();
}

void AssetViewModel::setLiveLoadTimeout(int milliseconds)
{
    if (milliseconds == m_liveLoadTimeout)
        return;
    m_liveLoadTimeout = milliseconds;
    Q_EMIT reportDelaysChanged();
}

// The switch has no default, so the final return covers a value outside the enumerators, such as
// an integer cast to ViewKind.
QString AssetViewModel::kindName(ViewKind kind)
{
    switch (kind) {
    case ViewKind::none: return QStringLiteral("none");
    case ViewKind::player: return QStringLiteral("player");
    case ViewKind::web: return QStringLiteral("web");
    case ViewKind::gif: return QStringLiteral("gif");
    case ViewKind::svg: return QStringLiteral("svg");
    case ViewKind::still: return QStringLiteral("still");
    case ViewKind::extendedBackground: return QStringLiteral("extendedBackground");
    }
    return QStringLiteral("none");
}

void AssetViewModel::setRotationAngle(double angle)
{
    // Exact double comparison; splitBackground is derived from the angle, so rotationAngleChanged
    // also stands for a change of splitBackground.
    if (angle == m_rotationAngle)
        return;
    m_rotationAngle = angle;
    Q_EMIT rotationAngleChanged();
}

bool AssetViewModel::splitBackground() const
{
    return edgeBackgroundIsSplit(m_rotationAngle);
}

QUrl AssetViewModel::placeholderSource() const
{
    return placeholderUrl();
}

void AssetViewModel::setChoice(const AssetViewChoice &choice)
{
    // Relies on operator== over all fields; an equal choice emits nothing, so the views do not
    // reload.
    if (choice == m_choice)
        return;
    m_choice = choice;
    Q_EMIT choiceChanged();
}

void AssetViewModel::clear()
{
    // Resets to a default choice of kind none; when the choice is already the default, nothing is
    // emitted.
    setChoice(AssetViewChoice());
}

void AssetViewModel::rebuild()
{
    // Re-emits choiceChanged without changing the choice so the views reload what they show; with
    // kind none there is nothing to reload and nothing is emitted.
    if (m_choice.kind != ViewKind::none)
        Q_EMIT choiceChanged();
}

bool AssetViewModel::allowsNavigation(const QUrl &url) const
{
    return isAllowedPageUrl(url);
}

WebPageController::WebPageController(QObject *parent)
    : QObject(parent)
{
}

void WebPageController::setReportDelay(int milliseconds)
{
    // All controller setters share settingsChanged, and each emits only on a real change.
    if (milliseconds == m_reportDelay)
        return;
    m_reportDelay = milliseconds;
    Q_EMIT settingsChanged();
}

void WebPageController::setReportsFailures(bool reports)
{
    if (reports == m_reportsFailures)
        return;
    m_reportsFailures = reports;
    Q_EMIT settingsChanged();
}

void WebPageController::setLightMode(bool lightMode)
{
    if (lightMode == m_lightMode)
        return;
    m_lightMode = lightMode;
    Q_EMIT settingsChanged();
}

void WebPageController::setLiveLoad(bool liveLoad)
{
    if (liveLoad == m_liveLoad)
        return;
    m_liveLoad = liveLoad;
    Q_EMIT settingsChanged();
}

void WebPageController::setLoadTimeout(int milliseconds)
{
    if (milliseconds == m_loadTimeout)
        return;
    m_loadTimeout = milliseconds;
    Q_EMIT settingsChanged();
}

QObject *WebPageController::profile() const
{
    // Installs the media scheme handler before handing out the default profile, so a view using
    // this profile can load pages of the media scheme; it is called on every access.
    MediaScheme::installHandler();
    return QQuickWebEngineProfile::defaultProfile();
}

bool WebPageController::schedulesReport(int status, int errorDomain, bool reportsFailures)
{
    // A success is always reported; a failure only when reportsFailures is set and the error is an
    // HTTP status, so a 404 page schedules a report while a connection error does not; started and
    // other statuses never do.
    switch (status) {
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        return true;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // An HTTP error status arrives with a page that was committed and shown; every
        // other failure happens before anything was committed.
        return reportsFailures && errorDomain == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    default:
        return false;
    }
}

void WebPageController::loadingChanged(int status, int errorDomain, QObject *webView)
{
    // Only a live load arms the timeout; the timer is created once, on the first live start, and
    // later reused.
    if (status == QWebEngineLoadingInfo::LoadStartedStatus) {
        if (m_liveLoad) {
            if (!m_loadTimer) {
                m_loadTimer = new QTimer(this);
                m_loadTimer->setSingleShot(true);
                connect(m_loadTimer, &QTimer::timeout, this, &WebPageController::stopRequested);
            }
            // start() restarts a running single-shot timer, so only the latest start counts, e.g.
            // after a reload.
            m_loadTimer->start(m_loadTimeout);
        }
    } else {
        // Any status other than a start, success or failure alike, stops the timeout; otherwise a
        // finished page would still request a stop.
        documentArrived();
    }
    if (!schedulesReport(status, errorDomain, m_reportsFailures))
        return;
    // The guarded pointer turns null if the view is destroyed before the timer fires; loadReported
    // then carries null and the light-mode script is skipped.
    QPointer<QObject> view(webView);
    // Parented to this controller, itself a child of the view: the report never outlives it.
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer, view] {
        // deleteLater because the timer is still emitting; each load gets its own timer, so
        // overlapping loads each report.
        timer->deleteLater();
        Q_EMIT loadReported(view.data());
        if (m_lightMode && view)
            Q_EMIT lightModeScriptRequested(reportingLightModeScript());
    });
    timer->start(m_reportDelay);
}

bool WebPageController::allowsNavigation(const QUrl &url) const
{
    return isAllowedPageUrl(url);
}

QString WebPageController::documentMark()
{
    // The marker that documentMarkScript prints; consoleMessage compares it exactly to learn that
    // the document arrived.
    return QStringLiteral("quillon:document-arrived");
}

QString WebPageController::documentMarkScript()
{
    return QStringLiteral("console.info('%1');").arg(documentMark());
}

void WebPageController::consoleMessage(int level, const QString &message, int lineNumber, const QString &sourceId)
{
    // The marker line is swallowed, not logged, and counts as the document arriving.
    if (message == documentMark()) {
        documentArrived();
        return;
    }
    // The page's text, which ends up in the log: quoted, as a log line quotes a peer's text.
    const QByteArray file = sourceId.toUtf8();
    // The page's source and line become the message's file and line; the byte array holding the
    // file name lives until the function returns, past every use of the logger.
    QMessageLogger logger(file.constData(), lineNumber, nullptr, pageConsole().categoryName());
    // Info and warning map directly; error and any other level go to critical. Each level is
    // checked against the category first, so with its warning threshold info lines are dropped.
    switch (level) {
    case QWebEnginePage::InfoMessageLevel:
        if (pageConsole().isInfoEnabled())
            logger.info().noquote() << Platform::quoteForLog(message);
        break;
    case QWebEnginePage::WarningMessageLevel:
        if (pageConsole().isWarningEnabled())
            logger.warning().noquote() << Platform::quoteForLog(message);
        break;
    default:
        if (pageConsole().isCriticalEnabled())
            logger.critical().noquote() << Platform::quoteForLog(message);
        break;
    }
}

void WebPageController::documentArrived()
{
    // Without a timer (no live load has started) this does nothing; it is reached from
    // loadingChanged or the console marker, whichever comes first.
    if (m_loadTimer)
        m_loadTimer->stop();
}

QString WebPageController::terminationReason(int status)
{
    switch (status) {
    case QWebEnginePage::NormalTerminationStatus: return QStringLiteral("it exited");
    case QWebEnginePage::AbnormalTerminationStatus: return QStringLiteral("it failed");
    case QWebEnginePage::CrashedTerminationStatus: return QStringLiteral("it crashed");
    case QWebEnginePage::KilledTerminationStatus: return QStringLiteral("it was killed");
    }
    // Values outside the four statuses keep their number, e.g. status 7 gives "unknown reason 7".
    return QStringLiteral("unknown reason %1").arg(status);
}

void WebPageController::renderProcessTerminated(int status, int exitCode, const QUrl &url)
{
    // User info, query and fragment are stripped and the text is cut to 200 characters before it
    // reaches the log.
    const QString page =
        url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toDisplayString().left(200);
    const QString ended = QStringLiteral("Web page %1: its renderer process ended (%2, exit code %3)")
                              .arg(page, terminationReason(status), QString::number(exitCode));
    // Counts ends over the controller's life: the first one reloads the page, any later one shows
    // the placeholder.
    ++m_rendererEnds;
    if (m_rendererEnds == 1) {
        CoreLog::Log::writeLog(ended + QStringLiteral("; loading the page again"), CoreLog::Log::Level::warning());
        // The view takes a new load only once it has finished with the ended renderer.
        QTimer::singleShot(0, this, &WebPageController::reloadRequested);
        return;
    }
    CoreLog::Log::writeLog(ended + QStringLiteral("; showing the placeholder"), CoreLog::Log::Level::error());
    // Stopping the timeout keeps a live load from also requesting a stop once the placeholder is
    // up.
    if (m_loadTimer)
        m_loadTimer->stop();
    // The signal fires once; later ends find the flag already set.
    if (!m_showsPlaceholder) {
        m_showsPlaceholder = true;
        Q_EMIT showsPlaceholderChanged();
    }
}

QString WebPageController::lightModeScript()
{
    // Clears the body's background so the view's own background shows through.
    return QStringLiteral("(function() { document.body.style.background='transparent'; })();");
}

QString WebPageController::reportingLightModeScript()
{
    // Wraps the light-mode script so it returns {thrown: false} on success or {thrown: true,
    // error: text} on an exception; String(e) is guarded as well, since converting the exception
    // can itself throw.
    return QStringLiteral("(function() { try {\n") + lightModeScript()
        + QStringLiteral("\nreturn { thrown: false }; } catch (e) {"
                         " var text = 'exception'; try { text = String(e); } catch (x) {}"
                         " return { thrown: true, error: text }; } })()");
}

QString WebPageController::lightModeLine(const QVariant &result)
{
    // A result that is not a map, such as an invalid QVariant, gives an empty map and so the last
    // line.
    const QVariantMap outcome = result.toMap();
    if (outcome.contains(QStringLiteral("thrown")) && !outcome.value(QStringLiteral("thrown")).toBool())
        return QStringLiteral("nil");
    if (outcome.value(QStringLiteral("thrown")).toBool()) {
        // The page's text: one line of at most 200 characters.
        QString error = outcome.value(QStringLiteral("error")).toString().left(200);
        // Control characters and the Unicode line and paragraph separators become spaces so the
        // message stays on one line: "a\nb" becomes "a b".
        for (QChar &c : error) {
            if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                c = QLatin1Char(' ');
        }
        return QStringLiteral("Optional(A JavaScript exception occurred: %1)").arg(error);
    }
    // No outcome at all: the page was gone or the script could not run.
    return QStringLiteral("Optional(The script did not run)");
}

void WebPageController::lightModeScriptFinished(const QVariant &result)
{
    // Goes to standard output rather than the log, one line each, flushed by Qt::endl.
    QTextStream(stdout) << lightModeLine(result) << Qt::endl;
}

bool runScript(QObject *webView, const QString &script)
{
    // Calls the view's runJavaScript by name through the meta-object, so any object with such an
    // invokable works; false for a null view, an empty script or a call that cannot be made.
    if (!webView || script.isEmpty())
        return false;
    return QMetaObject::invokeMethod(webView, "runJavaScript", Q_ARG(QString, script));
}

} // namespace CoreAsset
