/* The loader's relocatable-module fixture: built once as a module linked at 0 and once at the
   game's load address. It holds every relocation kind the console's modules use: jal targets,
   lui/addiu and lui/lw pairs (some with a negative low half), code and data pointers in data and
   a switch table, plus module info and imports declared in two source files. */
#include "module.h"

MODULE_INFO("loader_fixture", 0x0007, 1, 3);

IMPORT(ThreadManForUser, sceKernelDelayThread, 0xCEADEB47);
IMPORT(ThreadManForUser, sceKernelExitThread, 0xAA73C935);
IMPORT(SysMemUserForUser, sceKernelMaxFreeMemSize, 0xA291F107);

int sceKernelDelayThread(unsigned int microseconds);
int sceKernelExitThread(int status);
unsigned int sceKernelMaxFreeMemSize(void);
int fixture_read_file(const char* path, char* buffer, int length);

/* Large enough that addresses inside it have low halves of 0x8000 and more. */
static char buffer[0x12000];
static int counters[4] = {1, 2, 3, 4};
int* const counter_pointers[] = {&counters[0], &counters[3]};
char* const buffer_pointers[] = {&buffer[0x8000], &buffer[0x11FFC]};

static int twice(int x) { return 2 * x; }
static int negate(int x) { return -x; }
int (*const operations[])(int) = {twice, negate};

__attribute__((noinline)) int pick(int which, int x) {
    switch (which) {
    case 0: return x + 11;
    case 1: return x * 7;
    case 2: return x - 5;
    case 3: return x ^ 0x55;
    case 4: return x << 3;
    case 5: return x >> 1;
    default: return x;
    }
}

int main(int argc, char** argv) {
    buffer[0x8123] = (char)argc;
    buffer[0x11FFF] = 1;
    int total = pick(argc, *counter_pointers[argc & 1]) + operations[argc & 1](argc);
    total += fixture_read_file("disc0:/PSP_GAME/USRDIR/data.bin", &buffer[0x9000], 64);
    sceKernelDelayThread((unsigned int)total + sceKernelMaxFreeMemSize());
    return sceKernelExitThread(total + buffer[0x8123] + *buffer_pointers[argc & 1]);
}
