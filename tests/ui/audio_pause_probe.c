/* Preloaded into a played program: prints every pause and resume of an audio device on the
   program's standard output, in order with its own lines, then passes the call on to SDL. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>

typedef void (*PauseFunction)(unsigned int device, int pause_on);

void SDL_PauseAudioDevice(unsigned int device, int pause_on) {
    static PauseFunction next;
    if (next == NULL) next = (PauseFunction)dlsym(RTLD_NEXT, "SDL_PauseAudioDevice");
    printf("[audio-probe] pause %d\n", pause_on != 0);
    fflush(stdout);
    if (next != NULL) next(device, pause_on);
}
