/* The KWin rig's keyboard: types the "key CODE 1|0" lines of stdin (evdev codes)
 * through KWin's fake input (allowed by KWIN_WAYLAND_NO_PERMISSION_CHECKS=1). Prints
 * "ready" once the compositor has taken it. */
#include "fake-input-client-protocol.h"

#include <stdio.h>
#include <string.h>
#include <wayland-client.h>

static struct org_kde_kwin_fake_input* fake;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    (void)data;
    if (!strcmp(interface, org_kde_kwin_fake_input_interface.name))
        fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, version < 4 ? version : 4);
}
static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}
static const struct wl_registry_listener listener = {global, global_remove};

int main(void) {
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "fake keys: cannot connect to the Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, NULL);
    wl_display_roundtrip(display);
    if (!fake || org_kde_kwin_fake_input_get_version(fake) < 4) {
        fprintf(stderr, "fake keys: the compositor offers no fake input with keys\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake, "quillsong tests", "synthetic keys for the test rig");
    if (wl_display_roundtrip(display) < 0) return 1;
    printf("ready\n");
    fflush(stdout);
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        unsigned code = 0, state = 0;
        if (sscanf(line, "key %u %u", &code, &state) == 2) org_kde_kwin_fake_input_keyboard_key(fake, code, state);
        if (wl_display_roundtrip(display) < 0) break;
    }
    return 0;
}
