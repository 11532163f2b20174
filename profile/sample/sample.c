/* The built-in sample: a small guest program that shows what the main program runs. Every frame
   it draws through a display list of the graphics engine: a cleared background, a textured cube
   lit by one directional light that turns and moves with the pad, and lines of text in a bitmap
   font of its own. A second thread plays a short melody through an audio output channel. At
   the start it loads its save, writes it again with one more run counted and reads it back; it
   prints what it did through descriptor 1 and leaves with sceKernelExitGame after a set time. */

#include "guest_lines.h"
#include "module.h"

MODULE_INFO("skyreach_sample", 0x0000, 1, 0);

IMPORT(IoFileMgrForUser, sceIoWrite, 0x42EC03AC);
IMPORT(ThreadManForUser, sceKernelCreateThread, 0x446D8DE6);
IMPORT(ThreadManForUser, sceKernelStartThread, 0xF475845D);
IMPORT(ThreadManForUser, sceKernelExitThread, 0xAA73C935);
IMPORT(LoadExecForUser, sceKernelExitGame, 0x05572A5F);
IMPORT(sceGe_user, sceGeListEnQueue, 0xAB49E76A);
IMPORT(sceGe_user, sceGeDrawSync, 0xB287BD61);
IMPORT(sceDisplay, sceDisplaySetFrameBuf, 0x289D82FE);
IMPORT(sceDisplay, sceDisplayWaitVblankStart, 0x984C27E7);
IMPORT(sceCtrl, sceCtrlSetSamplingMode, 0x1F4011E6);
IMPORT(sceCtrl, sceCtrlPeekBufferPositive, 0x3A622550);
IMPORT(sceAudio, sceAudioChReserve, 0x5EC81C55);
IMPORT(sceAudio, sceAudioOutputBlocking, 0x136CAF51);
IMPORT(sceUtility, sceUtilitySavedataInitStart, 0x50C4CD57);
IMPORT(sceUtility, sceUtilitySavedataGetStatus, 0x8874DBE0);
IMPORT(sceUtility, sceUtilitySavedataShutdownStart, 0x9790B33C);
IMPORT(sceUtility, sceUtilitySavedataUpdate, 0xD4B95FFB);
IMPORT(SkyreachSample, sampleButtonName, 0x5A3C0001);

int sceKernelCreateThread(const char* name, void* entry, int priority, int stack_size,
                          unsigned attributes, void* option);
int sceKernelStartThread(int thread, unsigned length, void* arguments);
int sceKernelExitThread(int status);
void sceKernelExitGame(void);
int sceGeListEnQueue(const void* list, const void* stall, int callback, void* option);
int sceGeDrawSync(int mode);
int sceDisplaySetFrameBuf(void* top, int width, int format, int sync);
int sceDisplayWaitVblankStart(void);
int sceCtrlSetSamplingMode(int mode);
int sceCtrlPeekBufferPositive(void* buffer, int count);
int sceAudioChReserve(int channel, int count, int format);
int sceAudioOutputBlocking(int channel, int volume, const void* buffer);
int sceUtilitySavedataInitStart(void* block);
int sceUtilitySavedataGetStatus(void);
int sceUtilitySavedataShutdownStart(void);
int sceUtilitySavedataUpdate(int frames);
/* The program's own service: the name of the key or pad button bound to a console button now,
   in the sample's font; the length written with its NUL, or 0 when it has none. */
int sampleButtonName(unsigned button, char* name, int size);

/* Twenty seconds of vblanks: the sample's whole run. */
#define FRAMES 1200
#define CMD(op, arg) ((((unsigned)(op)) << 24) | ((unsigned)(arg)&0xFFFFFFu))
#define PI 3.14159265f

#define BUTTON_UP 0x0010u
#define BUTTON_RIGHT 0x0020u
#define BUTTON_DOWN 0x0040u
#define BUTTON_LEFT 0x0080u
#define BUTTON_CIRCLE 0x2000u
#define BUTTON_CROSS 0x4000u

/* ---- text: a 5 x 7 bitmap font of its own, one 8 x 8 cell per glyph in a 64 x 64 texture ---- */

