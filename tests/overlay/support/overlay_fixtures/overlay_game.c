/* A guest program that loads overlays the way the game does: it copies an overlay image into
   the first overlay slot, invalidates the instruction cache and calls the overlay's function;
   later it loads another overlay into the same slot. Results go to a fixed table. */

#include "overlay_game.h"

extern const unsigned char sum_task_image[], sum_task_image_end[];
extern const unsigned char other_task_image[], other_task_image_end[];

typedef unsigned (*OverlayFunction)(const unsigned* words, unsigned count, unsigned* out);

static const unsigned values[] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 35};

static void load_overlay(const unsigned char* begin, const unsigned char* end) {
    volatile unsigned char* slot = (volatile unsigned char*)OVERLAY_SLOT;
    while (begin != end) *slot++ = *begin++;
    ((void (*)(void))ICACHE_INVALIDATE_ADDRESS)();
}

int main(void) {
    volatile unsigned* results = (volatile unsigned*)RESULTS_ADDRESS;
    OverlayFunction function = (OverlayFunction)(OVERLAY_SLOT + OVERLAY_ENTRY_OFFSET);
    unsigned out[2] = {0, 0};

    load_overlay(sum_task_image, sum_task_image_end);
    results[0] = function(values, 10, out);
    results[1] = out[0];
    results[2] = out[1];
    results[3] = function(values, 3, out);

    load_overlay(other_task_image, other_task_image_end);
    results[4] = function(values, 10, out);
    results[5] = out[0];
    ((void (*)(void))ICACHE_INVALIDATE_ADDRESS)();
    results[6] = function(values, 4, out);
    return 0;
}
