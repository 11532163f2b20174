/* A workload of the interpreter benchmark, compiled for the guest and for the host: a game's
   actors a frame. Each actor thinks through the behaviour its kind names in a table of twenty
   functions, steps a state machine of twelve states in one switch, and sends messages that a
   queue hands to a table of handlers, one per message type. */
#include "bench_names.h"

/* A fixed number of actors is seeded from the arguments and then stepped frame by frame. Within a
   frame each actor in turn runs the behaviour for its kind and then the state machine, and both
   may queue messages; the queue is handed to the handlers only after the last actor has moved.
   Actors are updated in place, so a later actor sees the new position of an earlier one, while
   message effects wait for the end of the frame. All randomness comes from one shared seed, so the
   number and order of draws are part of the result. The returned checksum folds in queue lengths,
   score and final actor fields. */
typedef unsigned int u32;
typedef int s32;

/* Keeps the behaviours and handlers as real calls, so that call and return costs stay in the
   measurement. */
#define NOINLINE __attribute__((noinline))
#define ACTORS 96
#define KINDS 20
#define QUEUE 256

enum {
    S_IDLE,
    S_PATROL,
    S_CHASE,
    S_ATTACK,
    S_FLEE,
    S_HURT,
    S_DEAD,
    S_RESPAWN,
    S_WANDER,
    S_GUARD,
    S_CHARGE,
    S_STUN,
    STATES
};
/* These values index the handlers table, so the two must keep the same order. */
enum { M_DAMAGE, M_HEAL, M_ALERT, M_TAUNT, M_PUSH, M_SCORE, M_CALM, M_STUN, MESSAGE_TYPES };

typedef struct {
    s32 x, y, vx, vy;
    /* The target is used as an index into the actors without a check. It stays below ACTORS
       because it is set only from a remainder, from a seeker's candidate or from a message's
       sender. */
    s32 hp, state, timer, target;
    u32 flags, kind;
} Actor;

typedef struct {
    u32 type, from, to;
    s32 value;
} Message;

typedef struct {
    Actor actors[ACTORS];
    Message queue[QUEUE];
    u32 queued;
    u32 seed;
    u32 score;
    u32 frame;
} World;

static World world;

static u32 next_random(World* w) {
    w->seed = w->seed * 1664525u + 1013904223u;
    /* Drops the low eight bits, which repeat with short periods in a generator of this kind. */
    return w->seed >> 8;
}

static void send(World* w, u32 type, u32 from, u32 to, s32 value) {
    /* A full queue drops the message silently. An actor sends at most one message while thinking
       and one from its state, so 96 actors queue at most 192 a frame. */
    if (w->queued == QUEUE) return;
    Message* m = &w->queue[w->queued++];
    m->type = type;
    m->from = from;
    /* Callers may pass any number: actor 95 alerting its neighbour passes 96, which becomes 0, and
       some pass a raw random value. */
    m->to = to % ACTORS;
    m->value = value;
}

/* The actor must be an element of w->actors, as the index is a pointer difference. */
static u32 index_of(const World* w, const Actor* a) { return (u32)(a - w->actors); }
static s32 distance(const Actor* a, const Actor* b) {
    const s32 dx = a->x - b->x, dy = a->y - b->y;
    /* The sum of the two axis distances, which needs no square root: offsets of 6 and -5 give 11. */
    return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
}

