#pragma once

#include "media/views/AssetView.h"

#include <QColor>
#include <QObject>
#include <QUrl>
#include <QVariant>

class QTimer;

namespace CoreAsset {

// A web page reports that it has loaded this long after it finished (or failed after
// commit); an SVG page this long after it finished.
inline constexpr int defaultPageReportDelay = 2500;
inline constexpr int defaultDrawingReportDelay = 10;
// A live load whose document has not begun to arrive this long after the load started is
// stopped; once the document is in, the page may take as long as it needs.
inline constexpr int defaultLiveLoadTimeout = 60000;

// What one media view on screen shows, for the QML view AssetView.qml (QML type
// AssetViewModel). The choice is made by the functions of AssetView.h (off the main
// thread: they read files); the view is built anew each time the model announces
// choiceChanged, and the view it replaces is destroyed.
class AssetViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString kind READ kindName NOTIFY choiceChanged)
    Q_PROPERTY(QUrl source READ source NOTIFY choiceChanged)
    Q_PROPERTY(bool fill READ fill NOTIFY choiceChanged)
    Q_PROPERTY(bool lightMode READ lightMode NOTIFY choiceChanged)
    Q_PROPERTY(bool liveLoad READ liveLoad NOTIFY choiceChanged)
    Q_PROPERTY(QColor topColor READ topColor NOTIFY choiceChanged)
    Q_PROPERTY(QColor bottomColor READ bottomColor NOTIFY choiceChanged)
    Q_PROPERTY(double rotationAngle READ rotationAngle WRITE setRotationAngle NOTIFY rotationAngleChanged)
    Q_PROPERTY(bool splitBackground READ splitBackground NOTIFY rotationAngleChanged)
    Q_PROPERTY(QUrl placeholderSource READ placeholderSource CONSTANT)
    // Delays of the load reports of web pages and SVG pages, in milliseconds (tests shorten them).
    Q_PROPERTY(int pageReportDelay READ pageReportDelay WRITE setPageReportDelay NOTIFY reportDelaysChanged)
    Q_PROPERTY(int drawingReportDelay READ drawingReportDelay WRITE setDrawingReportDelay NOTIFY reportDelaysChanged)
    // How long a live page may wait for its document, in milliseconds (tests shorten it).
    Q_PROPERTY(int liveLoadTimeout READ liveLoadTimeout WRITE setLiveLoadTimeout NOTIFY reportDelaysChanged)
public:
    explicit AssetViewModel(QObject *parent = nullptr);

    static QString kindName(ViewKind kind);

    const AssetViewChoice &choice() const { return m_choice; }
    QString kindName() const { return kindName(m_choice.kind); }
    QUrl source() const { return m_choice.source; }
    bool fill() const { return m_choice.contentMode == ContentMode::fill; }
    bool lightMode() const { return m_choice.lightMode; }
    bool liveLoad() const { return m_choice.liveLoad; }
    QColor topColor() const { return m_choice.topColor; }
    QColor bottomColor() const { return m_choice.bottomColor; }
    double rotationAngle() const { return m_rotationAngle; }
    void setRotationAngle(double angle);
    bool splitBackground() const;
    QUrl placeholderSource() const;
    int pageReportDelay() const { return m_pageReportDelay; }
    void setPageReportDelay(int milliseconds);
    int drawingReportDelay() const { return m_drawingReportDelay; }
    void setDrawingReportDelay(int milliseconds);
    int liveLoadTimeout() const { return m_liveLoadTimeout; }
    void setLiveLoadTimeout(int milliseconds);

    // Shows a choice; a choice equal to the one shown changes nothing.
    void setChoice(const AssetViewChoice &choice);
    // Shows nothing.
    Q_INVOKABLE void clear();
    // Builds the shown view anew (a page loads again, a video starts again).
    Q_INVOKABLE void rebuild();

    // Whether a web view may load or navigate to the address (isAllowedPageUrl).
    Q_INVOKABLE bool allowsNavigation(const QUrl &url) const;

Q_SIGNALS:
    void choiceChanged();
    void rotationAngleChanged();
    void reportDelaysChanged();

private:
    AssetViewChoice m_choice;
    double m_rotationAngle = 0;
    int m_pageReportDelay;
    int m_drawingReportDelay;
    int m_liveLoadTimeout = defaultLiveLoadTimeout;
};

