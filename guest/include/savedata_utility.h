/* The save-data utility's calls for guest test programs, and the little-endian words and texts
   they write into its parameter block; once per program. */
#ifndef GUEST_SAVEDATA_UTILITY_H
#define GUEST_SAVEDATA_UTILITY_H

#include "module.h"

IMPORT(sceUtility, sceUtilitySavedataInitStart, 0x50C4CD57);
IMPORT(sceUtility, sceUtilitySavedataGetStatus, 0x8874DBE0);
IMPORT(sceUtility, sceUtilitySavedataShutdownStart, 0x9790B33C);
IMPORT(sceUtility, sceUtilitySavedataUpdate, 0xD4B95FFB);

int sceUtilitySavedataInitStart(void* block);
int sceUtilitySavedataGetStatus(void);
int sceUtilitySavedataShutdownStart(void);
int sceUtilitySavedataUpdate(int frames);

__attribute__((unused)) static void put32(unsigned char* p, unsigned value) {
    p[0] = (unsigned char)value;
    p[1] = (unsigned char)(value >> 8);
    p[2] = (unsigned char)(value >> 16);
    p[3] = (unsigned char)(value >> 24);
}
__attribute__((unused)) static unsigned get32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | (unsigned)p[3] << 24;
}
/* The text and its zero byte. */
__attribute__((unused)) static void put_text(unsigned char* p, const char* s) {
    while (*s) *p++ = (unsigned char)*s++;
    *p = 0;
}

#endif