/* Behaviours by kind. */
static NOINLINE void think_walker(Actor* a, World* w) { a->vx = (s32)(next_random(w) & 7u) - 3; }
static NOINLINE void think_jumper(Actor* a, World* w) {
    /* Zero is the ground and negative y is above it. The random draw happens only on the ground,
       so swapping the two tests would change every later draw. */
    if (a->y >= 0 && (next_random(w) & 3u) == 0) a->vy = -12;
    a->vy += 1;
}
static NOINLINE void think_hunter(Actor* a, World* w) {
    const Actor* t = &w->actors[a->target];
    a->vx = t->x > a->x ? 2 : t->x < a->x ? -2 : 0;
    if (distance(a, t) < 24) send(w, M_DAMAGE, index_of(w, a), a->target, 3);
}
static NOINLINE void think_healer(Actor* a, World* w) {
    if ((w->frame & 7u) == 0) send(w, M_HEAL, index_of(w, a), a->target, 5);
}
static NOINLINE void think_guard(Actor* a, World* w) {
    (void)w;
    /* Turns back at 100 and 200 and keeps its speed in between, so the actor walks to and fro. */
    a->vx = a->x > 200 ? -1 : a->x < 100 ? 1 : a->vx;
}
static NOINLINE void think_coward(Actor* a, World* w) {
    if (a->hp < 40) {
        /* Set before step_state runs, so the actor already flees in this frame. */
        a->state = S_FLEE;
        send(w, M_ALERT, index_of(w, a), index_of(w, a) + 1, 0);
    }
}
static NOINLINE void think_taunter(Actor* a, World* w) {
    if ((next_random(w) & 15u) == 0) send(w, M_TAUNT, index_of(w, a), next_random(w), 1);
}
static NOINLINE void think_pusher(Actor* a, World* w) {
    send(w, M_PUSH, index_of(w, a), a->target, a->vx * 2);
}
static NOINLINE void think_collector(Actor* a, World* w) {
    if (((u32)a->x & 31u) == 0) send(w, M_SCORE, index_of(w, a), 0, 10);
}
static NOINLINE void think_sleeper(Actor* a, World* w) {
    (void)w;
    if (a->timer > 0) a->vx = 0;
}
static NOINLINE void think_charger(Actor* a, World* w) {
    if (a->state != S_CHARGE && (next_random(w) & 31u) == 0) a->state = S_CHARGE;
}
static NOINLINE void think_stunner(Actor* a, World* w) {
    /* Spreads the actors over sixteen frames: actor 19 sends on frames 3, 19, 35 and so on. */
    if ((w->frame & 15u) == (index_of(w, a) & 15u)) send(w, M_STUN, index_of(w, a), a->target, 4);
}
static NOINLINE void think_calmer(Actor* a, World* w) {
    if (a->flags & 1u) send(w, M_CALM, index_of(w, a), a->target, 0);
}
static NOINLINE void think_drifter(Actor* a, World* w) {
    (void)w;
    /* Integer division truncates towards zero, so a speed of 5 decays through 3, 2 and 1 to 0. */
    a->vx = (a->vx * 3) / 4;
    a->vy = (a->vy * 3) / 4 + 1;
}
static NOINLINE void think_seeker(Actor* a, World* w) {
    u32 best = a->target;
    s32 best_distance = distance(a, &w->actors[best]);
    for (u32 i = 0; i < 4; i++) {
        /* Looks at the actors 1, 8, 15 and 22 places further on, wrapping at the end: actor 90
           tries 91, 2, 9 and 16. It can never pick itself this way. */
        const u32 other = (index_of(w, a) + i * 7u + 1u) % ACTORS;
        const s32 d = distance(a, &w->actors[other]);
        /* The strict comparison keeps the current target on a tie. */
        if (d < best_distance && w->actors[other].state != S_DEAD) best = other, best_distance = d;
    }
    a->target = (s32)best;
}
static NOINLINE void think_spinner(Actor* a, World* w) {
    (void)w;
    const s32 t = a->vx;
    /* A quarter turn of the velocity: (vx, vy) becomes (-vy, vx), hence the saved copy of vx. */
    a->vx = -a->vy;
    a->vy = t;
}
static NOINLINE void think_berserk(Actor* a, World* w) {
    if (a->hp < 50) send(w, M_DAMAGE, index_of(w, a), next_random(w), 6);
}
static NOINLINE void think_sentry(Actor* a, World* w) {
    if (distance(a, &w->actors[a->target]) < 40) a->state = S_GUARD;
}
static NOINLINE void think_mimic(Actor* a, World* w) {
    const Actor* t = &w->actors[a->target];
    /* A target with a lower index has already moved this frame, so its new velocity is copied;
       otherwise it is the one from the frame before. */
    a->vx = t->vx;
    a->vy = t->vy;
}
static NOINLINE void think_idle(Actor* a, World* w) {
    (void)a;
    (void)w;
}
/* Indexed by Actor.kind, so reordering the entries changes which actor does what and therefore the
   checksum. */
