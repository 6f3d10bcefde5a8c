// libsecret 0.20 leaks a small GIO allocation for every item proxy it creates
// (secret_item_new_for_dbus_path -> g_async_initable_new_async); not ours to fix.
// GLib is built without frame pointers, so allocation stacks are unwound fully here
// for the suppression to see that frame. fontconfig keeps the patterns of the fallback
// fonts Qt asks it for while laying out text, for the life of the process.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
    return "leak:secret_item_new_for_dbus_path\nleak:FcFontRenderPrepare\n";
}