static const char glyph_order[] = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ:.-/";
static const unsigned char glyph_rows[][7] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}, {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}, {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}, {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}, {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}, {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}, {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}, {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}, {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}, {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}, {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}, {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}, {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}, {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}, {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}, {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},
    {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10},
};

/* Guest data of the sample program, not host state. */
static unsigned __attribute__((aligned(16))) font_texels[64 * 64];
static unsigned __attribute__((aligned(16))) cube_texels[2][32 * 32];

/* Through-mode vertices: texture coordinates in texels, colour, screen position. */
struct FlatVertex {
    float u, v;
    unsigned color;
    float x, y, z;
};
#define FLAT_VERTEX_TYPE 0x80019Fu

/* Transformed vertices: texture coordinates 0..1, normal, position. */
struct LitVertex {
    float u, v;
    float nx, ny, nz;
    float x, y, z;
};
#define LIT_VERTEX_TYPE 0x0001E3u

#define MAX_CHARS 256
static struct FlatVertex __attribute__((aligned(16))) clear_corners[2];
static struct FlatVertex __attribute__((aligned(16))) text_vertices[2][MAX_CHARS * 2];
static struct LitVertex __attribute__((aligned(16))) cube[36];
static unsigned __attribute__((aligned(16))) lists[2][1024];

static unsigned glyph_of(char c) {
    for (unsigned i = 0; glyph_order[i]; ++i)
        if (glyph_order[i] == c) return i;
    return 0;
}

static void make_textures(void) {
    for (unsigned g = 0; g < sizeof glyph_rows / sizeof glyph_rows[0]; ++g)
        for (unsigned row = 0; row < 7; ++row)
            for (unsigned column = 0; column < 5; ++column)
                if (glyph_rows[g][row] & (0x10u >> column))
                    font_texels[((g / 8) * 8 + row) * 64 + (g % 8) * 8 + column] = 0xFFFFFFFFu;
    /* Two looks of the cube, a checker of four tiles with a rim; cross swaps them. */
    static const unsigned looks[2][3] = {{0xFF2060E0u, 0xFFF0D060u, 0xFF202020u},
                                         {0xFF30C050u, 0xFFE04090u, 0xFFF0F0F0u}};
    for (unsigned look = 0; look < 2; ++look)
        for (unsigned y = 0; y < 32; ++y)
            for (unsigned x = 0; x < 32; ++x) {
                const int rim = x < 2 || y < 2 || x > 29 || y > 29;
                const unsigned tile = ((x / 8) ^ (y / 8)) & 1;
                cube_texels[look][y * 32 + x] = rim ? looks[look][2] : looks[look][tile];
            }
}

/* The six faces of a unit cube, each two triangles wound the same way seen from outside. */
static void make_cube(void) {
    static const float faces[6][4][3] = {
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
        {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
        {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}},
        {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
        {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},
        {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
    };
    static const float normals[6][3] = {{0, 0, 1},  {0, 0, -1}, {1, 0, 0},
                                        {-1, 0, 0}, {0, 1, 0},  {0, -1, 0}};
    static const float corner_uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    static const unsigned order[6] = {0, 1, 2, 0, 2, 3};
    struct LitVertex* at = cube;
    for (unsigned f = 0; f < 6; ++f)
        for (unsigned i = 0; i < 6; ++i) {
            const unsigned c = order[i];
            at->u = corner_uv[c][0];
            at->v = corner_uv[c][1];
            at->nx = normals[f][0];
            at->ny = normals[f][1];
            at->nz = normals[f][2];
            at->x = faces[f][c][0];
            at->y = faces[f][c][1];
            at->z = faces[f][c][2];
            ++at;
        }
}

/* ---- maths in single precision, as the guest processor has it ---- */

static float sine(float x) {
    while (x > PI) x -= 2 * PI;
    while (x < -PI) x += 2 * PI;
    if (x > PI / 2) x = PI - x;
    if (x < -PI / 2) x = -PI - x;
    const float x2 = x * x;
    return x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72))));
}
static float cosine(float x) { return sine(x + PI / 2); }