static void (*const behaviours[KINDS])(Actor*, World*) = {
    think_walker,  think_jumper,  think_hunter, think_healer,    think_guard,
    think_coward,  think_taunter, think_pusher, think_collector, think_sleeper,
    think_charger, think_stunner, think_calmer, think_drifter,   think_seeker,
    think_spinner, think_berserk, think_sentry, think_mimic,     think_idle,
};

/* The state machine every actor steps after thinking. */
static NOINLINE void step_state(Actor* a, World* w) {
    /* Counted down before the switch, so a timer set to 4 on entering S_ATTACK reaches zero, and
       the blow is sent, on the fourth step after. */
    if (a->timer > 0) a->timer--;
    switch (a->state) {
    case S_IDLE:
        if ((next_random(w) & 7u) == 0) a->state = S_PATROL;
        break;
    case S_PATROL:
        a->x += a->vx;
        if (distance(a, &w->actors[a->target]) < 64) a->state = S_CHASE;
        break;
    case S_CHASE:
        a->x += a->vx * 2;
        a->y += a->vy;
        if (distance(a, &w->actors[a->target]) < 16) a->state = S_ATTACK, a->timer = 4;
        break;
    case S_ATTACK:
        if (a->timer == 0) {
            send(w, M_DAMAGE, index_of(w, a), a->target, 8);
            a->state = S_CHASE;
        }
        break;
    case S_FLEE:
        a->x -= a->vx * 2;
        if (a->hp > 60) a->state = S_WANDER;
        break;
    case S_HURT:
        /* Death is decided only when the hurt timer runs out, so a heal that arrives in the
           meantime can still save an actor whose hp fell to zero or below. */
        if (a->timer == 0) a->state = a->hp <= 0 ? S_DEAD : S_CHASE;
        break;
    case S_DEAD:
        a->state = S_RESPAWN;
        a->timer = 30;
        send(w, M_SCORE, index_of(w, a), 0, 25);
        break;
    case S_RESPAWN:
        if (a->timer == 0) {
            a->hp = 100;
            a->x = (s32)(next_random(w) & 255u);
            a->state = S_IDLE;
        }
        break;
    case S_WANDER:
        a->x += (s32)(next_random(w) % 5u) - 2;
        if ((next_random(w) & 15u) == 0) a->state = S_PATROL;
        break;
    case S_GUARD:
        /* Each expiry flips flag bit 0 and restarts the timer. An actor arriving with the bit
           clear and the timer at zero sets it, stays eight more steps, then clears it and goes on
           patrol. */
        if (a->timer == 0) a->timer = 8, a->flags ^= 1u;
        if ((a->flags & 1u) == 0) a->state = S_PATROL;
        break;
    case S_CHARGE:
        a->x += a->vx * 4;
        if (a->timer == 0) a->state = S_STUN, a->timer = 3;
        break;
    case S_STUN:
        if (a->timer == 0) a->state = S_IDLE;
        break;
    default: a->state = S_IDLE; break;
    }
    /* Pushes add to vx without a limit, so it is cut back to -8..8 here. The moves in the switch
       above have already used the unlimited value. */
    a->vx = a->vx > 8 ? 8 : a->vx < -8 ? -8 : a->vx;
    a->vy = a->vy > 16 ? 16 : a->vy < -16 ? -16 : a->vy;
    a->y += a->vy;
    if (a->y > 0) a->y = 0, a->vy = 0;
    /* Wraps x into 0..511 at both ends: 515 becomes 3 and -3 becomes 509. */
    a->x &= 511;
}

