#pragma once

#include <QQuickWindow>
#include <atomic>
#include <cstdio>
#include <memory>

namespace Orvane {

// For start-up measurements (bench_startup): writes "first frame swapped" to standard error
// once the window's first frame has been swapped to the screen. Header-only, so that the
// benchmark's bare window reports the same way.
inline void reportFirstFrame(QQuickWindow *window)
{
    auto reported = std::make_shared<std::atomic_bool>(false);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [reported] {
            if (!reported->exchange(true)) {
                std::fputs("first frame swapped\n", stderr);
                std::fflush(stderr);
            }
        },
        Qt::DirectConnection); // emitted on the render thread
}

} // namespace Orvane
