#pragma once

#include "catalogue/Project.h"
#include "media/Asset.h"
#include "media/views/AssetView.h"
#include "media/views/AssetViewModel.h"
#include "playback/AppDisplaySettings.h"
#include "playback/OrvanePlaylist.h"

#include <QMarginsF>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QVariant>
#include <optional>

namespace CorePlaylist {

// The ways particular catalogue projects are shown.
enum class SpecialLayout {
    cornerEdgeBackground, // image over a background from its top-left and bottom-centre pixels
    centerEdgeBackground, // image over a background from its top-centre and bottom-centre pixels
    notifyOnly,           // generic view; a loaded page only notifies
    orientationKey,       // generic view; a loaded page gets the key "l" or "p"
    pointClick,           // generic view; a loaded page gets a click at (100, 100)
    bodyClick,            // generic view; a loaded page gets a click on its body
};

// What runs once a web page of the item has loaded.
enum class LoadCallback { none, livePage, bodyClick, pointClick, orientationKey, notifyOnly };

// The layout of an item's catalogue project: the first match of the five catalogue rows of
// the item view (keys compared exactly) and the civara scope, in their fixed order.
SpecialLayout specialLayout(const Contracts::Project &project);

// How the item's media are shown, before any file is read.
struct MediaPlan
{
    enum class Source { livePage, generic, edgeBackground };
    Source source = Source::generic;
    SpecialLayout layout = SpecialLayout::bodyClick;
    LoadCallback callback = LoadCallback::bodyClick;
    CoreAsset::Corner topPixel = CoreAsset::Corner::topCenter;
    CoreAsset::Corner bottomPixel = CoreAsset::Corner::bottomCenter;
};

// A live-load item gets its live page; an item without a project the generic view with a
// body click; else the project's special layout.
MediaPlan assetViewChooser(const PlaylistNftViewData &item, const Contracts::Project *project);

// The view choice for a plan and the item's media record (reads and decodes files).
CoreAsset::AssetViewChoice chooseAssetView(const PlaylistNftViewData &item, const MediaPlan &plan,
                                           const CoreAsset::Asset &asset, CoreAsset::ContentMode contentMode,
                                           bool lightMode);

// fill when the item's play style has zoom set, else fit.
CoreAsset::ContentMode contentMode(const PlayStyle &playStyle);

// The key letter sent to orientation-key pages: "l" at exactly 0 or 180 degrees, else "p".
QString keyLetter(double rotationAngle);

// The steps of a load callback: notify (before or after the script) and the script to run
// in the page ("" for none).
struct LoadCallbackSteps
{
    bool notifies = false;
    bool notifiesBeforeScript = true;
    QString script;
};
LoadCallbackSteps loadCallbackSteps(LoadCallback callback, double rotationAngle);

// Whether a quarter turn lays the media out in the area's turned shape (exactly 90 or 270).
bool swapsFrame(double rotationAngle);
// The frame in which the media are laid out before they are turned by the angle about
// their centre, which lies at the area's centre: W + L + R by H + T + B, swapped at
// exactly 90 and 270 degrees.
QSizeF rotatedFrame(double rotationAngle, const QSizeF &area, const QMarginsF &insets = {});

// Title cards show when they are switched on and the item has a title or a creator.
bool showsTitleCard(bool titleCardsEnabled, const PlaylistNftViewData &item);

// The item view's model (QML type CommandViewModel): the item on screen, the screen's
// display settings and the light-mode flag in; whether there is anything to show, the
// media view's model, the title card's texts and the frame out. The media record and the
// catalogue project are looked up off the main thread whenever the item changes.
class CommandView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant command READ command WRITE setCommand NOTIFY commandChanged)
    Q_PROPERTY(CorePlaylist::AppDisplaySettings *displaySettings READ displaySettings WRITE setDisplaySettings NOTIFY displaySettingsChanged)
    Q_PROPERTY(bool lightMode READ lightMode WRITE setLightMode NOTIFY lightModeChanged)

    // Whether the item has a media record. Without one the placeholder is shown.
    Q_PROPERTY(bool hasAsset READ hasAsset NOTIFY assetChanged)
    // Whether a media view is shown (the item's media or the placeholder in their place).
    Q_PROPERTY(bool showsMedia READ showsMedia NOTIFY assetChanged)
    Q_PROPERTY(CoreAsset::AssetViewModel *assetView READ assetView CONSTANT)
    Q_PROPERTY(QString layout READ layoutName NOTIFY assetChanged)
    Q_PROPERTY(bool showsTitleCard READ showsTitleCard NOTIFY titleCardChanged)
    // The texts of the item whose media are shown.
    Q_PROPERTY(QString title READ title NOTIFY assetChanged)
    Q_PROPERTY(QString creator READ creator NOTIFY assetChanged)
    Q_PROPERTY(QString externalUrl READ externalUrl NOTIFY assetChanged)
    Q_PROPERTY(double rotationAngle READ rotationAngle NOTIFY rotationAngleChanged)
