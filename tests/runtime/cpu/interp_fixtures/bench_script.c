/* A workload of the interpreter benchmark, compiled for the guest and for the host: the script
   engine a game carries for its events and battles. Each round reads a script's text with a
   table-driven tokenizer, keeps its names in a hash table of symbols, compiles it by recursive
   descent to bytecode and runs it on a stack machine that dispatches each of its 46 opcodes
   through one switch, with calls, recursion and built-in functions reached through a table. */
#include "bench_names.h"

typedef unsigned int u32;
typedef int s32;
typedef unsigned char u8;

#define NOINLINE __attribute__((noinline))

/* The compiler makes one pass, so each function here stands before the functions that call it. The
   array is indexed with & 63 or with bounded counters, which fits its 64 elements. */
static const char script_text[] =
    "// battle and board logic of one scene\n"
    "var board[64];\n"
    "var score;\n"
    "var turns;\n"
    "fn fib(n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); }\n"
    "fn gcd(a, b) { while (b != 0) { var t = a % b; a = b; b = t; } return a; }\n"
    "fn fill(count) {\n"
    "  var i = 0;\n"
    "  while (i < count) { board[i & 63] = rand(i) % 1000; i += 1; }\n"
    "  return count;\n"
    "}\n"
    "fn sort(count) {\n"
    "  var i = 1;\n"
    "  while (i < count) {\n"
    "    var v = board[i]; var j = i - 1;\n"
    "    while (j >= 0 && board[j] > v) { board[j + 1] = board[j]; j -= 1; }\n"
    "    board[j + 1] = v; i += 1;\n"
    "  }\n"
    "  return board[0] + board[count - 1];\n"
    "}\n"
    "fn damage(attack, defense, level) {\n"
    "  var base = attack * 2 - defense;\n"
    "  if (base < 1) { base = 1; }\n"
    "  var crit = 0;\n"
    "  if ((hash(attack + level * 7) & 15) == 0) { crit = base / 2; }\n"
    "  else if (sign(attack - defense) < 0) { crit = 0 - base / 4; }\n"
    "  return clamp(base + crit + level / 3, 1, 9999);\n"
    "}\n"
    "fn simulate(limit) {\n"
    "  var hp = 500; var foe = 420; var turn = 0;\n"
    "  while (hp > 0 && foe > 0 && turn < limit) {\n"
    "    foe -= damage(30 + turn % 7, 12, 5);\n"
    "    if (!(turn % 4 == 3) || foe < 100) { hp -= damage(25, 10 + turn % 3, 4); }\n"
    "    else { hp += min(20, 500 - hp); }\n"
    "    turn += 1;\n"
    "  }\n"
    "  turns = turns + turn;\n"
    "  return turn * 1000 + max(hp, 0) - max(foe, 0);\n"
    "}\n"
    "fn walk(x, y, steps) {\n"
    "  var d = 0; var k = 0;\n"
    "  while (k < steps) {\n"
    "    var r = rand(k + x) & 3;\n"
    "    if (r == 0) { x += 1; } else if (r == 1) { x -= 1; } else if (r == 2) { y += 1; }\n"
    "    else { y -= 1; }\n"
    "    x = wrap(x, 32); y = wrap(y, 32);\n"
    "    d = d + dist2(x, y, 16, 16) / 8 + bits(x ^ y << 3);\n"
    "    k += 1;\n"
    "  }\n"
    "  return d ^ (x << 8 | y);\n"
    "}\n"
    "fn main(s) {\n"
    "  srand(s); score = 0; turns = 0;\n"
    "  fill(64);\n"
    "  score = sort(64);\n"
    "  score ^= simulate(40);\n"
    "  score += fib(11) + gcd(1071 + s % 100, 462);\n"
    "  score += walk(s & 31, s >> 3 & 31, 48);\n"
    "  var k = 0;\n"
    "  while (k < 24) {\n"
    "    score = score * 33 + isqrt(k * 1000) + lerp(k, 100, 50) - abs(k - 12) * step(k, 6);\n"
    "    score = rotl(score, k & 7) & 16777215 | ~-score & 0;\n"
    "    k += 1;\n"
    "  }\n"
    "  return score + turns + mix3(s, score, turns);\n"
    "}\n";

/* Tokens. */
enum {
    /* T_END has to stay 0, as the operator table pads its empty pairs with 0, and the kinds have
       to fit the u8 in Token. */
    T_END,
    T_NUMBER,
    T_NAME,
    T_VAR,
    T_FN,
    T_IF,
    T_ELSE,
    T_WHILE,
    T_RETURN,
    T_LPAREN,
    T_RPAREN,
    T_LBRACE,
    T_RBRACE,
    T_LBRACKET,
    T_RBRACKET,
    T_SEMI,
    T_COMMA,
    T_PLUS,
    T_MINUS,
    T_STAR,
    T_SLASH,
    T_PERCENT,
    T_AMP,
    T_PIPE,
    T_CARET,
    T_TILDE,
    T_BANG,
    T_LT,
    T_GT,
    T_ASSIGN,
    T_LE,
    T_GE,
    T_EQ,
    T_NE,
    T_SHL,
    T_SHR,
    T_AND,
    T_OR,
    T_PLUS_ASSIGN,
    T_MINUS_ASSIGN,
    T_XOR_ASSIGN,
};

