/* Addresses shared by the overlay-loading guest program and the tests that run it. */
#pragma once

#define OVERLAY_SLOT 0x09A5F300u
#define OVERLAY_ENTRY_OFFSET 64u
/* Host functions the test registers: the instruction-cache invalidation and the table the
   guest writes its results to. */
#define ICACHE_INVALIDATE_ADDRESS 0x08FFFE00u
#define RESULTS_ADDRESS 0x08F00000u
