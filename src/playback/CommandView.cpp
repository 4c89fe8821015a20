/*
 * Turns a playlist item into what the item view shows. A chain of free helpers picks the catalogue
 * project's special layout, a media plan, a view choice and the steps to run once a page loads;
 * CommandView drives them. When the item or light mode changes, refresh() runs lookUp() on the
 * global thread pool to read the cached media record and the project, and only the newest
 * request's result is applied back on the view's thread. Rotation changes from the display
 * settings turn the view in place and rebuild it only when the frame's shape flips.
 * registerViewQmlTypes() exposes these models to QML.
 */
#include "playback/CommandView.h"

#include "catalogue/ItemViewProjects.h"
#include "catalogue/Projects.h"
#include "media/FileManager.h"
#include "media/views/AssetViewModel.h"
#include "media/views/ImageChain.h"
#include "playback/AppDisplaySettings.h"
#include "platform/WorkerResults.h"

#include <QThreadPool>

#include <array>

namespace CorePlaylist {
namespace {

// The keys of the five catalogue rows of the special layouts, in entry order.
const std::array<QString, 5> &specialLayoutKeys()
{
    // Built once, on the first call; a null catalogue row leaves its slot as an empty string.
    static const std::array<QString, 5> keys = [] {
        std::array<QString, 5> result;
        const auto rows = Contracts::ItemViewProjects::all();
        // Row i fills slot i, so the order of ItemViewProjects::all() decides which key
        // specialLayout() tests at each step.
        for (size_t i = 0; i < rows.size(); ++i)
            result[i] = rows[i] ? rows[i]->projectKey() : QString();
        return result;
    }();
    return keys;
}

// Both edge-background layouts show a still image rather than a page, so they get no load
// callback; each other layout maps to the callback of the same name.
LoadCallback callbackOf(SpecialLayout layout)
{
    switch (layout) {
    case SpecialLayout::cornerEdgeBackground:
    case SpecialLayout::centerEdgeBackground:
        return LoadCallback::none;
    case SpecialLayout::notifyOnly:
        return LoadCallback::notifyOnly;
    case SpecialLayout::orientationKey:
        return LoadCallback::orientationKey;
    case SpecialLayout::pointClick:
        return LoadCallback::pointClick;
    case SpecialLayout::bodyClick:
        return LoadCallback::bodyClick;
    }
    // Reached only for a value outside the enum.
    return LoadCallback::bodyClick;
}

QString layoutText(SpecialLayout layout)
{
    switch (layout) {
    case SpecialLayout::cornerEdgeBackground: return QStringLiteral("cornerEdgeBackground");
    case SpecialLayout::centerEdgeBackground: return QStringLiteral("centerEdgeBackground");
    case SpecialLayout::notifyOnly: return QStringLiteral("notifyOnly");
    case SpecialLayout::orientationKey: return QStringLiteral("orientationKey");
    case SpecialLayout::pointClick: return QStringLiteral("pointClick");
    case SpecialLayout::bodyClick: return QStringLiteral("bodyClick");
    }
    return {};
}

} // namespace

SpecialLayout specialLayout(const Contracts::Project &project)
{
    const auto &keys = specialLayoutKeys();
    const QString key = project.projectKey();
    // The first key is tested before the civara scope, so a civara project with that key still
    // gets the corner layout.
    if (key == keys[0])
        return SpecialLayout::cornerEdgeBackground;
    if (project.type() == Contracts::Projects::Scope::civara)
        return SpecialLayout::centerEdgeBackground;
    if (key == keys[1])
        return SpecialLayout::notifyOnly;
    if (key == keys[2])
        return SpecialLayout::orientationKey;
    if (key == keys[3])
        return SpecialLayout::pointClick;
    // The fifth row shares the notify-only layout with the second row.
    if (key == keys[4])
        return SpecialLayout::notifyOnly;
    return SpecialLayout::bodyClick;
}

MediaPlan assetViewChooser(const PlaylistNftViewData &item, const Contracts::Project *project)
{
    MediaPlan plan;
    // A live-load item takes this branch whatever its project is, and the plan keeps the default
    // bodyClick layout; layoutName() reports it as "livePage" through the source instead.
    if (item.liveLoad) {
        plan.source = MediaPlan::Source::livePage;
        plan.callback = LoadCallback::livePage;
        return plan;
    }
    // The default plan: generic source and the bodyClick callback.
    if (!project)
        return plan; // generic view with a body click
    plan.layout = specialLayout(*project);
    plan.callback = callbackOf(plan.layout);
    switch (plan.layout) {
    case SpecialLayout::cornerEdgeBackground:
        plan.source = MediaPlan::Source::edgeBackground;
        plan.topPixel = CoreAsset::Corner::topCorner;
        plan.bottomPixel = CoreAsset::Corner::bottomCenter;
        break;
    // The two edge-background layouts differ only in which top pixel is sampled.
    case SpecialLayout::centerEdgeBackground:
        plan.source = MediaPlan::Source::edgeBackground;
        plan.topPixel = CoreAsset::Corner::topCenter;
        plan.bottomPixel = CoreAsset::Corner::bottomCenter;
        break;
    default:
        plan.source = MediaPlan::Source::generic;
        break;
    }
    return plan;
}

CoreAsset::AssetViewChoice chooseAssetView(const PlaylistNftViewData &item, const MediaPlan &plan,
                                           const CoreAsset::Asset &asset, CoreAsset::ContentMode mode,
                                           bool lightMode)
{
    switch (plan.source) {
    case MediaPlan::Source::livePage:
        // A live page loads the item's asset URL directly and does not use the media record.
        return CoreAsset::liveWebView(item.assetUrl.toUrl(), lightMode);
    case MediaPlan::Source::edgeBackground:
        return CoreAsset::extendedBackgroundImage(asset, plan.topPixel, plan.bottomPixel);
    case MediaPlan::Source::generic:
        break;
    }
    return CoreAsset::assetView(asset, mode, lightMode);
}

CoreAsset::ContentMode contentMode(const PlayStyle &playStyle)
{
    return playStyle.zoom() ? CoreAsset::ContentMode::fill : CoreAsset::ContentMode::fit;
}

QString keyLetter(double rotationAngle)
{
    // Exact comparison: 0 and 180 give "l", while 90, 270 and in-between angles such as 45 give
    // "p".
    return rotationAngle == 0.0 || rotationAngle == 180.0 ? QStringLiteral("l") : QStringLiteral("p");
}

LoadCallbackSteps loadCallbackSteps(LoadCallback callback, double rotationAngle)
{
    LoadCallbackSteps steps;
    switch (callback) {
    case LoadCallback::none:
        break;
    case LoadCallback::livePage:
    case LoadCallback::bodyClick:
        steps.notifies = true;
        steps.script = QStringLiteral("document.body.click();");
        break;
    case LoadCallback::pointClick:
        steps.notifies = true;
        steps.script = QStringLiteral("document.elementFromPoint(100, 100).click();");
        break;
    case LoadCallback::orientationKey:
        steps.notifies = true;
        // Only the orientation-key callback notifies after its script has run; the others notify
        // first.
        steps.notifiesBeforeScript = false;
        steps.script = QStringLiteral("document.dispatchEvent(new KeyboardEvent('keydown', {'key': '")
            + keyLetter(rotationAngle) + QStringLiteral("'}));");
        break;
    case LoadCallback::notifyOnly:
        steps.notifies = true;
        break;
    }
    return steps;
}

bool swapsFrame(double rotationAngle)
{
    return rotationAngle == 90.0 || rotationAngle == 270.0;
}

QSizeF rotatedFrame(double rotationAngle, const QSizeF &area, const QMarginsF &insets)
{
    // Example: an 800 by 600 area with no insets at 90 degrees gives a 600 by 800 frame; at 180
    // degrees it stays 800 by 600.
    const double width = area.width() + insets.left() + insets.right();
    const double height = area.height() + insets.top() + insets.bottom();
    if (swapsFrame(rotationAngle))
        return {height, width};
    return {width, height};
}

bool showsTitleCard(bool titleCardsEnabled, const PlaylistNftViewData &item)
{
    return titleCardsEnabled && item.hasTitleOrCreator();
}

CommandView::CommandView(QObject *parent)
    : QObject(parent)
    , m_assetView(new CoreAsset::AssetViewModel(this))
{
}

QVariant CommandView::command() const
{
    return m_command ? QVariant::fromValue(*m_command) : QVariant();
}

void CommandView::setCommand(const QVariant &command)
{
    // Any variant that does not hold exactly a PlaylistNftViewData, including an empty one, clears
    // the item.
    if (command.metaType() == QMetaType::fromType<PlaylistNftViewData>())
        setCommand(std::optional<PlaylistNftViewData>(command.value<PlaylistNftViewData>()));
    else
        setCommand(std::optional<PlaylistNftViewData>());
}

void CommandView::setCommand(const std::optional<PlaylistNftViewData> &command)
{
    // Setting an equal item emits nothing and starts no lookup, so QML can rebind the same item
    // without restarting the load.
    if (command == m_command)
        return;
    m_command = command;
    Q_EMIT commandChanged();
    refresh();
}

void CommandView::setDisplaySettings(AppDisplaySettings *settings)
{
    if (settings == m_settings)
        return;
    // The previous settings object's connections are dropped first, so it no longer drives this
    // view.
    for (const auto &connection : std::as_const(m_settingsConnections))
        disconnect(connection);
    m_settingsConnections.clear();
    m_settings = settings;
    if (settings) {
        m_settingsConnections << connect(settings, &AppDisplaySettings::rotationAngleChanged, this, &CommandView::onRotationChanged)
                              << connect(settings, &AppDisplaySettings::isTitleCardsEnabledChanged, this, &CommandView::titleCardChanged);
    }
    // Emitted whether or not the angle changed, because both the angle and the title-card switch
    // are read through the settings object.
    Q_EMIT displaySettingsChanged();
    Q_EMIT titleCardChanged();
    // The new settings' frame shape is recorded without a rebuild, so later rotation changes
    // compare against this angle.
    m_swapped = swapsFrame(rotationAngle());
    m_assetView->setRotationAngle(rotationAngle());
    Q_EMIT rotationAngleChanged();
}

void CommandView::setLightMode(bool lightMode)
{
    if (lightMode == m_lightMode)
        return;
    m_lightMode = lightMode;
    Q_EMIT lightModeChanged();
    refresh();
}

QString CommandView::layoutName() const
{
    // Empty whenever there is no media record, including for a live-load item whose record is
    // missing, since the placeholder is shown then.
    if (!m_asset)
        return {};
    if (m_plan.source == MediaPlan::Source::livePage)
        return QStringLiteral("livePage");
    return layoutText(m_plan.layout);
}

bool CommandView::showsTitleCard() const
{
    // Also over the placeholder of media that could not be fetched: the card names the work.
    return m_shown && m_settings && CorePlaylist::showsTitleCard(m_settings->isTitleCardsEnabled(), *m_shown);
}

QString CommandView::title() const
{
    return m_shown ? m_shown->title : QString();
}

QString CommandView::creator() const
{
    return m_shown ? m_shown->creator : QString();
}

QString CommandView::externalUrl() const
{
    return m_shown ? m_shown->externalUrlText() : QString();
}

double CommandView::rotationAngle() const
{
    return m_settings ? m_settings->rotationAngle() : 0.0;
}

QSizeF CommandView::frameSize(double width, double height, double angle) const
{
    // No insets are passed, so the frame is just the area, swapped at quarter turns.
    return rotatedFrame(angle, QSizeF(width, height));
}

CommandView::Lookup CommandView::lookUp(const PlaylistNftViewData &item, bool lightMode)
{
    Lookup lookup;
    // Runs on a pool thread. Only the cached record is consulted here, and a missing record leads
    // to the placeholder below.
    lookup.asset = CoreAsset::FileManager::defaultManager().cachedAsset(item.contractAddress, item.tokenId);
    if (!lookup.asset) {
        // The media could not be fetched (or their record read): the placeholder stands in
        // for them, as for a media file that is gone, rather than an empty screen.
        lookup.choice = CoreAsset::stillImageView(CoreAsset::placeholderAsset(), contentMode(item.playStyle));
        return lookup;
    }
    // The project is found by the item's catalogue contract address, not its plain contract
    // address.
    const Contracts::ProjectPtr project =
        Contracts::Projects::projectForToken(item.catalogueContractAddress(), item.tokenId);
    lookup.plan = assetViewChooser(item, project.get());
    lookup.choice = chooseAssetView(item, lookup.plan, *lookup.asset, contentMode(item.playStyle), lightMode);
    return lookup;
}

void CommandView::refresh()
{
    // The counter moves before either branch, so clearing the item also invalidates any lookup
    // still running.
    const quint64 request = ++m_request;
    if (!m_command) {
        m_shown.reset();
        m_asset.reset();
        m_plan = {};
        m_assetView->clear();
        Q_EMIT assetChanged();
        Q_EMIT titleCardChanged();
        return;
    }
    // The item and flag are copied into the worker lambda, so the pool thread never reads this
    // object's members.
    const PlaylistNftViewData item = *m_command;
    const bool lightMode = m_lightMode;
    Platform::runAndDeliver(
        this, QThreadPool::globalInstance(), [item, lightMode] { return lookUp(item, lightMode); },
        [this, request, item](const Lookup &lookup) {
            // Stale results are dropped. Example: item A starts request 1, then item B starts
            // request 2; A's lookup arriving later sees 1 against 2 and is ignored.
            if (request != m_request)
                return;
            // m_shown changes only here, so the title and creator follow the media on screen, not
            // the item just asked for.
            m_shown = item;
            m_asset = lookup.asset;
            m_plan = lookup.plan;
            m_assetView->setChoice(lookup.choice);
            Q_EMIT assetChanged();
            Q_EMIT titleCardChanged();
        });
}

void CommandView::onRotationChanged()
{
    // The angle is passed to the view on every change.
    const double angle = rotationAngle();
    m_assetView->setRotationAngle(angle);
    Q_EMIT rotationAngleChanged();
    const bool swapped = swapsFrame(angle);
    // Example: 0 to 180 keeps the view; 0 to 90 swaps the frame and rebuilds it.
    if (swapped != m_swapped) {
        m_swapped = swapped;
        // The media are laid out in the area's turned shape now: the view is built anew, so
        // a page lays itself out again and its load callback runs again (an orientation-key
        // page learns the new orientation).
        m_assetView->rebuild();
    }
}

void CommandView::pageLoaded(QObject *webView)
{
    // The current angle is read at load time, so an orientation-key page gets the letter for the
    // rotation in force when it loaded.
    const LoadCallbackSteps steps = loadCallbackSteps(m_plan.callback, rotationAngle());
    if (steps.notifies && steps.notifiesBeforeScript)
        Q_EMIT commandWebAssetLoaded();
    if (!steps.script.isEmpty())
        CoreAsset::runScript(webView, steps.script);
    if (steps.notifies && !steps.notifiesBeforeScript)
        Q_EMIT commandWebAssetLoaded();
}

} // namespace CorePlaylist

#include "media/views/MediaQml.h"
#include "playback/QRCode.h"
#include "playback/TitleCard.h"
#include "ui/Font.h"

#include <QQmlEngine>

namespace CorePlaylist {

void registerViewQmlTypes()
{
    CoreAsset::registerQmlTypes();
    // The title card sets its texts in the design kit's faces.
    UI::Font::registerCustomFonts();
    // The guard covers only the Quillon.Playback registrations; the media types and fonts above
    // are registered again on every call.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qmlRegisterUncreatableType<AppDisplaySettings>("Quillon.Playback", 1, 0, "AppDisplaySettings",
                                                   QStringLiteral("Each screen's settings are made by the application."));
    qmlRegisterType<CommandView>("Quillon.Playback", 1, 0, "CommandViewModel");
    qmlRegisterType<TitleCard>("Quillon.Playback", 1, 0, "TitleCardModel");
    qmlRegisterType<QRCodeView>("Quillon.Playback", 1, 0, "QRCodeView");
}

} // namespace CorePlaylist
