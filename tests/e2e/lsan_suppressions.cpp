// Qt's Wayland platform plugin (Debian 12's Qt 6.4) leaves the proxies of the
// compositor's globals it bound at start-up when the process ends; not ours to fix.
extern "C" const char* __lsan_default_suppressions() { return "leak:libQt6WaylandClient.so\n"; }
