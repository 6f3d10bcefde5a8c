// A browser that hides its accessibility tree lets libatspi's calls time out; libdbus
// keeps the abandoned pending calls (and glib a few bytes with them). Nothing of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libglib-2.0.so\n"; }