/* The display list's float arguments: the top 24 bits of the single. */
static unsigned f24(float value) {
    union {
        float f;
        unsigned u;
    } bits;
    bits.f = value;
    return bits.u >> 8;
}

/* ---- the display list of one frame ---- */

/* Where the frame's list and its text vertices are being written. */
struct Writer {
    unsigned* at;
    struct FlatVertex* text_at;
    unsigned text_chars;
};

static void put(struct Writer* w, unsigned op, unsigned argument) { *w->at++ = CMD(op, argument); }

static void put_address(struct Writer* w, const void* address) {
    const unsigned a = (unsigned)address;
    put(w, 0x10, (a >> 8) & 0x0F0000);
    put(w, 0x01, a);
}

static void put_texture(struct Writer* w, const unsigned* texels, unsigned size_log2) {
    const unsigned t = (unsigned)texels;
    put(w, 0xA0, t);
    put(w, 0xA8, ((t >> 24) << 16) | (1u << size_log2));
    put(w, 0xB8, (size_log2 << 8) | size_log2);
    put(w, 0xC3, 3); /* 8888 texels */
    put(w, 0xC2, 0);
    put(w, 0xCB, 0); /* flush the texture cache */
}

/* Text as sprites: two corners per character, coloured by the vertex. */
static void put_text(struct Writer* w, const char* s, float x, float y, unsigned color) {
    /* A glyph's 5 x 7 dots and a blank column and row, never the next cell's first texels. */
    for (; *s && w->text_chars < MAX_CHARS; ++s, x += 12) {
        const unsigned g = glyph_of(*s);
        const float u = (float)((g % 8) * 8), v = (float)((g / 8) * 8);
        struct FlatVertex* corner = w->text_at;
        corner[0].u = u;
        corner[0].v = v;
        corner[0].color = color;
        corner[0].x = x;
        corner[0].y = y;
        corner[0].z = 0;
        corner[1].u = u + 6;
        corner[1].v = v + 8 - 0.5f;
        corner[1].color = color;
        corner[1].x = x + 12;
        corner[1].y = y + 15;
        corner[1].z = 0;
        w->text_at += 2;
        ++w->text_chars;
    }
}

static char* put_number(char* to, unsigned value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) *to++ = digits[--n];
    *to = 0;
    return to;
}
static char* put_chars(char* to, const char* s) {
    while (*s) *to++ = *s++;
    *to = 0;
    return to;
}

struct Scene {
    float angle, x, y;
    unsigned look;
    unsigned frame;
    unsigned runs;
    unsigned buttons;
    char cross_key[16], circle_key[16]; /* what is bound to cross and circle now */
};

/* The bound key of a button, or the console's own name for it when the program has none;
   true when it changed. */
static int ask_button_name(unsigned button, char* name, const char* fallback) {
    char now[16];
    if (sampleButtonName(button, now, 16) <= 0) put_chars(now, fallback);
    int changed = 0;
    for (unsigned i = 0; i < 16 && (now[i] || name[i]); ++i) changed = changed || now[i] != name[i];
    put_chars(name, now);
    return changed;
}

/* Asks for both names and prints them when they changed: at the start, and when the player
   goes from the keyboard to a pad or back. */
static void ask_button_names(struct Scene* scene) {
    const int cross = ask_button_name(BUTTON_CROSS, scene->cross_key, "X");
    const int circle = ask_button_name(BUTTON_CIRCLE, scene->circle_key, "O");
    if (!cross && !circle) return;
    text("sample: cross is ");
    text(scene->cross_key);
    text(", circle is ");
    text(scene->circle_key);
    end();
}