// The load report of one web view (QML type WebPageController, a child of the view, so
// that its timers die with it). Each finished navigation, and each failure of a
// committed navigation (an HTTP error page) when failures are reported, schedules one
// report `reportDelay` ms later; a failure before commit (unreachable, refused, missing
// file) never reports. A live load whose document has not begun to arrive `loadTimeout`
// ms after the load started is stopped, which reports nothing; once the document is in
// (the view runs documentMarkScript as the document is created, and its console line
// reaches consoleMessage), the load may take as long as its images and scripts need.
// With lightMode, the page body's background is made transparent after each report,
// and the script's outcome is written to standard output as one line ("nil", or
// "Optional(<error>)").
//
// When the page's renderer process ends, the controller logs it with its reason and exit
// code and has the view load the page again, once; when it ends again, the view shows the
// placeholder instead of the page for the rest of its life.
class WebPageController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int reportDelay READ reportDelay WRITE setReportDelay NOTIFY settingsChanged)
    Q_PROPERTY(bool reportsFailures READ reportsFailures WRITE setReportsFailures NOTIFY settingsChanged)
    Q_PROPERTY(bool lightMode READ lightMode WRITE setLightMode NOTIFY settingsChanged)
    Q_PROPERTY(bool liveLoad READ liveLoad WRITE setLiveLoad NOTIFY settingsChanged)
    Q_PROPERTY(int loadTimeout READ loadTimeout WRITE setLoadTimeout NOTIFY settingsChanged)
    // The web profile for the view; the first read installs our page scheme on it (and so
    // starts the web engine: nothing reads it before a web view is made).
    Q_PROPERTY(QObject *profile READ profile CONSTANT)
    // The script the view runs, in a world of its own, as each main-frame document is created.
    Q_PROPERTY(QString documentMarkScript READ documentMarkScript CONSTANT)
    // The page's renderer has ended twice: the view shows the placeholder.
    Q_PROPERTY(bool showsPlaceholder READ showsPlaceholder NOTIFY showsPlaceholderChanged)
public:
    explicit WebPageController(QObject *parent = nullptr);

    int reportDelay() const { return m_reportDelay; }
    void setReportDelay(int milliseconds);
    bool reportsFailures() const { return m_reportsFailures; }
    void setReportsFailures(bool reports);
    bool lightMode() const { return m_lightMode; }
    void setLightMode(bool lightMode);
    bool liveLoad() const { return m_liveLoad; }
    void setLiveLoad(bool liveLoad);
    int loadTimeout() const { return m_loadTimeout; }
    void setLoadTimeout(int milliseconds);
    QObject *profile() const;

    // Whether a loading state (QWebEngineLoadingInfo status and error domain) schedules a report.
    static bool schedulesReport(int status, int errorDomain, bool reportsFailures);

    // From the view's loadingChanged: the status and error domain of the loading info.
    Q_INVOKABLE void loadingChanged(int status, int errorDomain, QObject *webView);
    Q_INVOKABLE bool allowsNavigation(const QUrl &url) const;

    // The console line of documentMarkScript.
    static QString documentMark();
    static QString documentMarkScript();
    // From the view's javaScriptConsoleMessage. The document mark tells that the current
    // load's document has arrived; the page's own warnings and errors go to the "js"
    // logging category, as the view writes them when nobody listens.
    Q_INVOKABLE void consoleMessage(int level, const QString &message, int lineNumber, const QString &sourceId);
    // The current load's document has begun to arrive: it is no longer stopped for time.
    void documentArrived();

    bool showsPlaceholder() const { return m_showsPlaceholder; }
    // What a termination status of the view's renderer (RenderProcessTerminationStatus) is
    // called in the log.
    static QString terminationReason(int status);
    // From the view's renderProcessTerminated, with the page's address for the log line.
    Q_INVOKABLE void renderProcessTerminated(int status, int exitCode, const QUrl &url);

    static QString lightModeScript();
    // The light-mode script wrapped so that its completion tells whether it threw: the
    // result is {thrown: false} or {thrown: true, error: "<what was thrown>"}.
    static QString reportingLightModeScript();
    // The line written for the completion result of reportingLightModeScript.
    static QString lightModeLine(const QVariant &result);
    // The view's completion of reportingLightModeScript: writes lightModeLine to standard output.
    Q_INVOKABLE void lightModeScriptFinished(const QVariant &result);

Q_SIGNALS:
    void settingsChanged();
    void loadReported(QObject *webView);
    // The view runs reportingLightModeScript and hands its result to lightModeScriptFinished.
    void lightModeScriptRequested(const QString &script);
    // The view stops loading.
    void stopRequested();
    // The view loads its page again (its renderer had ended).
    void reloadRequested();
    void showsPlaceholderChanged();

private:
    int m_reportDelay = defaultPageReportDelay;
    bool m_reportsFailures = true;
    bool m_lightMode = false;
    bool m_liveLoad = false;
    int m_loadTimeout = defaultLiveLoadTimeout;
    QTimer *m_loadTimer = nullptr;
    int m_rendererEnds = 0;
    bool m_showsPlaceholder = false;
};

// Runs a script in a web view without waiting for it (the view's runJavaScript).
// Returns whether the view took it.
bool runScript(QObject *webView, const QString &script);

} // namespace CoreAsset
