// What an attacker names as an EGL vendor library: loaded, it leaves a file
// beside itself ("<library>.loaded") to say so.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static const char anchor = 0;

__attribute__((constructor)) static void sayLoaded(void) {
    Dl_info info;
    if (!dladdr(&anchor, &info) || !info.dli_fname)
        return;
    char marker[4096];
    snprintf(marker, sizeof(marker), "%s.loaded", info.dli_fname);
    const int fd = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
}
