// The launcher links libdbus statically, and the static library's server side (sockets
// handed over by a service manager) refers to two calls of libsystemd. The launcher
// only ever connects as a client, so nothing is handed over: these stand in for them,
// and the command loads no libsystemd and its half a dozen libraries at every key press.
#include <cerrno>

extern "C" {
int sd_listen_fds(int /*unsetEnvironment*/) { return 0; }
int sd_is_socket(int /*fd*/, int /*family*/, int /*type*/, int /*listening*/) { return -ENOSYS; }
}
