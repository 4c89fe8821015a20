#pragma once

#include <mpv/client.h>
#include <mpv/render.h>

namespace CoreAsset {

// libmpv, opened at the first use instead of with the program: linked in, it brings some
// two hundred more shared libraries into every start, long before any video plays.
struct MpvLibrary
{
    decltype(&::mpv_create) create;
    decltype(&::mpv_initialize) initialize;
    decltype(&::mpv_terminate_destroy) terminate_destroy;
    decltype(&::mpv_set_option_string) set_option_string;
    decltype(&::mpv_set_property_async) set_property_async;
    decltype(&::mpv_get_property) get_property;
    decltype(&::mpv_command_async) command_async;
    decltype(&::mpv_wait_event) wait_event;
    decltype(&::mpv_set_wakeup_callback) set_wakeup_callback;
    decltype(&::mpv_error_string) error_string;
    decltype(&::mpv_render_context_create) render_context_create;
    decltype(&::mpv_render_context_free) render_context_free;
    decltype(&::mpv_render_context_render) render_context_render;
    decltype(&::mpv_render_context_update) render_context_update;
    decltype(&::mpv_render_context_set_update_callback) render_context_set_update_callback;

    // The library with every function resolved, or null (logged once) when it cannot be
    // opened. Safe from any thread; the first call opens it.
    static const MpvLibrary *load();
    // Opens it on a worker thread, so that the first video need not wait for it.
    static void preload();
};

} // namespace CoreAsset