typedef struct {
    u8 kind;
    u8 unused;
    /* Set for names and keywords only, as an index into symbols; value is set for numbers only.
       The field that a kind doesn't use keeps whatever an earlier round left in it. */
    unsigned short symbol;
    s32 value;
} Token;

/* Character classes of the tokenizer's state machine. */
enum { C_OTHER, C_END, C_SPACE, C_NEWLINE, C_DIGIT, C_ALPHA, C_SLASH, C_PUNCT };

/* Symbols: names hashed into an open-addressed table. */
enum { S_FREE, S_NAME, S_KEYWORD, S_GLOBAL, S_ARRAY, S_FUNCTION, S_NATIVE };
#define SYMBOLS 256
typedef struct {
    /* Points into the text that was interned, without a copy and without a terminator of its own,
       so the text must outlive the table and length must be used with it. */
    const char* name;
    u32 length;
    u32 hash;
    u8 kind;
    /* What this holds depends on kind: a token kind for a keyword, an index into globals for a
       global or an array, a bytecode address for a function, an index into natives for a built-in. */
    s32 value;
} Symbol;

/* Bytecode. */
enum {
    /* OP_HALT has to be 0: it is what binary_op returns for "no operator", which is unambiguous
       because halting is never a binary operation. */
    OP_HALT,
    OP_CONST,
    OP_CONST8,
    OP_ZERO,
    OP_ONE,
    OP_LOAD,
    OP_STORE,
    /* The three short loads must stay consecutive and in this order, as load_name computes the
       opcode as OP_LOAD0 plus the slot. */
    OP_LOAD0,
    OP_LOAD1,
    OP_LOAD2,
    OP_STORE0,
    OP_GLOAD,
    OP_GSTORE,
    OP_ALOAD,
    OP_ASTORE,
    OP_ADD,
    OP_SUB,
    OP_MUL,
    OP_DIV,
    OP_MOD,
    OP_NEG,
    OP_AND,
    OP_OR,
    OP_XOR,
    OP_SHL,
    OP_SHR,
    OP_NOT,
    OP_LNOT,
    OP_EQ,
    OP_NE,
    OP_LT,
    OP_LE,
    OP_GT,
    OP_GE,
    OP_JMP,
    OP_JZ,
    OP_JNZ,
    OP_CALL,
    OP_ENTER,
    OP_RET,
    OP_POP,
    OP_DUP,
    OP_NATIVE,
    OP_INC,
    OP_ADDI,
    OP_BOOL,
};

#define CODE_BYTES 4096
#define TOKENS 2048
#define STACK 512
#define FRAMES 64
#define LOCALS 16
/* Global indexes and local slots are one-byte operands in the bytecode, so neither GLOBALS nor
   LOCALS can grow past 256 without a new encoding. */
#define GLOBALS 128

static u8 classes[256];
static Token tokens[TOKENS];
static Symbol symbols[SYMBOLS];
static u8 code[CODE_BYTES];
/* Both the write position and the address of the next instruction, which is why the compiler reads
   it for jump targets and function entries. */
static u32 code_size;
static s32 globals[GLOBALS];
static u32 global_count;
/* Carries over from one round to the next, but the script's main calls srand before anything draws
   from it, so a round depends only on its argument. */
static u32 native_state;

/* ---- symbols ---- */

static NOINLINE u32 hash_name(const char* s, u32 length) {
    u32 h = 2166136261u;
    for (u32 i = 0; i < length; i++) h = (h ^ (u8)s[i]) * 16777619u;
    return h;
}

/* Finds the slot of a name or claims a free one, stepping to the next slot on a collision. The
   search ends only at a match or a free slot, so the table must never become full. The returned
   index identifies the name for the rest of the round. */
static NOINLINE u32 intern(const char* s, u32 length) {
    const u32 h = hash_name(s, length);
    /* The mask replaces a modulo and needs SYMBOLS to be a power of two, as does the wrap at the
       end of the loop. */
    u32 at = h & (SYMBOLS - 1);
    for (;;) {
        Symbol* sym = &symbols[at];
        if (sym->kind == S_FREE) {
            sym->name = s;
            sym->length = length;
            sym->hash = h;
            /* Leaving S_FREE is what marks the slot as taken. A later declaration replaces S_NAME
               with the real kind. */
            sym->kind = S_NAME;
            sym->value = 0;
            return at;
        }
        /* Comparing the hash and length first skips most byte comparisons, and equal lengths keep
           the loop below inside both names. */
        if (sym->hash == h && sym->length == length) {
            u32 i = 0;
            while (i < length && sym->name[i] == s[i]) i++;
            if (i == length) return at;
        }
        at = (at + 1) & (SYMBOLS - 1);
    }
}

static u32 length_of(const char* s) {
    u32 n = 0;
    while (s[n] != 0) n++;
    return n;
}

static void define(const char* name, u8 kind, s32 value) {
    Symbol* sym = &symbols[intern(name, length_of(name))];
    sym->kind = kind;
    sym->value = value;
}

/* ---- built-in functions, called through a table ---- */

