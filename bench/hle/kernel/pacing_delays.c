/* 600 delays of one vblank period each: ten seconds of virtual time, which pacing stretches to
   about ten seconds of wall time. The store to address 0 then ends the run at once, instead of
   idling into the scheduler's deadlock stop. */
#include "module.h"

MODULE_INFO("pacing_delays", 0x0000, 1, 0);

IMPORT(ThreadManForUser, sceKernelDelayThread, 0xCEADEB47);

int sceKernelDelayThread(unsigned microseconds);

int main(unsigned length, const char* path) {
    for (int i = 0; i < 600; ++i) sceKernelDelayThread(16683);
    *(volatile unsigned*)0 = 0;
    return 0;
}
