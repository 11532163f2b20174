/* A single's bits and back, for the C fixtures built for the guest (and for the host). */
#pragma once

union FloatBits {
    float f;
    unsigned int u;
};

static inline float as_float(unsigned int bits) {
    union FloatBits v;
    v.u = bits;
    return v.f;
}

static inline unsigned int as_bits(float f) {
    union FloatBits v;
    v.f = f;
    return v.u;
}