typedef s32 (*Native)(const s32* args);
/* Negating as unsigned keeps the lowest s32 defined: it wraps to itself instead of overflowing. */
static s32 n_abs(const s32* a) { return a[0] < 0 ? (s32)(0u - (u32)a[0]) : a[0]; }
static s32 n_min(const s32* a) { return a[0] < a[1] ? a[0] : a[1]; }
static s32 n_max(const s32* a) { return a[0] > a[1] ? a[0] : a[1]; }
static s32 n_clamp(const s32* a) { return a[0] < a[1] ? a[1] : a[0] > a[2] ? a[2] : a[0]; }
static s32 n_sign(const s32* a) { return (a[0] > 0) - (a[0] < 0); }
static s32 n_hash(const s32* a) {
    u32 x = (u32)a[0] * 2654435761u;
    /* Clearing the top bit keeps the result non-negative, so the script can use it with % or &
       without meeting a negative remainder. */
    return (s32)((x ^ (x >> 15)) & 0x7FFFFFFFu);
}
static s32 n_srand(const s32* a) {
    native_state = (u32)a[0] | 1u;
    /* Every built-in must yield a value, since the machine pushes one for each call; a call used
       as a statement then pops it. */
    return 0;
}
static s32 n_rand(const s32* a) {
    /* The argument is mixed into the state, so the sequence depends on the arguments passed as
       well as on the seed. */
    native_state = native_state * 1103515245u + 12345u + (u32)a[0];
    return (s32)((native_state >> 8) & 0x7FFFFFu);
}
static s32 n_isqrt(const s32* a) {
    /* Finds the root bit by bit, with bit walking down the powers of four. For 10 it starts at 4,
       leaving v = 6 and r = 4; then bit = 1 takes 5 more, leaving v = 1 and r = 3, the result. For
       0, bit shifts down to 0 and both loops end. */
    u32 v = (u32)a[0], r = 0, bit = 1u << 30;
    while (bit > v) bit >>= 2;
    while (bit != 0) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return (s32)r;
}
static s32 n_bits(const s32* a) {
    u32 v = (u32)a[0], n = 0;
    while (v != 0) {
        /* Clears the lowest set bit, so the loop runs once per set bit: 12 becomes 8, then 0, and
           the count is 2. */
        v &= v - 1;
        n++;
    }
    return (s32)n;
}
static s32 n_rotl(const s32* a) {
    const u32 v = (u32)a[0], k = (u32)a[1] & 31u;
    /* A rotation by 0 is handled apart because v >> 32 would be undefined. */
    return (s32)(k == 0 ? v : (v << k) | (v >> (32 - k)));
}
static s32 n_lerp(const s32* a) { return a[1] + (s32)(((u32)(a[2] - a[1]) * (u32)a[0]) >> 4); }
static s32 n_wrap(const s32* a) {
    const s32 m = a[1];
    /* The mask equals a modulo only when m is a power of two. The script passes 32, so -1 wraps to
       31 and 32 wraps to 0. */
    return m <= 0 ? 0 : (s32)((u32)a[0] & (u32)(m - 1));
}
static s32 n_dist2(const s32* a) {
    const s32 dx = a[0] - a[2], dy = a[1] - a[3];
    return (s32)((u32)dx * (u32)dx + (u32)dy * (u32)dy);
}
static s32 n_step(const s32* a) { return a[0] >= a[1] ? 1 : 0; }
static s32 n_mix3(const s32* a) {
    u32 h = (u32)a[0] * 31u + (u32)a[1];
    h = (h ^ (h >> 13)) * 0x5BD1E995u + (u32)a[2];
    return (s32)(h ^ (h >> 15));
}

/* The position of an entry is the operand of OP_NATIVE, and arguments is the number of stack
   values the machine removes. That count must match what the function reads and what the script
   passes, because the compiler doesn't compare them. */
static const struct {
    const char* name;
    Native call;
    u8 arguments;
} natives[] = {
    {"abs", n_abs, 1},     {"min", n_min, 2},     {"max", n_max, 2},     {"clamp", n_clamp, 3},
    {"sign", n_sign, 1},   {"hash", n_hash, 1},   {"srand", n_srand, 1}, {"rand", n_rand, 1},
    {"isqrt", n_isqrt, 1}, {"bits", n_bits, 1},   {"rotl", n_rotl, 2},   {"lerp", n_lerp, 3},
    {"wrap", n_wrap, 2},   {"dist2", n_dist2, 4}, {"step", n_step, 2},   {"mix3", n_mix3, 3},
};
#define NATIVES (sizeof(natives) / sizeof(natives[0]))

/* ---- tokenizer ---- */

static void set_classes(void) {
    for (u32 i = 0; i < 256u; i++) classes[i] = C_OTHER;
    /* The terminator has a class of its own, so the digit and name loops of the tokenizer stop at
       the end of the text without a separate test. */
    classes[0] = C_END;
    classes[' '] = classes['\t'] = classes['\r'] = C_SPACE;
    classes['\n'] = C_NEWLINE;
    for (u32 i = '0'; i <= '9'; i++) classes[i] = C_DIGIT;
    for (u32 i = 'a'; i <= 'z'; i++) classes[i] = C_ALPHA;
    for (u32 i = 'A'; i <= 'Z'; i++) classes[i] = C_ALPHA;
    classes['_'] = C_ALPHA;
    classes['/'] = C_SLASH;
    /* Each character listed here needs a case in operator_token; one without a case would come
       back as T_END and end the program early. */
    const char* punct = "(){}[];,+-*%&|^~!<>=";
    while (*punct != 0) classes[(u8)*punct++] = C_PUNCT;
}