/* Message handlers by type. */
static NOINLINE void on_damage(World* w, const Message* m) {
    Actor* a = &w->actors[m->to];
    if (a->state == S_DEAD || a->state == S_RESPAWN) return;
    a->hp -= m->value;
    a->state = S_HURT;
    a->timer = 2;
    /* The victim turns on its attacker, so the sender's index becomes the new target. */
    a->target = (s32)m->from;
}
static NOINLINE void on_heal(World* w, const Message* m) {
    Actor* a = &w->actors[m->to];
    a->hp = a->hp + m->value > 100 ? 100 : a->hp + m->value;
}
static NOINLINE void on_alert(World* w, const Message* m) {
    Actor* a = &w->actors[m->to];
    if (a->state == S_IDLE || a->state == S_PATROL) a->state = S_GUARD, a->timer = 6;
}
static NOINLINE void on_taunt(World* w, const Message* m) {
    w->actors[m->to].target = (s32)m->from;
}
static NOINLINE void on_push(World* w, const Message* m) { w->actors[m->to].vx += m->value; }
static NOINLINE void on_score(World* w, const Message* m) {
    /* Multiplying before adding makes the score depend on the order of the messages, not just on
       their total. */
    w->score = w->score * 17u + (u32)m->value + m->from;
}
static NOINLINE void on_calm(World* w, const Message* m) {
    Actor* a = &w->actors[m->to];
    if (a->state == S_CHASE || a->state == S_CHARGE) a->state = S_WANDER;
}
static NOINLINE void on_stun(World* w, const Message* m) {
    Actor* a = &w->actors[m->to];
    a->state = S_STUN;
    a->timer = m->value;
}
static void (*const handlers[MESSAGE_TYPES])(World*, const Message*) = {
    on_damage, on_heal, on_alert, on_taunt, on_push, on_score, on_calm, on_stun,
};

u32 BENCH_NAME(bench_actors)(u32 frames, u32 seed, u32 c, u32 d) {
    World* w = &world;
    w->seed = seed | 1u;
    w->queued = 0;
    w->score = d;
    for (u32 i = 0; i < ACTORS; i++) {
        Actor* a = &w->actors[i];
        a->x = (s32)(next_random(w) & 511u);
        a->y = 0;
        a->vx = (s32)(next_random(w) & 3u) - 1;
        a->vy = 0;
        a->hp = 60 + (s32)(next_random(w) % 41u);
        a->state = (s32)(next_random(w) % STATES);
        a->timer = 0;
        /* c shifts both the targets and the kinds, so it changes who interacts with whom without
           touching the random seed. */
        a->target = (s32)((i * 37u + c) % ACTORS);
        a->flags = i & 1u;
        /* As 7 and 20 share no factor, any 20 neighbouring actors cover all the kinds, barring a
           wrap of the sum. */
        a->kind = (i * 7u + c) % KINDS;
    }
    u32 sum = 0;
    for (w->frame = 0; w->frame < frames; w->frame++) {
        for (u32 i = 0; i < ACTORS; i++) {
            Actor* a = &w->actors[i];
            behaviours[a->kind](a, w);
            step_state(a, w);
        }
        /* The handlers never send, so the queue does not grow while it is being read. */
        for (u32 i = 0; i < w->queued; i++) handlers[w->queue[i].type](w, &w->queue[i]);
        /* Must come before the reset below, because the queue length is part of the checksum. */
        sum = sum * 31u + w->queued + w->score;
        w->queued = 0;
    }
    for (u32 i = 0; i < ACTORS; i++)
        sum ^= (u32)w->actors[i].x * 3u + (u32)w->actors[i].hp + (u32)w->actors[i].state;
    return sum;
}
