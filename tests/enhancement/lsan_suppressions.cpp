// libsecret leaks a few bytes inside its own synchronous search (an item proxy made
// by secret_password_searchv_sync, allocated by glib); nothing of ours is involved.
// The fast unwinder stops at glib's frame, so the library is named by that frame.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsecret-1.so\nleak:libglib-2.0.so\n"; }