/* One operator token at s, two characters long when the second one makes one. */
static NOINLINE u32 operator_token(const char* s, u32* length) {
    const char next = s[1];
    *length = 1;
    switch (s[0]) {
    case '(': return T_LPAREN;
    case ')': return T_RPAREN;
    case '{': return T_LBRACE;
    case '}': return T_RBRACE;
    case '[': return T_LBRACKET;
    case ']': return T_RBRACKET;
    case ';': return T_SEMI;
    case ',': return T_COMMA;
    case '*': return T_STAR;
    case '%': return T_PERCENT;
    case '~': return T_TILDE;
    case '+':
        if (next == '=') return *length = 2, T_PLUS_ASSIGN;
        return T_PLUS;
    case '-':
        if (next == '=') return *length = 2, T_MINUS_ASSIGN;
        return T_MINUS;
    case '^':
        if (next == '=') return *length = 2, T_XOR_ASSIGN;
        return T_CARET;
    case '&':
        if (next == '&') return *length = 2, T_AND;
        return T_AMP;
    case '|':
        if (next == '|') return *length = 2, T_OR;
        return T_PIPE;
    case '!':
        if (next == '=') return *length = 2, T_NE;
        return T_BANG;
    case '=':
        if (next == '=') return *length = 2, T_EQ;
        return T_ASSIGN;
    case '<':
        if (next == '=') return *length = 2, T_LE;
        if (next == '<') return *length = 2, T_SHL;
        return T_LT;
    case '>':
        if (next == '=') return *length = 2, T_GE;
        if (next == '>') return *length = 2, T_SHR;
        return T_GT;
    default: return T_END;
    }
}

/* Turns the text into tokens and returns their number, the closing T_END included. Names are
   interned on the way, so keywords must already be in the symbol table, or they would come out as
   plain T_NAME. */
static NOINLINE u32 tokenize(const char* s) {
    u32 n = 0, i = 0;
    /* Stops one short of the array's end to keep room for the T_END written after the loop. */
    while (n + 1 < TOKENS) {
        const u8 c = (u8)s[i];
        Token* t = &tokens[n];
        switch (classes[c]) {
        case C_END: t->kind = T_END; return n + 1;
        case C_SPACE:
        case C_NEWLINE:
        case C_OTHER: i++; break;
        case C_DIGIT: {
            s32 value = 0;
            while (classes[(u8)s[i]] == C_DIGIT) value = value * 10 + (s[i++] - '0');
            t->kind = T_NUMBER;
            t->value = value;
            n++;
            break;
        }
        case C_ALPHA: {
            const u32 start = i;
            while (classes[(u8)s[i]] == C_ALPHA || classes[(u8)s[i]] == C_DIGIT) i++;
            const u32 at = intern(s + start, i - start);
            /* The index fits an unsigned short because it is below SYMBOLS. Digits may continue a
               name but not start one, so dist2 is a single token. */
            t->symbol = (unsigned short)at;
            t->kind = symbols[at].kind == S_KEYWORD ? (u8)symbols[at].value : T_NAME;
            n++;
            break;
        }
        case C_SLASH:
            if (s[i + 1] == '/') {
                while (s[i] != '\n' && s[i] != 0) i++;
            } else {
                t->kind = T_SLASH;
                i++;
                n++;
            }
            break;
        case C_PUNCT: {
            u32 length;
            t->kind = (u8)operator_token(s + i, &length);
            i += length;
            n++;
            break;
        }
        }
    }
    tokens[n].kind = T_END;
    return n + 1;
}

/* ---- compiler ---- */

static u32 at_token;
/* The symbol index held by each local slot of the function being compiled. Parameters are added
   first, so a parameter's slot equals its position in the call. */
static unsigned short locals[LOCALS];
static u32 local_count;

static void emit(u32 byte) {
    if (code_size < CODE_BYTES) code[code_size++] = (u8)byte;
}
static void emit16(u32 value) {
    emit(value & 0xFFu);
    emit(value >> 8);
}
/* Emits a jump whose target isn't known yet and returns the position of its two operand bytes, to
   be handed to patch_to once the target is reached. */
static u32 jump_from(u32 op) {
    emit(op);
    emit16(0);
    return code_size - 2;
}
static void patch_to(u32 at, u32 target) {
    /* Offsets count from the byte after the operand. With the operand at 20 and a target of 50 the
       offset is 28, and the machine, its pc at 20, goes to 20 + 2 + 28 = 50. */
    const u32 offset = target - (at + 2);
    code[at] = (u8)offset;
    code[at + 1] = (u8)(offset >> 8);
}
static void jump_back(u32 op, u32 target) {
    emit(op);
    /* The opcode is already out, so code_size is the operand's position. For a loop top at 10 and
       an operand at 31 this is 10 - 33 = -23, stored as 65513 and read back as -23 by read16. */
    emit16((target - (code_size + 2)) & 0xFFFFu);
}

static u32 peek(void) { return tokens[at_token].kind; }
/* Consumes the token only when it is of the wanted kind. Many callers ignore the result, so
   missing punctuation is passed over without an error. */
static u32 accept(u32 kind) {
    if (tokens[at_token].kind != kind) return 0;
    at_token++;
    return 1;
}

