/* A guest program that the run-state test runs twice: it finishes the font library that a run
   before it would have left at the start of its arena, then makes one there and leaves it
   unfinished. In a run that starts fresh the font library knows no such library, so the finish
   gives nothing back through the free callback. Lines are printed through descriptor 1. */
#include "../../../fonts/fixtures/font_library.h"
#include "guest_lines.h"
#include "module.h"

MODULE_INFO("font_runs", 0x0000, 1, 0);

IMPORT(IoFileMgrForUser, sceIoWrite, 0x42EC03AC);

/* Room for a library of one font. */
static unsigned char arena[4096] __attribute__((aligned(16)));
static u32 used, frees;

static void* allocate(void* data, u32 size) {
    (void)data;
    void* block = arena + used;
    used += (size + 15) & ~15u;
    return block;
}

static void release(void* data, void* block) {
    (void)data;
    (void)block;
    ++frees;
}

int main(void) {
    text("finish the left library ");
    hex(sceFontDoneLib((u32)arena));
    text(", frees ");
    number(frees);
    end();
    struct NewLibParams params = {0, 1, 0, allocate, release, {0}};
    u32 error = 0x11111111;
    const u32 library = sceFontNewLib(&params, &error);
    text("new library at the arena ");
    number(library == (u32)arena);
    text(", error ");
    hex(error);
    end();
    return 0;
}
