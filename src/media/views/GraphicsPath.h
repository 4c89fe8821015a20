#pragma once

#include <QString>

#include <functional>

namespace CoreAsset {

// How Qt Quick draws every window of the process: OpenGL where a GPU draws, Qt Quick's
// software scene graph where OpenGL would only be a software rasteriser (the video view
// follows: mpv's OpenGL render API or its software render API).
enum class GraphicsPath { software, openGL };

struct GraphicsChoice
{
    GraphicsPath path = GraphicsPath::software;
    QString reason;
};

// Whether an OpenGL renderer string (GL_RENDERER) names a software rasteriser.
bool isSoftwareRasteriser(const QString &renderer);

// The choice from the build setting `graphics` ("auto", "software" or "opengl"), the
// QT_QUICK_BACKEND variable and, for "auto" only, the renderer string that `probeRenderer`
// gives (empty when OpenGL is not available at all).
GraphicsChoice decideGraphicsPath(const QString &setting, const QString &quickBackend,
                                  const std::function<QString()> &probeRenderer);

// GL_RENDERER of a throwaway OpenGL context on an offscreen surface; empty when none can
// be made. Needs the application object.
QString probeOpenGLRenderer();

// Chooses the path once at start, after the QGuiApplication exists and before the first
// window: applies it to Qt Quick, logs the choice and its reason, and sets LC_NUMERIC to
// "C" as the video decoder requires (the application object sets the user's locale).
GraphicsPath chooseGraphicsPath();

// The path Qt Quick is set to now.
GraphicsPath currentGraphicsPath();

} // namespace CoreAsset
