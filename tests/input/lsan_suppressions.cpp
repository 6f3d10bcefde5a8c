// libatspi 2.46 keeps a small string of a message it dispatches while it waits for an
// answer (dbind_send_and_allow_reentry), when a portal dialog is answered through the
// accessibility bus; not ours to fix. GLib is built without frame pointers: the test
// that answers a dialog runs with full unwinding so that the frame is seen.
extern "C" const char* __lsan_default_suppressions() { return "leak:dbind_send_and_allow_reentry\n"; }
