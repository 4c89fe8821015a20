/*
 * Chooses whether Qt Quick draws with OpenGL or in software. The graphics setting decides first,
 * then QT_QUICK_BACKEND, then the name of the OpenGL renderer a probe context reports.
 * chooseGraphicsPath applies the choice to QQuickWindow and logs it with its reason, so it must
 * run before any Quick window is made. currentGraphicsPath reads back what Qt actually uses.
 */
#include "media/views/GraphicsPath.h"

#include "foundation/CoreLog/Log.h"
#include "platform/BuildSettings.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <clocale>

namespace CoreAsset {

bool isSoftwareRasteriser(const QString &renderer)
{
    const QString name = renderer.toLower();
    // A substring match on the lowercased name, so any renderer string containing "llvmpipe"
    // counts as software.
    for (const char *software : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
        if (name.contains(QLatin1String(software)))
            return true;
    }
    return false;
}

GraphicsChoice decideGraphicsPath(const QString &setting, const QString &quickBackend,
                                  const std::function<QString()> &probeRenderer)
{
    const QString wanted = setting.trimmed().toLower();
    if (wanted == QLatin1String("software"))
        return {GraphicsPath::software, QStringLiteral("the graphics setting asks for software")};
    if (wanted == QLatin1String("opengl"))
        return {GraphicsPath::openGL, QStringLiteral("the graphics setting asks for OpenGL")};
    QString prefix;
    // Only an empty setting or "auto" adds no prefix. Any other value is quoted, cut to 40
    // characters, and the decision falls through to the automatic checks.
    if (!wanted.isEmpty() && wanted != QLatin1String("auto"))
        prefix = QStringLiteral("unknown graphics setting \"%1\", deciding by the renderer; ").arg(setting.left(40));
    if (quickBackend.trimmed().toLower() == QLatin1String("software"))
        return {GraphicsPath::software, prefix + QStringLiteral("QT_QUICK_BACKEND asks for software")};
    // A missing probe counts as no context, so the result is software.
    const QString renderer = probeRenderer ? probeRenderer() : QString();
    if (renderer.isEmpty())
        return {GraphicsPath::software, prefix + QStringLiteral("no OpenGL context could be made")};
    if (isSoftwareRasteriser(renderer))
        return {GraphicsPath::software, prefix + QStringLiteral("OpenGL is drawn by a software rasteriser (%1)").arg(renderer)};
    return {GraphicsPath::openGL, prefix + QStringLiteral("OpenGL is drawn by %1").arg(renderer)};
}

QString probeOpenGLRenderer()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        return {};
    // glGetString may return null; the name is then empty, which the caller treats as no context.
    const auto *renderer = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    const QString name = renderer ? QString::fromLatin1(renderer).left(200) : QString();
    // Released before the context and surface are destroyed at the end of the scope.
    context.doneCurrent();
    return name;
}

GraphicsPath chooseGraphicsPath()
{
    // From here on, numbers are formatted and parsed with the C locale's decimal point.
    std::setlocale(LC_NUMERIC, "C");
    const GraphicsChoice choice = decideGraphicsPath(Platform::BuildSettings::shared().value(QStringLiteral("graphics")),
                                                     qEnvironmentVariable("QT_QUICK_BACKEND"), probeOpenGLRenderer);
    QQuickWindow::setGraphicsApi(choice.path == GraphicsPath::openGL ? QSGRendererInterface::OpenGL
                                                                     : QSGRendererInterface::Software);
    CoreLog::Log::writeLog(QStringLiteral("Graphics: %1, because %2")
                               .arg(choice.path == GraphicsPath::openGL ? QStringLiteral("OpenGL")
                                                                        : QStringLiteral("software"),
                                    choice.reason),
                           CoreLog::Log::Level::info());
    return choice.path;
}

GraphicsPath currentGraphicsPath()
{
    // A software scene graph backend wins over whatever graphics API is set.
    if (QQuickWindow::sceneGraphBackend() == QLatin1String("software"))
        return GraphicsPath::software;
    // Any API other than OpenGL is reported as software.
    return QQuickWindow::graphicsApi() == QSGRendererInterface::OpenGL ? GraphicsPath::openGL : GraphicsPath::software;
}

} // namespace CoreAsset
