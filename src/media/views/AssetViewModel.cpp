#include "media/views/AssetViewModel.h"

#include "media/views/ImageChain.h"

#include <QPointer>
#include <QTextStream>
#include <QTimer>
#include <QWebEngineLoadingInfo>

namespace CoreAsset {

AssetViewModel::AssetViewModel(QObject *parent)
    : QObject(parent)
    , m_pageReportDelay(defaultPageReportDelay)
    , m_drawingReportDelay(defaultDrawingReportDelay)
{
}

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
    if (choice == m_choice)
        return;
    m_choice = choice;
    Q_EMIT choiceChanged();
}

void AssetViewModel::clear()
{
    setChoice(AssetViewChoice());
}

void AssetViewModel::rebuild()
{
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

bool WebPageController::schedulesReport(int status, int errorDomain, bool reportsFailures)
{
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
    if (!schedulesReport(status, errorDomain, m_reportsFailures))
        return;
    QPointer<QObject> view(webView);
    // Parented to this controller, itself a child of the view: the report never outlives it.
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer, view] {
        timer->deleteLater();
        Q_EMIT loadReported(view.data());
        if (m_lightMode && view) {
            runScript(view.data(), lightModeScript());
            QTextStream(stdout) << "nil" << Qt::endl;
        }
    });
    timer->start(m_reportDelay);
}

bool WebPageController::allowsNavigation(const QUrl &url) const
{
    return isAllowedPageUrl(url);
}

QString WebPageController::lightModeScript()
{
    return QStringLiteral("(function() { document.body.style.background='transparent'; })();");
}

bool runScript(QObject *webView, const QString &script)
{
    if (!webView || script.isEmpty())
        return false;
    return QMetaObject::invokeMethod(webView, "runJavaScript", Q_ARG(QString, script));
}

} // namespace CoreAsset
