/*
 * Opens libmpv at run time by its name and major version, resolves each function it needs into an
 * MpvLibrary table, and keeps the result in a function-local static. The first caller, whether
 * preload's worker or a player, pays the cost of loading, and every later caller shares the same
 * table. A missing library or any missing function is logged, and load then returns null for the
 * rest of the process.
 */
#include "media/views/MpvLibrary.h"

#include "foundation/CoreLog/Log.h"

#include <QLibrary>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace CoreAsset {

namespace {

std::optional<MpvLibrary> open()
{
    // The major version of the client API is the library's.
    QLibrary library(QStringLiteral("mpv"), int(MPV_CLIENT_API_VERSION >> 16));
    if (!library.load()) {
        CoreLog::Log::writeLog(QStringLiteral("The video library could not be opened: %1").arg(library.errorString()),
                               CoreLog::Log::Level::error());
        return std::nullopt;
    }
    bool complete = true;
    // Casts the untyped symbol to the field's own pointer type, and carries on after a miss, so
    // that every missing name is logged.
    auto resolve = [&](auto &function, const char *name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
        if (!function) {
            complete = false;
            CoreLog::Log::writeLog(QStringLiteral("The video library lacks %1").arg(QLatin1String(name)),
                                   CoreLog::Log::Level::error());
        }
    };
    // Value-initialised, so any function that is not resolved stays null.
    MpvLibrary mpv{};
    resolve(mpv.create, "mpv_create");
    resolve(mpv.initialize, "mpv_initialize");
    resolve(mpv.terminate_destroy, "mpv_terminate_destroy");
    resolve(mpv.set_option_string, "mpv_set_option_string");
    resolve(mpv.set_property_async, "mpv_set_property_async");
    resolve(mpv.get_property, "mpv_get_property");
    resolve(mpv.command_async, "mpv_command_async");
    resolve(mpv.wait_event, "mpv_wait_event");
    resolve(mpv.set_wakeup_callback, "mpv_set_wakeup_callback");
    resolve(mpv.error_string, "mpv_error_string");
    resolve(mpv.render_context_create, "mpv_render_context_create");
    resolve(mpv.render_context_free, "mpv_render_context_free");
    resolve(mpv.render_context_render, "mpv_render_context_render");
    resolve(mpv.render_context_update, "mpv_render_context_update");
    resolve(mpv.render_context_set_update_callback, "mpv_render_context_set_update_callback");
    // Stays loaded for the rest of the process (QLibrary does not unload on destruction).
    if (!complete)
        return std::nullopt;
    return mpv;
}

} // namespace

const MpvLibrary *MpvLibrary::load()
{
    // The open runs once, and C++ makes concurrent first callers wait for it; a failure is kept as
    // well, so it is never retried.
    static const std::optional<MpvLibrary> library = open();
    return library ? &*library : nullptr;
}

// The returned future is dropped; all the worker leaves behind is the initialised static.
void MpvLibrary::preload()
{
    (void)QtConcurrent::run([] { load(); });
}

} // namespace CoreAsset
