/* The FPU's rounding modes and flush bit as the console has them: each line names an operation
   with operands whose exact result falls between two singles (or below the smallest normal one),
   and the bits it gives under the mode set by ctc1; then cfc1 of the control registers. The lines
   go into a text buffer, ended by a zero byte, whose address the function returns. Floats only, as
   the guest processor has no doubles. */

typedef unsigned int u32;
typedef int s32;

#include "../interp_fixtures/float_bits.h"

static char fpu_text[4096];
static u32 fpu_length;

static void put_char(char c) {
    if (fpu_length < sizeof fpu_text) fpu_text[fpu_length++] = c;
}
static void put_text(const char* text) {
    while (*text != 0) put_char(*text++);
}
static void put_hex(u32 value) {
    for (int shift = 28; shift >= 0; shift -= 4)
        put_char("0123456789abcdef"[(value >> shift) & 15u]);
}
static void put_line(const char* prefix, const char* name, u32 value) {
    put_text(prefix);
    put_char(' ');
    put_text(name);
    put_char(' ');
    put_hex(value);
    put_char('\n');
}

static void set_fcr31(u32 value) { __asm__ volatile("ctc1 %0, $31" : : "r"(value)); }

#define READ_FCR(number, out) __asm__ volatile("cfc1 %0, $" #number : "=r"(out))
#define WRITE_FCR(number, value) __asm__ volatile("ctc1 %0, $" #number : : "r"(value))

static u32 cvt_w_s(float x) {
    float r;
    __asm__ volatile("cvt.w.s %0, %1" : "=f"(r) : "f"(x));
    return as_bits(r);
}

static u32 sqrt_s(float x) {
    float r;
    __asm__ volatile("sqrt.s %0, %1" : "=f"(r) : "f"(x));
    return as_bits(r);
}

/* Operands come through volatile words, so that the compiler folds nothing. */
static volatile u32 in_bits[] = {
    0x3F800000u, /* 0: 1.0 */
    0x33000000u, /* 1: 2^-25, a quarter of 1.0's last place */
    0x33C00000u, /* 2: 1.5 * 2^-24, three quarters of it */
    0x3EAAAAABu, /* 3: 1/3 rounded to nearest */
    0x40400000u, /* 4: 3.0 */
    0x40000000u, /* 5: 2.0 */
    0x00800000u, /* 6: the smallest normal single */
    0x3F000000u, /* 7: 0.5 */
    0x00400000u, /* 8: a denormal, half the smallest normal */
    0x40200000u, /* 9: 2.5 */
};
static volatile s32 in_words[] = {16777217, -16777217};

static float in(unsigned i) { return as_float(in_bits[i]); }

static void arithmetic_lines(const char* prefix) {
    put_line(prefix, "add.s 1+q", as_bits(in(0) + in(1)));
    put_line(prefix, "add.s -1-q", as_bits(-in(0) + -in(1)));
    put_line(prefix, "add.s 1+3q", as_bits(in(0) + in(2)));
    put_line(prefix, "sub.s 1-q", as_bits(in(0) - in(1)));
    put_line(prefix, "mul.s third*3", as_bits(in(3) * in(4)));
    put_line(prefix, "div.s 1/3", as_bits(in(0) / in(4)));
    put_line(prefix, "div.s -1/3", as_bits(-in(0) / in(4)));
    put_line(prefix, "sqrt.s 2", sqrt_s(in(5)));
    put_line(prefix, "cvt.s.w 2^24+1", as_bits((float)in_words[0]));
    put_line(prefix, "cvt.s.w -2^24-1", as_bits((float)in_words[1]));
    put_line(prefix, "cvt.w.s 2.5", cvt_w_s(in(9)));
    put_line(prefix, "cvt.w.s -2.5", cvt_w_s(-in(9)));
}

static void flush_lines(const char* prefix) {
    put_line(prefix, "mul.s min*0.5", as_bits(in(6) * in(7)));
    put_line(prefix, "mul.s -min*0.5", as_bits(-in(6) * in(7)));
    put_line(prefix, "add.s denormal+0", as_bits(in(8) + as_float(0)));
    put_line(prefix, "mul.s denormal*2", as_bits(in(8) * in(5)));
    put_line(prefix, "add.s min+denormal", as_bits(in(6) + in(8)));
}

u32 fpu_modes(void) {
    static const char* const mode_names[] = {"nearest", "zero", "up", "down"};
    fpu_length = 0;
    for (u32 mode = 0; mode < 4u; mode++) {
        set_fcr31(mode);
        arithmetic_lines(mode_names[mode]);
    }
    set_fcr31(0);
    flush_lines("fs=0");
    set_fcr31(0x01000000u);
    flush_lines("fs=1");

    u32 value;
    set_fcr31(0xFFFFFFFFu);
    READ_FCR(31, value);
    put_line("cfc1", "$31 after 0xffffffff", value);
    set_fcr31(0);
    READ_FCR(0, value);
    put_line("cfc1", "$0", value);
    WRITE_FCR(0, 0x12345678u);
    READ_FCR(0, value);
    put_line("cfc1", "$0 after ctc1", value);
    READ_FCR(1, value);
    put_line("cfc1", "$1", value);
    WRITE_FCR(25, 0xFFFFFFFFu);
    READ_FCR(25, value);
    put_line("cfc1", "$25 after ctc1", value);
    READ_FCR(26, value);
    put_line("cfc1", "$26", value);
    READ_FCR(28, value);
    put_line("cfc1", "$28", value);
    READ_FCR(30, value);
    put_line("cfc1", "$30", value);
    READ_FCR(31, value);
    put_line("cfc1", "$31", value);

    put_char(0);
    set_fcr31(3); /* left for the caller to find in the context */
    return (u32)fpu_text;
}
