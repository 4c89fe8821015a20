/*
 * chooseAllocatorBounds takes a getenv-like lookup and returns a pool count and a trim threshold
 * for the allocator, each 0 when the environment already sets it. With nothing set, both values
 * must be bounded. Any setting of either value, by its own variable or by a GLIBC_TUNABLES entry,
 * leaves just that value to the environment. The tests also check how describe() words the result.
 */
#include "platform/AllocatorBounds.h"

#include <QByteArray>
#include <QMap>
#include <gtest/gtest.h>

using namespace Platform;

namespace {

// What the app sets when the environment leaves the allocator alone.
AllocatorBounds chosenUnset()
{
    // A lookup that finds no variable at all.
    return chooseAllocatorBounds([](const char *) -> const char * { return nullptr; });
}

} // namespace

TEST(AllocatorBounds, BoundsThePoolsWhenTheEnvironmentDoesNot)
{
    // With nothing set: 1 to 8 pools and a threshold above 0 and at most 1 MiB, and describe()
    // opens with the pool bound.
    const AllocatorBounds bounds = chosenUnset();
    EXPECT_GT(bounds.arenaMax, 0);
    EXPECT_LE(bounds.arenaMax, 8) << "a handful of pools, not eight per core";
    EXPECT_GT(bounds.trimThreshold, 0);
    EXPECT_LE(bounds.trimThreshold, 1024 * 1024) << "free space at a pool's top goes back, not tens of MB of it";
    EXPECT_TRUE(bounds.describe().startsWith("Memory allocator: at most")) << qPrintable(bounds.describe());
}

TEST(AllocatorBounds, WhatTheEnvironmentSetsIsLeftToIt)
{
    const AllocatorBounds unset = chosenUnset();
    struct Case
    {
        const char *name;
        QMap<QByteArray, QByteArray> environment;
        bool arenaMaxLeft;      // true: the environment sets the pools, the app does not
        bool trimThresholdLeft; // true: the environment sets the trim threshold
    };
    // A variable counts as set even when empty. MALLOC_MMAP_THRESHOLD_ and other tunables govern
    // nothing here. Tunables are matched by whole name within the colon-separated list, so
    // arena_maxima does not count. A variable and a tunable can each take one of the two values.
    const Case cases[] = {
        {"unrelated variables", {{"MALLOC_CHECK_", "3"}, {"HOME", "/home/x"}}, false, false},
        {"MALLOC_ARENA_MAX", {{"MALLOC_ARENA_MAX", "64"}}, true, false},
        {"MALLOC_ARENA_MAX set empty", {{"MALLOC_ARENA_MAX", ""}}, true, false},
        {"MALLOC_TRIM_THRESHOLD_", {{"MALLOC_TRIM_THRESHOLD_", "33554432"}}, false, true},
        {"both variables", {{"MALLOC_ARENA_MAX", "1"}, {"MALLOC_TRIM_THRESHOLD_", "0"}}, true, true},
        {"MALLOC_MMAP_THRESHOLD_ is another setting", {{"MALLOC_MMAP_THRESHOLD_", "131072"}}, false, false},
        {"tunable alone", {{"GLIBC_TUNABLES", "glibc.malloc.arena_max=8"}}, true, false},
        {"tunables among others",
         {{"GLIBC_TUNABLES", "glibc.malloc.check=0:glibc.malloc.trim_threshold=4096:glibc.malloc.arena_max=4"}},
         true, true},
        {"other tunables only", {{"GLIBC_TUNABLES", "glibc.malloc.arena_test=2:glibc.malloc.tcache_count=0"}}, false,
         false},
        {"a tunable whose name only starts alike", {{"GLIBC_TUNABLES", "glibc.malloc.arena_maxima=4"}}, false, false},
        {"a variable and the other tunable",
         {{"MALLOC_ARENA_MAX", "3"}, {"GLIBC_TUNABLES", "glibc.malloc.trim_threshold=0"}}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Behaves like getenv over c.environment: the value's bytes, or nullptr when the name is
        // absent. The pointer stays valid because c.environment outlives the call.
        const AllocatorBounds bounds = chooseAllocatorBounds([&](const char *name) -> const char * {
            const auto it = c.environment.constFind(QByteArray(name));
            return it == c.environment.constEnd() ? nullptr : it->constData();
        });
        // 0 means the app leaves that value alone; otherwise it must equal the value chosen with
        // nothing set.
        EXPECT_EQ(bounds.arenaMax, c.arenaMaxLeft ? 0 : unset.arenaMax);
        EXPECT_EQ(bounds.trimThreshold, c.trimThresholdLeft ? 0 : unset.trimThreshold);
    }
}

// describe() names only nonzero values, pools before threshold, and says the environment decides
// when both are 0.
TEST(AllocatorBounds, DescribesWhatWasSet)
{
    struct Case
    {
        // Aggregate order: arenaMax, then trimThreshold.
        AllocatorBounds bounds;
        const char *line;
    };
    const Case cases[] = {
        {{}, "Memory allocator: left as the environment sets it"},
        {{2, 0}, "Memory allocator: at most 2 pools"},
        {{0, 131072}, "Memory allocator: trim threshold 131072 bytes"},
        {{4, 131072}, "Memory allocator: at most 4 pools, trim threshold 131072 bytes"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.bounds.describe(), QString::fromUtf8(c.line));
}