static s32 local_slot(u32 symbol) {
    for (u32 i = 0; i < local_count; i++)
        if (locals[i] == symbol) return (s32)i;
    return -1;
}
static u32 add_local(u32 symbol) {
    if (local_count < LOCALS) locals[local_count++] = (unsigned short)symbol;
    return local_count - 1;
}

/* Locals are looked up first and so hide a global of the same name. The first three slots get
   opcodes without an operand, saving a byte and a fetch. */
static void load_name(u32 symbol) {
    const s32 slot = local_slot(symbol);
    if (slot >= 0) {
        if (slot <= 2)
            emit(OP_LOAD0 + (u32)slot);
        else
            emit(OP_LOAD), emit((u32)slot);
    } else {
        emit(OP_GLOAD);
        emit((u32)symbols[symbol].value);
    }
}
static void store_name(u32 symbol) {
    const s32 slot = local_slot(symbol);
    if (slot == 0) {
        emit(OP_STORE0);
    } else if (slot > 0) {
        emit(OP_STORE);
        emit((u32)slot);
    } else {
        emit(OP_GSTORE);
        emit((u32)symbols[symbol].value);
    }
}

static void expression(void);

/* Each argument leaves one value on the stack, the first one lowest. The callee then uses those
   places as its first local slots, or a built-in reads them as args[0] onward. */
static void call_arguments(void) {
    if (!accept(T_RPAREN)) {
        do expression();
        while (accept(T_COMMA));
        accept(T_RPAREN);
    }
}

/* Compiles one operand and leaves exactly one value on the stack. It consumes a token even when
   that token can't start an operand, where it emits a zero, so parsing moves forward on unexpected
   input. */
static NOINLINE void primary(void) {
    const Token* t = &tokens[at_token++];
    switch (t->kind) {
    case T_NUMBER:
        if (t->value == 0)
            emit(OP_ZERO);
        else if (t->value == 1)
            emit(OP_ONE);
        else if (t->value < 128)
            emit(OP_CONST8), emit((u32)t->value);
        else
            emit(OP_CONST), emit16((u32)t->value & 0xFFFFu), emit16((u32)t->value >> 16);
        return;
    case T_LPAREN:
        expression();
        accept(T_RPAREN);
        return;
    case T_MINUS:
        primary();
        emit(OP_NEG);
        return;
    case T_BANG:
        primary();
        emit(OP_LNOT);
        return;
    case T_TILDE:
        primary();
        emit(OP_NOT);
        return;
    case T_NAME: {
        const Symbol* sym = &symbols[t->symbol];
        if (accept(T_LPAREN)) {
            call_arguments();
            if (sym->kind == S_NATIVE) {
                emit(OP_NATIVE);
                emit((u32)sym->value);
            } else {
                emit(OP_CALL);
                /* The address is copied into the code now, so the function must already have been
                   reached. Recursion works because compile records the entry before it compiles
                   the body. */
                emit16((u32)sym->value);
            }
        } else if (sym->kind == S_ARRAY && accept(T_LBRACKET)) {
            expression();
            accept(T_RBRACKET);
            emit(OP_ALOAD);
            emit((u32)sym->value);
        } else {
            load_name(t->symbol);
        }
        return;
    }
    default: emit(OP_ZERO); return;
    }
}

/* Binary operators by precedence, lowest first; && and || are done apart. */
static u32 binary_op(u32 token, u32 level) {
    static const u8 table[][4] = {
        {T_PIPE, OP_OR, 0, 0},
        {T_CARET, OP_XOR, 0, 0},
        {T_AMP, OP_AND, 0, 0},
        {T_EQ, OP_EQ, T_NE, OP_NE},
        {T_LT, OP_LT, T_LE, OP_LE},
        {T_GT, OP_GT, T_GE, OP_GE},
        {T_SHL, OP_SHL, T_SHR, OP_SHR},
        {T_PLUS, OP_ADD, T_MINUS, OP_SUB},
        {T_STAR, OP_MUL, T_SLASH, OP_DIV},
    };
    if (table[level][0] == token) return table[level][1];
    if (table[level][2] == token && token != 0) return table[level][3];
    /* The table has room for two operators per level, so the third one at the level of * and / is
       tested here. */
    if (level == 8 && token == T_PERCENT) return OP_MOD;
    return 0;
}
#define LEVELS 9

/* Each level parses its operands one level tighter and loops over its own operators, which makes
   them group to the left: a - b - c emits a, b, OP_SUB, c, OP_SUB. */
static NOINLINE void binary(u32 level) {
    if (level == LEVELS) {
        primary();
        return;
    }
    /* Relational levels 4 and 5 are one level in the language. */
    const u32 next = level == 4 ? 6 : level + 1;
    binary(next);
    for (;;) {
        u32 op = binary_op(peek(), level);
        if (op == 0 && level == 4) op = binary_op(peek(), 5);
        if (op == 0) return;
        at_token++;
        const u32 right = code_size;
        binary(next);
        /* The test on the size ensures the right operand is that one constant and nothing more.
           For n + 7, OP_CONST8 7 becomes OP_ADDI 7 in place; both take two bytes, so no address
           shifts. */
        if (op == OP_ADD && code_size == right + 2 && code[right] == OP_CONST8) {
            /* + a small constant: one operation. */
            code[right] = OP_ADDI;
            continue;
        }
        emit(op);
    }
}

