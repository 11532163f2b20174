/* Lines of text that a guest test program prints through descriptor 1 (the host shows them as
   "[guest] " lines): text, numbers and hex words are appended to the line, end() writes it. The
   program declares the sceIoWrite import itself. */
#ifndef GUEST_LINES_H
#define GUEST_LINES_H

int sceIoWrite(int fd, const void* buffer, unsigned length);

static char line[512];
static unsigned length;

__attribute__((unused)) static void text(const char* s) {
    while (*s) line[length++] = *s++;
}
__attribute__((unused)) static void hex(unsigned value) {
    text("0x");
    for (int shift = 28; shift >= 0; shift -= 4)
        line[length++] = "0123456789ABCDEF"[(value >> shift) & 15];
}
__attribute__((unused)) static void number(unsigned value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) line[length++] = digits[--n];
}
__attribute__((unused)) static void signed_number(int value) {
    if (value < 0) line[length++] = '-';
    number(value < 0 ? 0u - (unsigned)value : (unsigned)value);
}
__attribute__((unused)) static void end(void) {
    line[length++] = '\n';
    sceIoWrite(1, line, length);
    length = 0;
}

#endif
