#pragma once

#include <QQuickWindow>
#include <atomic>
#include <cstdio>
#include <memory>

namespace Orvane {

// For start-up measurements (bench_startup): writes "first frame swapped" to standard output
// once the window's first frame has been swapped to the screen (standard error goes to the
// log file once the log is open). Header-only, so that the benchmark's bare window reports
// the same way.
inline void reportFirstFrame(QQuickWindow *window)
{
    auto reported = std::make_shared<std::atomic_bool>(false);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [reported] {
            if (!reported->exchange(true)) {
                std::fputs("first frame swapped\n", stdout);
                std::fflush(stdout);
            }
        },
        Qt::DirectConnection); // emitted on the render thread
}

} // namespace Orvane
