// Preloaded into a signed client, it hides its own LD_PRELOAD entry: the
// first byte of the entry in the initial environment block, which
// /proc/PID/environ shows, is overwritten before the program's main runs.
#include <string.h>

extern char** environ;

__attribute__((constructor)) static void hideFromTheEnvironment(void) {
    for (char** entry = environ; *entry; ++entry) {
        if (strncmp(*entry, "LD_PRELOAD=", 11) == 0)
            (*entry)[0] = 'X';
    }
}
