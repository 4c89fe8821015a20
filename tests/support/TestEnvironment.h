#pragma once

#include <QString>

namespace QuillonTest {

// Points HOME and the XDG folders at a fresh temporary folder, so that user
// settings, caches, documents (log files) and autostart entries of a test never
// touch the real ones, and removes the caller's QUILLON_* variables (but the graphics path
// and the screenshot folder). Call before the application object exists.
void isolateHome();

// The temporary home chosen by isolateHome().
QString homePath();

// Root of the source tree and of the build tree.
QString sourcePath(const QString &relative = {});
QString binaryPath(const QString &relative = {});

} // namespace QuillonTest
