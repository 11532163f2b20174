/* The built-in sample: a small guest program that the main program can play without a game.
   It asks the system for its thread id and the time, waits for a vblank, and sums a table it
   fills itself, so that the run goes through imports, loads, stores and branches; when main
   returns, its only thread ends. */

#include "module.h"

MODULE_INFO("skyreach_sample", 0x0000, 1, 0);

IMPORT(ThreadManForUser, sceKernelGetThreadId, 0x293B45B8);
IMPORT(ThreadManForUser, sceKernelGetSystemTimeLow, 0x369ED59D);
IMPORT(sceDisplay, sceDisplayWaitVblankStart, 0x984C27E7);

int sceKernelGetThreadId(void);
unsigned sceKernelGetSystemTimeLow(void);
int sceDisplayWaitVblankStart(void);

// Guest data of the sample program, not host state.
static unsigned table[64];

int main(int argc, char** argv) {
    unsigned sum = (unsigned)sceKernelGetThreadId() ^ sceKernelGetSystemTimeLow();
    sceDisplayWaitVblankStart();
    for (unsigned i = 0; i < 64; ++i) table[i] = i * 2654435761u;
    for (unsigned i = 0; i < 64; ++i) sum ^= table[i] >> (i & 7);
    return (int)(sum & 0x7F) + argc;
}
