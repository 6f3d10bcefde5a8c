// measured_exec FD PROGRAM [ARGUMENT...]: runs PROGRAM as a child of this small process
// and writes the child's struct rusage, then its wait status (an int), to FD.
//
// Why: a process started from a large one by vfork or posix_spawn shares (or copies)
// the large one's memory until it calls exec, and at exec Linux keeps the old memory's
// peak resident size in the process's ru_maxrss. A child of the benchmark would report
// at least the benchmark's own peak. Forked from this program instead, the child's
// ru_maxrss starts from this program's size (about a megabyte, below any program
// measured) and is otherwise the child's own.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static int writeAll(int fd, const void* data, size_t size) {
    const char* p = data;
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        p += n;
        size -= (size_t)n;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3) return 125;
    const int out = atoi(argv[1]);
    if (fcntl(out, F_SETFD, FD_CLOEXEC) != 0) return 125;  // not handed on to the program
    const pid_t pid = fork();
    if (pid < 0) return 125;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    pid_t reaped;
    do reaped = wait4(pid, &status, 0, &usage);
    while (reaped < 0 && errno == EINTR);
    if (reaped != pid) return 125;
    if (writeAll(out, &usage, sizeof usage) != 0 || writeAll(out, &status, sizeof status) != 0) return 125;
    return 0;
}
