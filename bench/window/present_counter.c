/* Counts the window's presents for window_load.sh: preloaded into the
 * program, it passes every SDL_RenderPresent on to SDL and writes the count
 * so far to the file named by PRESENT_COUNT_FILE, at most once a second, so
 * that the script can read the rate without a change to the program. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static unsigned long long presents;
static time_t lastWrite;

static void writeCount(void) {
    const char* name = getenv("PRESENT_COUNT_FILE");
    if (!name)
        return;
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.new", name);
    FILE* f = fopen(temporary, "w");
    if (!f)
        return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    fprintf(f, "%llu %lld.%09ld\n", presents, (long long)now.tv_sec, now.tv_nsec);
    fclose(f);
    rename(temporary, name);
}

void SDL_RenderPresent(void* renderer) {
    static void (*real)(void*);
    if (!real)
        *(void**)&real = dlsym(RTLD_NEXT, "SDL_RenderPresent");
    real(renderer);
    ++presents;
    const time_t now = time(NULL);
    if (now != lastWrite) {
        lastWrite = now;
        writeCount();
    }
}
