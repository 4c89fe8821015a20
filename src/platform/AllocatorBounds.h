#pragma once

#include <QString>
#include <functional>

namespace Platform {

// Bounds on glibc's allocator, set once at start. Left alone, glibc keeps up to eight pools
// ("arenas") per core and raises its trim threshold with every large block freed, so a process
// whose threads come and go (a player's decoders, a window's render thread) keeps hundreds of
// MB of free pages at the tops of its pools. Each bound is left to the environment when the
// user set it there (MALLOC_ARENA_MAX, MALLOC_TRIM_THRESHOLD_ or their GLIBC_TUNABLES names):
// glibc applies those itself.
struct AllocatorBounds
{
    int arenaMax = 0;      // pools at most; 0: not set here
    int trimThreshold = 0; // bytes of free space kept at the top of a pool; 0: not set here

    bool operator==(const AllocatorBounds &) const = default;
    // One line for the log: what was set and what was left to the environment.
    QString describe() const;
};

// The value of an environment variable, or nullptr when it is not set.
using EnvironmentLookup = std::function<const char *(const char *name)>;

// The bounds to set, given the environment.
AllocatorBounds chooseAllocatorBounds(const EnvironmentLookup &environment);

// Chooses with the process environment and sets the bounds (mallopt). Call first thing in
// main, before any thread starts. Returns what was set (nothing off glibc).
AllocatorBounds boundAllocator();

} // namespace Platform
