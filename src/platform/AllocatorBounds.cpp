#include "platform/AllocatorBounds.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace Platform {

namespace {

// Chosen by measurement on one and on nine screens switching together (bench/soak.py): two
// pools, and free space above 128 KiB at a pool's top handed back (which also keeps blocks
// of 128 KiB and more in mappings of their own, returned as soon as they are freed).
constexpr int kArenaMax = 2;
constexpr int kTrimThreshold = 128 * 1024;

// Whether the environment sets this allocator setting, by its variable or its tunable.
bool environmentSets(const EnvironmentLookup &environment, const char *variable, const QByteArray &tunable)
{
    if (environment(variable))
        return true;
    const char *tunables = environment("GLIBC_TUNABLES");
    if (!tunables)
        return false;
    // "glibc.malloc.arena_max=2:glibc.malloc.trim_threshold=131072"
    const QList<QByteArray> entries = QByteArray(tunables).split(':');
    for (const QByteArray &entry : entries) {
        if (entry.startsWith(tunable + '='))
            return true;
    }
    return false;
}

} // namespace

QString AllocatorBounds::describe() const
{
    QStringList set;
    if (arenaMax > 0)
        set.append(QStringLiteral("at most %1 pools").arg(arenaMax));
    if (trimThreshold > 0)
        set.append(QStringLiteral("trim threshold %1 bytes").arg(trimThreshold));
    if (set.isEmpty())
        return QStringLiteral("Memory allocator: left as the environment sets it");
    return QStringLiteral("Memory allocator: %1").arg(set.join(QStringLiteral(", ")));
}

AllocatorBounds chooseAllocatorBounds(const EnvironmentLookup &environment)
{
    AllocatorBounds bounds;
    if (kArenaMax > 0 && !environmentSets(environment, "MALLOC_ARENA_MAX", "glibc.malloc.arena_max"))
        bounds.arenaMax = kArenaMax;
    if (kTrimThreshold > 0 && !environmentSets(environment, "MALLOC_TRIM_THRESHOLD_", "glibc.malloc.trim_threshold"))
        bounds.trimThreshold = kTrimThreshold;
    return bounds;
}

AllocatorBounds boundAllocator()
{
#ifdef __GLIBC__
    AllocatorBounds bounds = chooseAllocatorBounds([](const char *name) { return std::getenv(name); });
    if (bounds.arenaMax > 0 && mallopt(M_ARENA_MAX, bounds.arenaMax) != 1)
        bounds.arenaMax = 0;
    if (bounds.trimThreshold > 0 && mallopt(M_TRIM_THRESHOLD, bounds.trimThreshold) != 1)
        bounds.trimThreshold = 0;
    qInfo("%s", qPrintable(bounds.describe()));
    return bounds;
#else
    return {};
#endif
}

} // namespace Platform