public:
    explicit CommandView(QObject *parent = nullptr);

    QVariant command() const;
    void setCommand(const QVariant &command);
    void setCommand(const std::optional<PlaylistNftViewData> &command);
    const std::optional<PlaylistNftViewData> &item() const { return m_command; }

    AppDisplaySettings *displaySettings() const { return m_settings; }
    void setDisplaySettings(AppDisplaySettings *settings);
    bool lightMode() const { return m_lightMode; }
    void setLightMode(bool lightMode);

    bool hasAsset() const { return m_asset.has_value(); }
    bool showsMedia() const { return m_assetView->choice().kind != CoreAsset::ViewKind::none; }
    const std::optional<CoreAsset::Asset> &asset() const { return m_asset; }
    CoreAsset::AssetViewModel *assetView() const { return m_assetView; }
    const MediaPlan &plan() const { return m_plan; }
    QString layoutName() const;
    bool showsTitleCard() const;
    QString title() const;
    QString creator() const;
    QString externalUrl() const;
    double rotationAngle() const;

    // The frame of the media for an area of the given size (no insets on this platform).
    Q_INVOKABLE QSizeF frameSize(double width, double height, double rotationAngle) const;

    // A web page of the item has loaded: runs the layout's callback (notify and the page
    // script; the web view may be null, then the script is skipped).
    Q_INVOKABLE void pageLoaded(QObject *webView);

Q_SIGNALS:
    void commandChanged();
    void displaySettingsChanged();
    void lightModeChanged();
    void assetChanged();
    void titleCardChanged();
    void rotationAngleChanged();
    // The item's web page has loaded (the shell posts the screen's assetLoaded notification).
    void commandWebAssetLoaded();

private:
    struct Lookup
    {
        std::optional<CoreAsset::Asset> asset;
        MediaPlan plan;
        CoreAsset::AssetViewChoice choice;
    };
    static Lookup lookUp(const PlaylistNftViewData &item, bool lightMode);
    void refresh();
    void onRotationChanged();

    std::optional<PlaylistNftViewData> m_command;   // the item asked for
    std::optional<PlaylistNftViewData> m_shown;     // the item whose lookup is shown
    QPointer<AppDisplaySettings> m_settings;
    QList<QMetaObject::Connection> m_settingsConnections;
    bool m_lightMode = false;
    bool m_swapped = false;
    std::optional<CoreAsset::Asset> m_asset;
    MediaPlan m_plan;
    CoreAsset::AssetViewModel *m_assetView;
    quint64 m_request = 0;
};

} // namespace CorePlaylist

namespace CorePlaylist {

// Registers the item view's types for QML (module "Quillon.Playback" 1.0:
// AppDisplaySettings (made in C++ only), CommandViewModel, TitleCardModel, QRCodeView), the
// media views' types (CoreAsset::registerQmlTypes) and the design kit's fonts. Call once on the main thread
// after the application object exists. The views are QML files in
// qrc:/quillon/playback/qml (CommandView, TitleCard, SablewickLogo).
void registerViewQmlTypes();

} // namespace CorePlaylist