static void build_list(unsigned* list, unsigned buffer, const struct Scene* scene) {
    struct Writer writer = {list, text_vertices[buffer != 0], 0};
    struct Writer* w = &writer;
    put(w, 0x9C, buffer & 0xFFFFFF);
    put(w, 0x9D, (0x04u << 16) | 512);
    put(w, 0xD2, 3); /* 8888 pixels */
    put(w, 0xD4, 0);
    put(w, 0xD5, 479 | (271 << 10));

    /* The background: clear mode with one sprite in a deep blue that moves with the frame. */
    const unsigned shade =
        0x30 + (scene->frame % 120 < 60 ? scene->frame % 60 : 60 - scene->frame % 60);
    clear_corners[0].color = clear_corners[1].color = 0xFF000000u | (shade << 16) | 0x1808u;
    clear_corners[1].x = 480;
    clear_corners[1].y = 272;
    put(w, 0x12, FLAT_VERTEX_TYPE);
    put(w, 0xD3, 1 | (7 << 8));
    put(w, 0x1E, 0);
    put_address(w, clear_corners);
    put(w, 0x04, (6 << 16) | 2);
    put(w, 0xD3, 0);

    /* The cube: perspective projection, a turning and moving world matrix, one light. */
    put(w, 0x42, f24(240));
    put(w, 0x43, f24(-136));
    put(w, 0x44, f24(32767.5f));
    put(w, 0x45, f24(2048));
    put(w, 0x46, f24(2048));
    put(w, 0x47, f24(32767.5f));
    put(w, 0x4C, (2048 - 240) << 4);
    put(w, 0x4D, (2048 - 136) << 4);
    const float near = 0.5f, far = 50, focal = 1.7320508f, aspect = 480.0f / 272.0f;
    /* Column by column, the clip space's z from -1 (near) to 1 (far). */
    /* clang-format off */
    const float projection[16] = {focal / aspect, 0, 0, 0,
                                  0, focal, 0, 0,
                                  0, 0, (far + near) / (near - far), -1,
                                  0, 0, 2 * far * near / (near - far), 0};
    /* clang-format on */
    put(w, 0x3E, 0);
    for (unsigned i = 0; i < 16; ++i) put(w, 0x3F, f24(projection[i]));
    static const float view[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    put(w, 0x3C, 0);
    for (unsigned i = 0; i < 12; ++i) put(w, 0x3D, f24(view[i]));
    /* Turning about y, tilted about x: columns of the rotation, then the position. */
    const float cy = cosine(scene->angle), sy = sine(scene->angle);
    const float cx = cosine(scene->angle * 0.6f + 0.5f), sx = sine(scene->angle * 0.6f + 0.5f);
    const float world[12] = {cy, sx * sy,  -cx * sy, 0,        cx,       sx,
                             sy, -sx * cy, cx * cy,  scene->x, scene->y, -5.0f};
    put(w, 0x3A, 0);
    for (unsigned i = 0; i < 12; ++i) put(w, 0x3B, f24(world[i]));

    put(w, 0x17, 1); /* lighting */
    put(w, 0x18, 1); /* light 0, directional, diffuse */
    put(w, 0x5F, 0);
    put(w, 0x63, f24(0.4f));
    put(w, 0x64, f24(0.6f));
    put(w, 0x65, f24(0.7f));
    put(w, 0x8F, 0x000000);
    put(w, 0x90, 0xFFFFFF);
    put(w, 0x91, 0x000000);
    put(w, 0x5C, 0x404040); /* ambient light */
    put(w, 0x5D, 0xFF);
    put(w, 0x53, 0); /* the material's colours, not the vertex's */
    put(w, 0x54, 0x000000);
    put(w, 0x55, 0xFFFFFF);
    put(w, 0x58, 0xFF);
    put(w, 0x56, 0xFFFFFF);
    put(w, 0x57, 0x000000);
    put(w, 0x1D, 1); /* back faces culled: the convex cube needs no depth buffer */
    put(w, 0x9B, 0);
    put(w, 0x1E, 1);
    put_texture(w, cube_texels[scene->look], 5);
    put(w, 0xC6, 0);            /* nearest */
    put(w, 0xC9, 0 | (1 << 8)); /* modulate, with the texture's alpha */
    put(w, 0x48, f24(1));
    put(w, 0x49, f24(1));
    put(w, 0x4A, f24(0));
    put(w, 0x4B, f24(0));
    put(w, 0x12, LIT_VERTEX_TYPE);
    put_address(w, cube);
    put(w, 0x04, (3 << 16) | 36);
    put(w, 0x1D, 0);
    put(w, 0x17, 0);

    /* The text over it, blended by the font's alpha. */
    char line[64];
    char* p;
    struct FlatVertex* first = w->text_at;
    put_text(w, "WARDENS OF KALDOR - SAMPLE", 12, 10, 0xFFFFFFFFu);
    p = put_chars(line, "FRAME ");
    p = put_number(p, scene->frame);
    p = put_chars(p, "/");
    put_number(p, FRAMES);
    put_text(w, line, 12, 32, 0xFF80FFFFu);
    p = put_chars(line, "RUN ");
    p = put_number(p, scene->runs);
    put_chars(p, " - SAVE LOADED BACK");
    put_text(w, line, 12, 54, 0xFF80FF80u);
    /* The controls under the status lines, clear of the program's hints at the bottom. */
    const unsigned controls = scene->buttons ? 0xFF40E0FFu : 0xFFC0C0C0u;
    put_text(w, "PAD/ARROWS: MOVE", 12, 86, controls);
    p = put_chars(line, scene->cross_key);
    p = put_chars(p, ": LOOK  ");
    p = put_chars(p, scene->circle_key);
    put_chars(p, ": SPIN");
    put_text(w, line, 12, 108, controls);
    put(w, 0x21, 1);
    put(w, 0xDF, 2 | (3 << 4)); /* source alpha, one minus source alpha */
    put_texture(w, font_texels, 6);
    put(w, 0xC9, 0 | (1 << 8));
    put(w, 0x12, FLAT_VERTEX_TYPE);
    put_address(w, first);
    put(w, 0x04, (6 << 16) | (w->text_chars * 2));
    put(w, 0x21, 0);

    put(w, 0x0F, 0);
    put(w, 0x0C, 0);
}

/* ---- sound: a short melody, looped, on its own thread ---- */

#define BLOCK 1024
static short __attribute__((aligned(64))) sound_block[BLOCK * 2];
/* Shared by the two threads: the stop request and what was played. */
static volatile struct {
    int stop;
    unsigned played, loud;
} sound;

static int sound_thread(unsigned length, void* arguments) {
    (void)length;
    (void)arguments;
    /* C5 E5 G5 E5 A5 G5 E5 D5, a quarter second each. */
    static const float notes[8] = {523.25f, 659.26f, 783.99f, 659.26f,
                                   880.0f,  783.99f, 659.26f, 587.33f};
    const int channel = sceAudioChReserve(-1, BLOCK, 0);
    if (channel < 0) return sceKernelExitThread(0);
    unsigned phase = 0, position = 0;
    while (!sound.stop) {
        for (unsigned i = 0; i < BLOCK; ++i, ++position) {
            const unsigned note = (position / 11025) % 8;
            const unsigned into = position % 11025;
            phase += (unsigned)(notes[note] * 97391.55f); /* 2^32 / 44100 per hertz */
            const int t = (int)(phase >> 16);
            const int triangle = t < 32768 ? 2 * t - 32768 : 2 * (65535 - t) - 32768;
            const int envelope = into < 9000 ? 256 - (int)(into * 160 / 9000)
                                             : 96 - (int)((into - 9000) * 96 / 2025);
            const short sample = (short)((triangle / 4) * envelope / 256);
            sound_block[2 * i] = sound_block[2 * i + 1] = sample;
            if (sample > 64 || sample < -64) ++sound.loud;
        }
        sceAudioOutputBlocking(channel, 0x8000, sound_block);
        sound.played += BLOCK;
    }
    return sceKernelExitThread(0);
}

/* ---- the save: loaded, written with one more run, read back ----

   The save is written as the game writes its main save, so that the program's save preview
   reads it and the launcher's home screen shows its slot: a body of the game's size whose first
   slot holds the sample's drovan, checked with SHA-1 over the body and the game's salt, and
   scrambled byte by byte through a 256-byte permutation that lies where the game keeps its own
   and two 16-bit generators seeded from the file's last four bytes. The run count lies in the
   body's first bytes, before the slots. */

#define SAVE_FILE_SIZE 0x16A100u
#define SAVE_BODY_SIZE 0x16A0FCu
#define SAVE_CHECKED_SIZE 0x16A0DCu
#define SAVE_DIGEST_AT 0x16A0E8u
#define SLOT_AT 0x1000u
#define SAVE_TABLE ((volatile unsigned char*)0x089B2DB4u)
#define SAVE_MAGIC 0x4C504D53u /* "SMPL" */

static unsigned char save_block[1536] __attribute__((aligned(4)));
static unsigned char __attribute__((aligned(64))) save_file[SAVE_FILE_SIZE];
static unsigned char save_table[256], save_inverse[256];

static void put32(unsigned char* p, unsigned value) {
    p[0] = (unsigned char)value;
    p[1] = (unsigned char)(value >> 8);
    p[2] = (unsigned char)(value >> 16);
    p[3] = (unsigned char)(value >> 24);
}
static unsigned get32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | (unsigned)p[3] << 24;
}
static void copy_text(unsigned char* p, const char* s) {
    while (*s) *p++ = (unsigned char)*s++;
    *p = 0;
}