static NOINLINE void logical_and(void) {
    binary(0);
    /* A lone operand keeps its own value; only a real && reduces the result to 0 or 1. */
    if (peek() != T_AND) return;
    u32 exits[8], count = 0;
    while (accept(T_AND)) {
        if (count < 8) exits[count++] = jump_from(OP_JZ);
        binary(0);
    }
    /* Each OP_JZ has popped its operand, so the two paths start level: one reduces the last
       operand to 0 or 1 and jumps over, the other pushes the 0. For 3 && 5, the 3 is popped, 5
       becomes 1 and OP_ZERO is skipped. */
    emit(OP_BOOL);
    const u32 over = jump_from(OP_JMP);
    for (u32 i = 0; i < count; i++) patch_to(exits[i], code_size);
    emit(OP_ZERO);
    patch_to(over, code_size);
}

static void expression(void) {
    logical_and();
    if (peek() != T_OR) return;
    u32 exits[8], count = 0;
    while (accept(T_OR)) {
        /* Mirrors logical_and: the first nonzero operand leaves early and the exit path pushes 1.
           Calling logical_and for the operands makes && bind tighter than ||. */
        if (count < 8) exits[count++] = jump_from(OP_JNZ);
        logical_and();
    }
    emit(OP_BOOL);
    const u32 over = jump_from(OP_JMP);
    for (u32 i = 0; i < count; i++) patch_to(exits[i], code_size);
    emit(OP_ONE);
    patch_to(over, code_size);
}

static void block(void);

static NOINLINE void statement(void) {
    switch (peek()) {
    case T_VAR: {
        at_token++;
        const u32 slot = add_local(tokens[at_token++].symbol);
        if (accept(T_ASSIGN)) {
            expression();
        } else {
            emit(OP_ZERO);
        }
        emit(OP_STORE);
        emit(slot);
        accept(T_SEMI);
        return;
    }
    case T_IF: {
        at_token++;
        accept(T_LPAREN);
        expression();
        accept(T_RPAREN);
        const u32 skip = jump_from(OP_JZ);
        block();
        if (accept(T_ELSE)) {
            const u32 over = jump_from(OP_JMP);
            patch_to(skip, code_size);
            /* An "else if" goes through statement as a nested if, so its jumps are patched before
               the outer one is. */
            if (peek() == T_IF)
                statement();
            else
                block();
            patch_to(over, code_size);
        } else {
            patch_to(skip, code_size);
        }
        return;
    }
    case T_WHILE: {
        at_token++;
        /* Taken before the condition is compiled, so the jump back evaluates the condition again
           on each pass. */
        const u32 top = code_size;
        accept(T_LPAREN);
        expression();
        accept(T_RPAREN);
        const u32 done = jump_from(OP_JZ);
        block();
        jump_back(OP_JMP, top);
        patch_to(done, code_size);
        return;
    }
    case T_RETURN:
        at_token++;
        if (peek() == T_SEMI)
            emit(OP_ZERO);
        else
            expression();
        emit(OP_RET);
        accept(T_SEMI);
        return;
    case T_LBRACE: block(); return;
    case T_NAME: {
        const u32 symbol = tokens[at_token].symbol;
        /* One token of lookahead tells an assignment from an expression that merely begins with a
           name, before anything is consumed. */
        const u32 after = tokens[at_token + 1].kind;
        if (after == T_ASSIGN) {
            at_token += 2;
            expression();
            store_name(symbol);
        } else if (after == T_PLUS_ASSIGN || after == T_MINUS_ASSIGN || after == T_XOR_ASSIGN) {
            at_token += 2;
            const s32 slot = local_slot(symbol);
            const Token* t = &tokens[at_token];
            /* The semicolon must follow directly, so that x += 1 + y isn't cut short. Globals are
               left out because OP_INC addresses the current frame, and ^= because it isn't an
               addition. */
            if (slot >= 0 && after != T_XOR_ASSIGN && t->kind == T_NUMBER && t->value < 128 &&
                tokens[at_token + 1].kind == T_SEMI) {
                /* x += small constant: one operation on the local. */
                at_token++;
                emit(OP_INC);
                emit((u32)slot);
                /* A subtraction is stored as a negative byte: j -= 1 gives 255, which the machine
                   reads as signed char -1. */
                emit(after == T_PLUS_ASSIGN ? (u32)t->value : (u32)(0 - t->value) & 0xFFu);
            } else {
                /* The old value has to be pushed before the right side, as OP_SUB takes the lower
                   stack entry as its left operand. */
                load_name(symbol);
                expression();
                emit(after == T_PLUS_ASSIGN ? OP_ADD : after == T_MINUS_ASSIGN ? OP_SUB : OP_XOR);
                store_name(symbol);
            }
        } else if (after == T_LBRACKET && symbols[symbol].kind == S_ARRAY) {
            at_token += 2;
            expression();
            accept(T_RBRACKET);
            accept(T_ASSIGN);
            expression();
            /* Expects the index below the value on the stack and removes both, so nothing remains
               to be popped after the statement. */
            emit(OP_ASTORE);
            emit((u32)symbols[symbol].value);
        } else {
            expression();
            emit(OP_POP);
        }
        accept(T_SEMI);
        return;
    }
    default:
        expression();
        emit(OP_POP);
        accept(T_SEMI);
        return;
    }
}

