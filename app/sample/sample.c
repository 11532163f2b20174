/* The built-in sample: a small guest program that the main program can play without a game.
   It sums a table it fills itself, so that the run goes through loads, stores and branches. */

static unsigned table[64];

int main(int argc, char **argv) {
    unsigned sum = 0;
    for (unsigned i = 0; i < 64; ++i) table[i] = i * 2654435761u;
    for (unsigned i = 0; i < 64; ++i) sum ^= table[i] >> (i & 7);
    return (int)(sum & 0x7F) + argc;
}
