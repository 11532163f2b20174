/* A workload of the interpreter benchmark, compiled for the guest and for the host: a parser of
   "key=value" records in text, as a game reads its tables and scripts: a character class
   table, many short branches per character, number and name tokens, and a keyword table
   searched by string comparison. */
#include "bench_names.h"

/* Text of keyword assignments is generated from a seed into a static buffer, then scanned
   repeatedly by a parser that branches on the class of each character. The class table must be
   filled before parsing, and text_size, not a terminator, marks the end of the text. Parsed
   numbers and strings are folded into one running value per keyword, which carries over from round
   to round. The result combines the record and error counts of each round with those values. */
typedef unsigned int u32;
typedef int s32;

#define NOINLINE __attribute__((noinline))

enum { C_OTHER, C_SPACE, C_DIGIT, C_ALPHA, C_EQUALS, C_SEMI, C_NEWLINE, C_MINUS, C_QUOTE };

static unsigned char classes[256];
static char text[4096];
static u32 text_size;

static const char* const keywords[] = {"hp",    "mp",   "attack", "defense", "speed",
                                       "name",  "item", "flag",   "level",   "exp",
                                       "skill", "map",  "x",      "y",       "script"};
#define KEYWORDS (sizeof(keywords) / sizeof(keywords[0]))

static u32 table_values[KEYWORDS];

static NOINLINE int same_word(const char* a, u32 length, const char* b) {
    for (u32 i = 0; i < length; i++) {
        /* Stopping at the keyword's terminator keeps the loop from reading past a keyword shorter
           than the word. */
        if (b[i] == 0 || a[i] != b[i]) return 0;
    }
    /* Rejects a mere prefix: "at" matches the first two letters of "attack", but the next one is
       not the terminator. */
    return b[length] == 0;
}

static NOINLINE s32 find_keyword(const char* word, u32 length) {
    for (u32 k = 0; k < KEYWORDS; k++)
        if (same_word(word, length, keywords[k])) return (s32)k;
    return -1;
}

static NOINLINE u32 append_text(u32 at, const char* s) {
    while (*s != 0 && at + 1 < sizeof(text)) text[at++] = *s++;
    return at;
}

static NOINLINE u32 append_number(u32 at, s32 value) {
    /* The digits come out lowest first and are copied back in reverse. Ten digits are the most a
       32-bit value needs. */
    char digits[12];
    u32 n = 0;
    if (value < 0) {
        if (at + 1 < sizeof(text)) text[at++] = '-';
        /* The callers pass values from -16384 to 49151, so the negation cannot overflow. */
        value = -value;
    }
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0 && at + 1 < sizeof(text)) text[at++] = digits[--n];
    return at;
}

static NOINLINE void make_text(u32 seed) {
    u32 at = 0, x = seed | 1u;
    /* The 64 bytes of headroom exceed the longest record, 18 characters such as a seven-letter
       key, " = ", "-16384" and ";\n", so none is cut short. */
    while (at + 64 < sizeof(text)) {
        x = x * 1103515245u + 12345u;
        at = append_text(at, keywords[(x >> 16) % KEYWORDS]);
        at = append_text(at, (x & 1u) != 0 ? " = " : "=");
        if ((x & 6u) == 6u) {
            at = append_text(at, "\"w");
            at = append_number(at, (s32)(x >> 24));
            at = append_text(at, "\"");
        } else {
            at = append_number(at, (s32)((x >> 8) & 0xFFFFu) - 0x4000);
        }
        at = append_text(at, (x & 8u) != 0 ? ";\n" : "; ");
    }
    text_size = at;
}

static NOINLINE u32 parse(void) {
    u32 at = 0, errors = 0, records = 0;
    /* The key outlives its token: it applies to the values that follow until a semicolon or
       another word replaces it, and -1 means that values are parsed but not stored. */
    s32 key = -1;
    while (at < text_size) {
        const unsigned char c = (unsigned char)text[at];
        /* Each case moves at least one character forward, which is what makes the loop end. */
        switch (classes[c]) {
        case C_SPACE:
        case C_NEWLINE: at++; break;
        case C_ALPHA: {
            const u32 start = at;
            while (at < text_size && (classes[(unsigned char)text[at]] == C_ALPHA ||
                                      classes[(unsigned char)text[at]] == C_DIGIT))
                at++;
            key = find_keyword(&text[start], at - start);
            if (key < 0) errors++;
            break;
        }
        case C_EQUALS: at++; break;
        case C_MINUS:
        case C_DIGIT: {
            s32 sign = 1, value = 0;
            if (c == '-') {
                sign = -1;
                at++;
            }
            while (at < text_size && classes[(unsigned char)text[at]] == C_DIGIT)
                value = value * 10 + (text[at++] - '0');
            /* Added as unsigned, so repeated rounds wrap around instead of overflowing a signed
               value. */
            if (key >= 0) table_values[key] += (u32)(sign * value);
            break;
        }
        case C_QUOTE: {
            u32 hash = 2166136261u;
            at++;
            while (at < text_size && text[at] != '"')
                hash = (hash ^ (unsigned char)text[at++]) * 16777619u;
            /* Skips the closing quote. With an unclosed string this goes one past text_size, which
               the outer loop's comparison still treats as the end. */
            at++;
            if (key >= 0) table_values[key] ^= hash;
            break;
        }
        case C_SEMI:
            records++;
            key = -1;
            at++;
            break;
        default:
            errors++;
            at++;
            break;
        }
    }
    return records * 65599u + errors;
}

u32 BENCH_NAME(bench_parser)(u32 rounds, u32 seed, u32 c, u32 d) {
    /* Fills the whole table first, so the assignments below only have to name the exceptions. */
    for (u32 i = 0; i < 256u; i++) classes[i] = C_OTHER;
    for (u32 i = 'a'; i <= 'z'; i++) classes[i] = C_ALPHA;
    for (u32 i = 'A'; i <= 'Z'; i++) classes[i] = C_ALPHA;
    for (u32 i = '0'; i <= '9'; i++) classes[i] = C_DIGIT;
    classes[' '] = classes['\t'] = C_SPACE;
    classes['\n'] = C_NEWLINE;
    classes['='] = C_EQUALS;
    classes[';'] = C_SEMI;
    classes['-'] = C_MINUS;
    classes['"'] = C_QUOTE;
    classes['_'] = C_ALPHA;
    for (u32 k = 0; k < KEYWORDS; k++) table_values[k] = c;
    u32 sum = d;
    for (u32 r = 0; r < rounds; r++) {
        /* True for round 0, so there is text before the first parse; each text is then parsed
           eight times. */
        if ((r & 7u) == 0) make_text(seed + r);
        sum = sum * 33u + parse();
    }
    /* A different shift for each keyword makes the checksum notice values that end up under the
       wrong one. */
    for (u32 k = 0; k < KEYWORDS; k++) sum ^= table_values[k] << (k & 15u);
    return sum;
}