static void block(void) {
    accept(T_LBRACE);
    while (peek() != T_RBRACE && peek() != T_END) statement();
    accept(T_RBRACE);
}

/* The whole program: globals, arrays and functions; returns main's entry. */
static NOINLINE u32 compile(void) {
    u32 main_entry = 0;
    at_token = 0;
    code_size = 0;
    global_count = 0;
    emit(OP_HALT); /* the return address of the outermost call */
    while (peek() != T_END) {
        if (accept(T_VAR)) {
            Symbol* sym = &symbols[tokens[at_token++].symbol];
            u32 size = 1;
            if (accept(T_LBRACKET)) {
                size = (u32)tokens[at_token++].value;
                accept(T_RBRACKET);
                sym->kind = S_ARRAY;
            } else {
                sym->kind = S_GLOBAL;
            }
            /* Globals are laid out in the order they are declared: board takes 0 to 63, score 64
               and turns 65. */
            sym->value = (s32)global_count;
            global_count += size;
            accept(T_SEMI);
        } else if (accept(T_FN)) {
            const u32 name = tokens[at_token++].symbol;
            symbols[name].kind = S_FUNCTION;
            /* Recorded before the body is compiled, so that a function such as fib can call
               itself. */
            symbols[name].value = (s32)code_size;
            if (hash_name(symbols[name].name, symbols[name].length) == hash_name("main", 4))
                main_entry = code_size;
            local_count = 0;
            accept(T_LPAREN);
            u32 parameters = 0;
            while (peek() == T_NAME) {
                add_local(tokens[at_token++].symbol);
                parameters++;
                accept(T_COMMA);
            }
            accept(T_RPAREN);
            emit(OP_ENTER);
            emit(parameters);
            /* The number of extra locals is known only after the body, so a zero holds the place
               until it is filled in below. */
            const u32 locals_at = code_size;
            emit(0);
            block();
            /* Gives a body that runs off its end a return value of 0; after an explicit return
               these two bytes are never reached. */
            emit(OP_ZERO);
            emit(OP_RET);
            code[locals_at] = (u8)(local_count - parameters);
        } else {
            /* Skips a token that starts no declaration, which keeps the loop moving. */
            at_token++;
        }
    }
    return main_entry;
}

/* ---- the machine ---- */

typedef struct {
    /* Where the caller resumes, just past the operand of its OP_CALL; base is the caller's fp,
       restored along with it. */
    u32 return_pc;
    u32 base;
} Frame;

static s32 stack[STACK];
static Frame frames[FRAMES];

/* Joins the low and high byte and extends the sign, which lets jumps go backward. OP_CALL masks
   the sign off again because its operand is an absolute address. */
static s32 read16(u32 pc) { return (s32)(short)(code[pc] | (code[pc + 1] << 8)); }

/* Runs from entry with one argument until OP_HALT, and returns the value on top of the stack. Each
   frame lies directly on the stack: arguments first, then the other locals, then the temporaries
   of expressions. */