/* An odd multiplier makes a permutation; the game's place for it gets a copy. */
static void make_save_table(void) {
    for (unsigned i = 0; i < 256; ++i) {
        save_table[i] = (unsigned char)(i * 167u + 13u);
        save_inverse[save_table[i]] = (unsigned char)i;
    }
    for (unsigned i = 0; i < 256; ++i) SAVE_TABLE[i] = save_table[i];
}

/* Both generators over the body: byte = map[map[byte] ^ key]. */
static void scramble(const unsigned char* map, unsigned seed) {
    unsigned a = seed & 0xFFFFu, b = seed >> 16;
    if (a == 0) a = 0x3F1D;
    if (b == 0) b = 0x1B5B;
    for (unsigned i = 0; i + 4 <= SAVE_BODY_SIZE; i += 4) {
        a = a * 0x3F1Du % 0xFFF1u;
        b = b * 0x1B5Bu % 0xFFEFu;
        unsigned char* p = save_file + i;
        p[0] = map[map[p[0]] ^ (a & 0xFF)];
        p[1] = map[map[p[1]] ^ (a >> 8)];
        p[2] = map[map[p[2]] ^ (b & 0xFF)];
        p[3] = map[map[p[3]] ^ (b >> 8)];
    }
}

static unsigned rotate(unsigned x, unsigned n) { return x << n | x >> (32 - n); }

