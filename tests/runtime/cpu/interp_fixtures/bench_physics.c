/* A workload of the interpreter benchmark, compiled for the guest and for the host: a fixed-point
   physics step over an array of bodies, each moved by the integrator its function pointer names,
   then kept in bounds and pushed apart from its neighbour, as a game's update loop does. */
#include "bench_names.h"

typedef unsigned int u32;
typedef int s32;

#define NOINLINE __attribute__((noinline))
#define FIX_SHIFT 8
#define BODIES 48

struct Body {
    s32 x, y;
    s32 vx, vy;
    s32 mass;
    u32 flags;
    void (*update)(struct Body*, s32 dt);
};

static struct Body bodies[BODIES];

/* The product is formed in 64 bits so it can't overflow before the shift brings it back to 8
   fraction bits: 384 * 512 >> 8 is 768, which is 1.5 times 2 giving 3. */
static s32 fix_mul(s32 a, s32 b) { return (s32)(((long long)a * b) >> FIX_SHIFT); }

static NOINLINE void update_falling(struct Body* b, s32 dt) {
    b->vy -= fix_mul(40 << FIX_SHIFT, dt) >> 4;
    b->x += fix_mul(b->vx, dt);
    b->y += fix_mul(b->vy, dt);
}

static NOINLINE void update_drag(struct Body* b, s32 dt) {
    /* The shift rounds toward minus infinity, so drag is uneven near rest: a velocity of 31 loses
       nothing and stays, while -1 loses -1 and becomes 0. */
    b->vx -= b->vx >> 5;
    b->vy -= b->vy >> 5;
    b->x += fix_mul(b->vx, dt);
    b->y += fix_mul(b->vy, dt);
}

static NOINLINE void update_spring(struct Body* b, s32 dt) {
    const s32 k = 3 << (FIX_SHIFT - 4);
    b->vx -= fix_mul(b->x - (512 << FIX_SHIFT), k) / b->mass;
    b->vy -= fix_mul(b->y - (256 << FIX_SHIFT), k) / b->mass;
    b->x += fix_mul(b->vx, dt);
    b->y += fix_mul(b->vy, dt);
}

static void (*const updates[3])(struct Body*, s32) = {update_falling, update_drag, update_spring};

static NOINLINE void keep_in_bounds(struct Body* b) {
    if (b->y < 0) {
        b->y = -b->y;
        /* Turns the velocity round and drops about a quarter of it: -400 becomes 400 - 100 = 300. */
        b->vy = -b->vy + (b->vy >> 2);
        b->flags |= 1u;
    }
    if (b->x < 0 || b->x > (1024 << FIX_SHIFT)) {
        b->vx = -b->vx;
        b->x = b->x < 0 ? 0 : 1024 << FIX_SHIFT;
        b->flags |= 2u;
    }
}

/* The vertical distance only decides whether the pair is close enough; the push is horizontal and
   grows as dx shrinks. With dx = 2048 it is (6144 - 2048) >> 3 = 512, so mass 1 gains 512 and mass
   4 gains 128. */
static NOINLINE void push_apart(struct Body* a, struct Body* b) {
    const s32 dx = b->x - a->x;
    const s32 dy = b->y - a->y;
    const s32 reach = 24 << FIX_SHIFT;
    if (dx > reach || dx < -reach || dy > reach || dy < -reach) return;
    const s32 push = (reach - (dx < 0 ? -dx : dx)) >> 3;
    if (dx < 0) {
        a->vx += push / a->mass;
        b->vx -= push / b->mass;
    } else {
        a->vx -= push / a->mass;
        b->vx += push / b->mass;
    }
    a->flags |= 4u;
    b->flags |= 4u;
}

u32 BENCH_NAME(bench_physics)(u32 steps, u32 seed, u32 c, u32 d) {
    u32 x = seed | 1u;
    for (u32 i = 0; i < BODIES; i++) {
        x = x * 1664525u + 1013904223u;
        struct Body* b = &bodies[i];
        b->x = (s32)(x >> 10) & ((1024 << FIX_SHIFT) - 1);
        b->y = (s32)(x >> 4) & ((512 << FIX_SHIFT) - 1);
        b->vx = (s32)(x & 0x7FFu) - 0x400;
        b->vy = (s32)((x >> 12) & 0x7FFu) - 0x400;
        /* Masses run from 1 to 4, which keeps the divisions in update_spring and push_apart away
           from zero. */
        b->mass = 1 + (s32)(i & 3u);
        b->flags = 0;
        b->update = updates[(x >> 20) % 3u];
    }
    const s32 dt = (1 << FIX_SHIFT) / 4 + (s32)(c & 7u);
    u32 sum = d;
    for (u32 s = 0; s < steps; s++) {
        for (u32 i = 0; i < BODIES; i++) {
            struct Body* b = &bodies[i];
            b->update(b, dt);
            keep_in_bounds(b);
        }
        /* Runs after the whole array has moved, so a push changes positions only from the next
           step on. */
        for (u32 i = 0; i + 1 < BODIES; i++) push_apart(&bodies[i], &bodies[i + 1]);
        sum = sum * 31u + (u32)bodies[s % BODIES].x + bodies[(s * 7u) % BODIES].flags;
    }
    return sum;
}
