// libsecret and glib keep a few bytes of their own synchronous searches (the real
// key store of the enhancement test); nothing of ours is involved.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsecret-1.so\nleak:libglib-2.0.so\n"; }