/* SHA-1 of the checked part of the body followed by the game's salt, into the body. */
static void put_digest(void) {
    static const char salt[20] = {'t', 'q', '-', 's', 'a', 'v', 'e', '-', 'c', 'h',
                                  'e', 'c', 'k', '-', 's', 'a', 'l', 't', '2', '0'};
    const unsigned total = SAVE_CHECKED_SIZE + sizeof salt;
    unsigned h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    unsigned char block[64];
    for (unsigned at = 0; at < total + 9; at += 64) {
        for (unsigned i = 0; i < 64; ++i) {
            const unsigned n = at + i;
            block[i] = n < SAVE_CHECKED_SIZE ? save_file[n]
                       : n < total           ? (unsigned char)salt[n - SAVE_CHECKED_SIZE]
                       : n == total          ? 0x80
                                             : 0;
        }
        if (at + 64 >= total + 9) {
            const unsigned bits = total * 8;
            for (unsigned i = 0; i < 4; ++i) block[63 - i] = (unsigned char)(bits >> (8 * i));
        }
        unsigned w[80];
        for (unsigned i = 0; i < 16; ++i)
            w[i] = (unsigned)block[4 * i] << 24 | block[4 * i + 1] << 16 | block[4 * i + 2] << 8 |
                   block[4 * i + 3];
        for (unsigned i = 16; i < 80; ++i)
            w[i] = rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        unsigned a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (unsigned i = 0; i < 80; ++i) {
            const unsigned f = i < 20   ? ((b & c) | (~b & d)) + 0x5A827999u
                               : i < 40 ? (b ^ c ^ d) + 0x6ED9EBA1u
                               : i < 60 ? ((b & c) | (b & d) | (c & d)) + 0x8F1BBCDCu
                                        : (b ^ c ^ d) + 0xCA62C1D6u;
            const unsigned t = rotate(a, 5) + f + e + w[i];
            e = d;
            d = c;
            c = rotate(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    for (unsigned i = 0; i < 20; ++i)
        save_file[SAVE_DIGEST_AT + i] = (unsigned char)(h[i / 4] >> (24 - 8 * (i % 4)));
}

/* The body of run `runs`: the count, and the first slot's drovan with its rank, money, points
   and time; the other slots empty. */
static void make_save_body(unsigned runs) {
    for (unsigned i = 0; i < SAVE_FILE_SIZE; ++i) save_file[i] = 0;
    put32(save_file, SAVE_MAGIC);
    put32(save_file + 4, runs);
    unsigned char* slot = save_file + SLOT_AT;
    static const char name[] = "Sample";
    for (unsigned i = 0; name[i]; ++i) slot[2 * i] = (unsigned char)name[i];
    slot[0x12] = 1;                                 /* in use */
    put32(slot + 0x3FC8, runs * 20);                /* seconds played */
    slot[0x401C] = (unsigned char)((runs - 1) % 9); /* rank - 1 */
    put32(slot + 0x69248, runs * 10);               /* village points */
    put32(slot + 0x6924C, runs * 5);                /* guild points */
    put32(slot + 0x69250, runs * 150);              /* money */
}

static void encode_save(unsigned runs) {
    make_save_body(runs);
    put_digest();
    const unsigned seed = 0x2F6B3A1Du ^ (runs * 0x9E3779B9u);
    scramble(save_inverse, seed);
    for (unsigned i = 0; i < 4; ++i)
        save_file[SAVE_BODY_SIZE + i] = save_inverse[save_inverse[(seed >> (8 * i)) & 0xFF]];
}

static void decode_save(void) {
    unsigned seed = 0;
    for (unsigned i = 0; i < 4; ++i)
        seed |= (unsigned)save_table[save_table[save_file[SAVE_BODY_SIZE + i]]] << (8 * i);
    scramble(save_table, seed);
}

/* One save-data request (0 loads, 1 writes, without a dialog): its result word. */
static unsigned savedata(unsigned mode) {
    for (unsigned i = 0; i < sizeof save_block; ++i) save_block[i] = 0;
    put32(save_block + 0, sizeof save_block);
    put32(save_block + 48, mode);
    /* The game's own save folder and file, so the launcher's save pages, backups and the
       home screen's slots work on the sample's save as they do on the game's. */
    copy_text(save_block + 60, "QDKX58273");
    copy_text(save_block + 100, "KLDRSAV.BIN");
    put32(save_block + 116, (unsigned)save_file);
    put32(save_block + 120, SAVE_FILE_SIZE);
    put32(save_block + 124, mode == 1 ? SAVE_FILE_SIZE : 0);
    copy_text(save_block + 128, "Wardens of Kaldor");
    copy_text(save_block + 256, "Sample");
    copy_text(save_block + 384, "The built-in sample's runs");
    if (sceUtilitySavedataInitStart(save_block) < 0) return 0xFFFFFFFFu;
    /* The utility does its work in the Update of the visible dialog. */
    for (int i = 0; i < 600; ++i) {
        const int status = sceUtilitySavedataGetStatus();
        if (status == 3) break;
        if (status == 2) sceUtilitySavedataUpdate(1);
        sceDisplayWaitVblankStart();
    }
    sceUtilitySavedataShutdownStart();
    for (int i = 0; i < 600 && sceUtilitySavedataGetStatus() != 0; ++i) sceDisplayWaitVblankStart();
    return get32(save_block + 28);
}

/* Loads the save into the buffer and unscrambles it; true when it holds a run count. */
static int load_save(void) {
    for (unsigned i = 0; i < SAVE_FILE_SIZE; ++i) save_file[i] = 0;
    if (savedata(0) != 0) return 0;
    decode_save();
    return get32(save_file) == SAVE_MAGIC;
}

/* The number of this run, and whether what was written read back the same. */
static unsigned count_run(int* loaded_back) {
    make_save_table();
    unsigned runs = 1;
    if (load_save()) runs = get32(save_file + 4) + 1;
    encode_save(runs);
    const unsigned written = savedata(1);
    text("sample: save written, result ");
    hex(written);
    end();
    const int same = load_save() && get32(save_file + 4) == runs && save_file[SLOT_AT] == 'S' &&
                     get32(save_file + SLOT_AT + 0x69250) == runs * 150;
    *loaded_back = same;
    text(same ? "sample: save loaded back, run " : "sample: the save did not load back, run ");
    number(runs);
    end();
    return runs;
}

/* ---- the frame loop ---- */

struct Pad {
    unsigned time, buttons;
    unsigned char x, y, reserved[6];
};

int main(void) {
    make_textures();
    make_cube();
    sceCtrlSetSamplingMode(1);
    const int player =
        sceKernelCreateThread("sample_sound", (void*)sound_thread, 0x18, 0x4000, 0, 0);
    if (player >= 0) sceKernelStartThread(player, 0, 0);

    int loaded_back = 0;
    struct Scene scene = {0, 0, 0, 0, 0, 0, 0, {0}, {0}};
    scene.runs = count_run(&loaded_back);
    ask_button_names(&scene);

    static const unsigned buffers[2] = {0x000000u, 0x088000u};
    struct Pad pad;
    unsigned previous = 0, moved = 0, looks = 0;
    float spin = 0.03f;
    for (scene.frame = 1; scene.frame <= FRAMES; ++scene.frame) {
        /* The keyboard and a pad take turns: the names follow the device in use. */
        if (scene.frame % 30 == 0) ask_button_names(&scene);
        sceCtrlPeekBufferPositive(&pad, 1);
        const unsigned pressed = pad.buttons & ~previous;
        previous = pad.buttons;
        scene.buttons = pad.buttons;
        if (pressed & BUTTON_CROSS) {
            scene.look ^= 1;
            ++looks;
        }
        if (pressed & BUTTON_CIRCLE) spin = -spin;
        float dx = ((int)pad.x - 128) / 2560.0f, dy = (128 - (int)pad.y) / 2560.0f;
        if (dx > -0.01f && dx < 0.01f) dx = 0;
        if (dy > -0.01f && dy < 0.01f) dy = 0;
        if (pad.buttons & BUTTON_LEFT) dx = -0.05f;
        if (pad.buttons & BUTTON_RIGHT) dx = 0.05f;
        if (pad.buttons & BUTTON_UP) dy = 0.05f;
        if (pad.buttons & BUTTON_DOWN) dy = -0.05f;
        if (dx != 0 || dy != 0) ++moved;
        scene.x += dx;
        scene.y += dy;
        if (scene.x > 2.5f) scene.x = 2.5f;
        if (scene.x < -2.5f) scene.x = -2.5f;
        if (scene.y > 1.4f) scene.y = 1.4f;
        if (scene.y < -1.4f) scene.y = -1.4f;
        scene.angle += spin;

        const unsigned buffer = buffers[scene.frame & 1];
        unsigned* list = lists[scene.frame & 1];
        build_list(list, buffer, &scene);
        sceGeListEnQueue(list, 0, -1, 0);
        sceGeDrawSync(0);
        sceDisplaySetFrameBuf((void*)(0x04000000u | buffer), 512, 3, 1);
        sceDisplayWaitVblankStart();
    }
    sound.stop = 1;

    text("sample: ");
    number(FRAMES);
    text(" frames drawn, ");
    number(sound.played);
    text(" samples played (");
    number(sound.loud);
    text(" audible), moved in ");
    number(moved);
    text(" frames, look changed ");
    number(looks);
    text(" times, save ");
    text(loaded_back ? "written and loaded back" : "not loaded back");
    end();
    sceKernelExitGame();
    return 0;
}