static NOINLINE s32 run(u32 entry, s32 argument, u32* executed) {
    u32 sp = 0, fp = 0, depth = 0, pc = entry, count = 0;
    stack[sp++] = argument;
    /* The outermost return goes to address 0, where compile has placed OP_HALT, so main ends
       through the same OP_RET as any other function. */
    frames[depth].return_pc = 0;
    frames[depth].base = 0;
    depth++;
    for (;;) {
        const u32 op = code[pc++];
        count++;
        switch (op) {
        case OP_HALT: *executed = count; return stack[sp - 1];
        case OP_CONST:
            stack[sp++] = (s32)((u32)(unsigned short)read16(pc) | ((u32)read16(pc + 2) << 16));
            pc += 4;
            break;
        case OP_CONST8: stack[sp++] = (s32)code[pc++]; break;
        case OP_ZERO: stack[sp++] = 0; break;
        case OP_ONE: stack[sp++] = 1; break;
        case OP_LOAD: stack[sp++] = stack[fp + code[pc++]]; break;
        case OP_STORE: stack[fp + code[pc++]] = stack[--sp]; break;
        case OP_LOAD0: stack[sp++] = stack[fp]; break;
        case OP_LOAD1: stack[sp++] = stack[fp + 1]; break;
        case OP_LOAD2: stack[sp++] = stack[fp + 2]; break;
        case OP_STORE0: stack[fp] = stack[--sp]; break;
        case OP_GLOAD: stack[sp++] = globals[code[pc++]]; break;
        case OP_GSTORE: globals[code[pc++]] = stack[--sp]; break;
        case OP_ALOAD: {
            const u32 base = code[pc++];
            stack[sp - 1] = globals[base + ((u32)stack[sp - 1] & 63u)];
            break;
        }
        case OP_ASTORE: {
            const u32 base = code[pc++];
            globals[base + ((u32)stack[sp - 2] & 63u)] = stack[sp - 1];
            sp -= 2;
            break;
        }
/* The right operand is on top and is popped; the result overwrites the left one. The break inside
   the braces ends the case, so the uses below need none. */
#define BINARY(expr)                 \
    {                                \
        const s32 b = stack[--sp];   \
        const s32 a = stack[sp - 1]; \
        stack[sp - 1] = (s32)(expr); \
        break;                       \
    }
        /* Adding, subtracting and multiplying as unsigned makes overflow wrap. Division by 0
           yields 0, and -1 is handled apart because dividing the lowest s32 by it overflows. */
        case OP_ADD: BINARY((u32)a + (u32)b)
        case OP_SUB: BINARY((u32)a - (u32)b)
        case OP_MUL: BINARY((u32)a * (u32)b)
        case OP_DIV: BINARY(b == 0 ? 0 : (b == -1 ? (s32)(0u - (u32)a) : a / b))
        case OP_MOD: BINARY(b == 0 || b == -1 ? 0 : a % b)
        case OP_AND: BINARY(a & b)
        case OP_OR: BINARY(a | b)
        case OP_XOR: BINARY(a ^ b)
        case OP_SHL: BINARY((u32)a << (b & 31))
        case OP_SHR: BINARY(a >> (b & 31))
        case OP_EQ: BINARY(a == b)
        case OP_NE: BINARY(a != b)
        case OP_LT: BINARY(a < b)
        case OP_LE: BINARY(a <= b)
        case OP_GT: BINARY(a > b)
        case OP_GE: BINARY(a >= b)
#undef BINARY
        case OP_NEG: stack[sp - 1] = (s32)(0u - (u32)stack[sp - 1]); break;
        case OP_NOT: stack[sp - 1] = ~stack[sp - 1]; break;
        case OP_LNOT: stack[sp - 1] = !stack[sp - 1]; break;
        case OP_BOOL: stack[sp - 1] = stack[sp - 1] != 0; break;
        case OP_JMP: pc += 2 + (u32)read16(pc); break;
        case OP_JZ: pc += stack[--sp] == 0 ? 2 + (u32)read16(pc) : 2; break;
        case OP_JNZ: pc += stack[--sp] != 0 ? 2 + (u32)read16(pc) : 2; break;
        case OP_CALL: {
            const u32 target = (u32)read16(pc) & 0xFFFFu;
            /* Checked before the frame is written, as frames has FRAMES entries. Recursion that is
               too deep ends the whole run with 0, still reporting the count. */
            if (depth == FRAMES) {
                *executed = count;
                return 0;
            }
            frames[depth].return_pc = pc + 2;
            frames[depth].base = fp;
            depth++;
            pc = target;
            break;
        }
        case OP_ENTER: {
            const u32 parameters = code[pc], extra = code[pc + 1];
            pc += 2;
            /* The arguments the caller pushed become slots 0 onward without being moved. For
               gcd(a, b), fp points at a, b is slot 1 and the zeroed extra slot 2 is t. */
            fp = sp - parameters;
            for (u32 i = 0; i < extra && sp < STACK - 32; i++) stack[sp++] = 0;
            break;
        }
        case OP_RET: {
            const s32 value = stack[sp - 1];
            depth--;
            /* Drops the arguments, locals and leftover temporaries at once, then puts the result
               where the first argument was, so the caller sees one new value. */
            sp = fp;
            stack[sp++] = value;
            pc = frames[depth].return_pc;
            fp = frames[depth].base;
            break;
        }
        case OP_POP: sp--; break;
        case OP_DUP:
            stack[sp] = stack[sp - 1];
            sp++;
            break;
        case OP_NATIVE: {
            const u32 which = code[pc++];
            const u32 arguments = natives[which].arguments;
            sp -= arguments;
            /* The arguments lie in order from stack[sp], and the result replaces the first of
               them. With no arguments left above, the net change is one value pushed. */
            stack[sp] = natives[which].call(&stack[sp]);
            sp++;
            break;
        }
        case OP_INC:
            stack[fp + code[pc]] += (s32)(signed char)code[pc + 1];
            pc += 2;
            break;
        case OP_ADDI: stack[sp - 1] += (s32)(signed char)code[pc++]; break;
        default: *executed = count; return -1;
        }
    }
}

u32 BENCH_NAME(bench_script)(u32 rounds, u32 seed, u32 c, u32 d) {
    static const char* const keywords[] = {"var", "fn", "if", "else", "while", "return"};
    static const u8 keyword_tokens[] = {T_VAR, T_FN, T_IF, T_ELSE, T_WHILE, T_RETURN};
    set_classes();
    u32 sum = d, executed = 0;
    for (u32 r = 0; r < rounds; r++) {
        /* Clearing the kind is enough to empty the table, since intern rewrites the other fields
           when it claims a slot. */
        for (u32 i = 0; i < SYMBOLS; i++) symbols[i].kind = S_FREE;
        for (u32 i = 0; i < 6; i++) define(keywords[i], S_KEYWORD, keyword_tokens[i]);
        /* Built-ins must be defined before compile runs, because primary picks OP_NATIVE or
           OP_CALL by the kind of the symbol. */
        for (u32 i = 0; i < NATIVES; i++) define(natives[i].name, S_NATIVE, (s32)i);
        for (u32 i = 0; i < GLOBALS; i++) globals[i] = 0;
        const u32 count = tokenize(script_text);
        const u32 entry = compile();
        const s32 result = run(entry, (s32)(seed + r * c), &executed);
        /* Multiplying by 31 makes the order of rounds count. The token count, code size and
           instruction count are added in, so a difference in any stage can show in the sum, not
           just one in the script's result. */
        sum = sum * 31u + (u32)result + count + code_size + executed;
    }
    return sum;
}
