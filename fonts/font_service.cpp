#include "fonts/font_service.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "fonts/font_engine.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/run_parts.h"
#include "profile/env.h"
#include "profile/game_profile.h"
#include "runtime/base/error.h"
#include "runtime/cpu/context.h"
#include "runtime/memory/memory.h"
#include "runtime/runtime.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;
using quorvex::GuestMemory;
using u32 = std::uint32_t;
using s32 = std::int32_t;

constexpr char kModule[] = "sceLibFont";
constexpr u32 kNoMemory = 0x80460001;     // the library's "out of memory" error code
constexpr u32 kNoCallbacks = 0x80460003;  // NewLib without an allocator or a free function
constexpr u32 kNoLibrary = 0x80460002;    // Open on library handle 0
constexpr u32 kBadFontIndex = 0x80460003;
constexpr u32 kTooManyFonts = 0x80460009;  // more fonts open than NewLib's font count
// The guest memory behind the handles: the library's record begins with a copy of the parameter
// block it was made with and takes as much memory as the console's library asks for: a base
// and a share per font, for at most nine fonts. A font's record names its library, index and
// mode.
constexpr u32 kLibraryBaseSize = 3100;
constexpr u32 kLibraryPerFontSize = 636;
constexpr u32 kLibraryMaxFonts = 9;
constexpr u32 kFontRecordSize = 16;
// The memory the console's library asks the game's allocator for to open each of its 18 built-in
// fonts, and for font 0 read whole into memory (mode 1).
constexpr std::array<u32, 18> kFontMemory = {145844, 16680, 16920, 16872, 17112, 16648,
                                             16928,  16792, 17160, 16192, 16476, 16300,
                                             16656,  16176, 16436, 16272, 16704, 51856};
constexpr u32 kWholeFileMode = 1;
constexpr u32 kWholeFileMemory = 1581712;

// A record that the library allocated: through the guest's own allocator (free through its own
// free function), or from a kernel memory block when the guest gave no allocator.
struct Allocation {
    u32 user_data = 0;
    u32 free = 0;
    std::int32_t block = 0;  // kernel memory block; 0 when the guest's allocator made it
};

// The library of one run, owned by the run's kernel.
struct FontState : RunPart {
    const GuestMemory* memory = nullptr;  // last seen by a glyph-drawing call
    u32 cache_address = 0;
    bool layout_overridden = false;
    const GlyphCacheInfo* layout_override = nullptr;
    struct Library {
        Allocation record;
        u32 user_data = 0;
        u32 alloc = 0;
        u32 free = 0;
        u32 font_count = 0;
    };
    // An open font: opening it again hands out the same handle and takes no memory.
    struct Font {
        Allocation record;
        u32 library = 0;
        u32 index = 0;
        u32 references = 1;
    };
    std::map<u32, Library> libraries;  // by handle
    std::map<u32, Font> fonts;         // by handle
};

// The library of the current run if it has been used, for the reload hook, which may come
// while no run exists.
FontState* find_state() {
    Kernel* const current = RunningKernel::find();
    return current != nullptr ? current->parts().find<FontState>() : nullptr;
}

const GlyphCacheInfo* layout(const FontState* s) {
    return s != nullptr && s->layout_overridden ? s->layout_override : game().glyph_cache;
}

bool tracing() {
    static const bool on = env_set("TRACE_FONT");
    return on;
}

[[gnu::format(printf, 1, 2)]] void trace(const char* format, ...) {
    if (!tracing()) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::cerr << "[font] " << text << '\n';
}

u32 ra_of(const AllegrexContext& context) { return context.gpr[AllegrexContext::kRa]; }

void clear_error(GuestPtr<u32> error) {
    if (error) error.store(0);
}

// A guest address from a base and a 64-bit offset; past the 32-bit space it is reported as
// the memory error instead of wrapping round to some other guest byte.
u32 guest_address(u32 base, std::uint64_t offset) {
    const std::uint64_t address = std::uint64_t{base} + offset;
    if (address > std::numeric_limits<u32>::max())
        throw quorvex::Error("Guest memory access outside PSP RAM/EDRAM at " +
                             quorvex::hex32(static_cast<u32>(address)));
    return static_cast<u32>(address);
}

// Merges coverage v into the pixel at column j of the row starting at `row`.
void put_pixel(GuestMemory& memory, u32 format, u32 row, std::uint64_t j, std::uint8_t v) {
    switch (format) {
    case 0:
    case 1: {
        const u32 at = guest_address(row, j / 2);
        const std::uint8_t old = memory.load8(at);
        const bool odd = (j & 1) != 0;
        const bool high = format == 0 ? odd : !odd;
        const std::uint8_t nibble = static_cast<std::uint8_t>(v >> 4);
        if (high) {
            const std::uint8_t merged = std::max<std::uint8_t>(old >> 4, nibble);
            memory.store8(at, static_cast<std::uint8_t>((old & 0x0F) | (merged << 4)));
        } else {
            const std::uint8_t merged = std::max<std::uint8_t>(old & 0x0F, nibble);
            memory.store8(at, static_cast<std::uint8_t>((old & 0xF0) | merged));
        }
        break;
    }
    case 2: {
        const u32 at = guest_address(row, j);
        memory.store8(at, std::max(memory.load8(at), v));
        break;
    }
    case 3: {
        const u32 at = guest_address(row, 3 * j);
        const std::uint8_t m = std::max(memory.load8(at), v);
        for (u32 k = 0; k < 3; ++k) memory.store8(guest_address(at, k), m);
        break;
    }
    default: {
        const u32 at = guest_address(row, 4 * j);
        const u32 top = guest_address(at, 3);
        const std::uint8_t alpha = std::max(memory.load8(top), v);
        memory.store8(at, 0xFF);
        memory.store8(guest_address(at, 1), 0xFF);
        memory.store8(guest_address(at, 2), 0xFF);
        memory.store8(top, alpha);
        break;
    }
    }
}

struct Clip {
    std::int64_t x = 0, y = 0, width = 0x7FFFFFFF, height = 0x7FFFFFFF;
};

// The guest's glyph image record: where and how to draw one glyph.
struct GlyphImage {
    u32 format;
    s32 x64;
    s32 y64;
    std::uint16_t buffer_width;
    std::uint16_t buffer_height;
    std::uint16_t bytes_per_line;
    std::uint16_t padding;
    u32 buffer;
};
static_assert(sizeof(GlyphImage) == 24 && offsetof(GlyphImage, buffer) == 20);

// The part of the font information record the library fills.
struct FontInfo {
    s32 fixed[10];  // in 1/64 pixel
    float real[10];
    std::uint16_t max_glyph_width;
    std::uint16_t max_glyph_height;
    u32 counts;
    u32 reserved;
};
static_assert(sizeof(FontInfo) == 92 && offsetof(FontInfo, max_glyph_width) == 80);

// The character information record.
struct CharInfo {
    s32 words[14];
    std::uint16_t shadow_flags;
    std::uint16_t shadow_id;
};
static_assert(sizeof(CharInfo) == 60);

// NewLib's parameters: the game's data word, its font count, memory callbacks and the file
// callbacks the library would read font files through.
struct NewLibParams {
    u32 user_data;
    u32 font_count;
    u32 cache;
    u32 alloc;
    u32 free;
    u32 file_callbacks[6];  // open, close, read, seek, error, end of I/O
};
static_assert(sizeof(NewLibParams) == 44);

// The library record after its copy of the parameters, as the console's library fills it.
struct LibraryRecordTail {
    u32 reserved0[2];
    std::uint16_t reserved1[2];  // @0x34
    float horizontal_resolution;
    float vertical_resolution;
    s32 reserved2;  // 18 @0x40
    u32 reserved3;
    std::uint16_t alternate_char_code;  // @0x48
    std::uint16_t reserved4;
};
static_assert(sizeof(NewLibParams) + sizeof(LibraryRecordTail) == 0x4C &&
              offsetof(LibraryRecordTail, alternate_char_code) == 0x48 - sizeof(NewLibParams));

// The style a game asks FindOptimumFont for.
struct FontStyle {
    float height;
    float width;
    float height_resolution;
    float width_resolution;
    float weight;
    std::uint16_t family;
    std::uint16_t style;
    std::uint16_t sub_style;
    std::uint16_t language;
    std::uint16_t region;
    std::uint16_t country;
    char name[64];
    char file[64];
    u32 attributes;
};
static_assert(sizeof(FontStyle) == 164 && offsetof(FontStyle, name) == 32 &&
              offsetof(FontStyle, attributes) == 160);

template <std::size_t Size>
std::string field_text(const char (&field)[Size]) {
    return std::string(field, strnlen(field, Size));
}

constexpr u32 kIllegalAddress = 0x800200D3;

// The bytes one row of `width` pixels takes in a glyph buffer of the format (put_pixel's).
std::uint64_t row_bytes(u32 format, std::uint64_t width) {
    switch (format) {
    case 0:
    case 1: return (width + 1) / 2;
    case 2: return width;
    case 3: return 3 * width;
    default: return 4 * width;
    }
}

// Draws into the record's buffer: kIllegalAddress when the buffer does not lie in guest memory.
u32 draw_glyph(GuestMemory& memory, u32 code, GuestPtr<GlyphImage> record, const Clip& clip) {
    const GlyphImage image = record.load();
    if (image.buffer == 0) return 0;
    // Whole rows above the last one, and the last one as far as its pixels reach.
    const std::uint64_t rows = image.buffer_height;
    const std::uint64_t extent =
        rows == 0 ? 0
                  : (rows - 1) * image.bytes_per_line + row_bytes(image.format, image.buffer_width);
    if (!memory.contains(image.buffer, extent)) return kIllegalAddress;
    const std::int64_t px = image.x64 >> 6;  // arithmetic shift: rounds towards minus infinity
    const std::int64_t py = image.y64 >> 6;
    const float fx = static_cast<float>(image.x64 - 64 * px) / 64.0f;
    const float fy = static_cast<float>(image.y64 - 64 * py) / 64.0f;
    const fonts::GlyphBitmap bitmap = fonts::render(code, fx, fy);
    if (bitmap.width <= 0 || bitmap.height <= 0) return 0;
    const std::int64_t clip_right = clip.x + clip.width;
    const std::int64_t clip_bottom = clip.y + clip.height;
    for (std::int32_t r = 0; r < bitmap.height; ++r) {
        const std::int64_t y = py + bitmap.dy + r;
        if (y < 0 || y >= image.buffer_height || y < clip.y || y >= clip_bottom) continue;
        const u32 row = guest_address(
            image.buffer, std::uint64_t{image.bytes_per_line} * static_cast<std::uint64_t>(y));
        const std::uint8_t* pixels =
            bitmap.pixels.data() + static_cast<std::size_t>(r) * bitmap.width;
        for (std::int32_t c = 0; c < bitmap.width; ++c) {
            const std::int64_t j = px + bitmap.dx + c;
            if (j < 0 || j >= image.buffer_width || j < clip.x || j >= clip_right) continue;
            if (pixels[c] == 0) continue;
            put_pixel(memory, image.format, row, static_cast<std::uint64_t>(j), pixels[c]);
        }
    }
    return 0;
}

void look_for_glyph_cache(FontState& s, const GuestMemory& memory, const AllegrexContext& context) {
    const GlyphCacheInfo* info = layout(&s);
    if (s.cache_address != 0 || info == nullptr || ra_of(context) != info->return_address) return;
    const u32 cache = context.gpr[info->address_register & 31];
    const std::uint64_t span =
        std::uint64_t{info->slot_table_offset} + 2 * std::uint64_t{info->slot_count};
    if (!memory.contains(cache, span)) return;
    if (memory.load8(cache + info->cell_width_offset) != 20 ||
        memory.load8(cache + info->cell_height_offset) != 20)
        return;
    const std::uint64_t expected = 256 / (20 + std::uint64_t{info->spacing}) * info->rows * 12;
    if (memory.load16(cache + info->count_offset) != expected) return;
    s.cache_address = cache;
    trace("game glyph cache at %08X", cache);
}

// The memory remembered by the glyph calls: the current run's, as the state is.
GuestMemory* live_memory(const FontState* s) {
    Kernel* current = RunningKernel::find();
    if (s == nullptr || s->memory == nullptr || current == nullptr || current->runtime() == nullptr)
        return nullptr;
    GuestMemory& memory = current->runtime()->memory();
    return &memory == s->memory ? &memory : nullptr;
}

void on_reload() {
    const FontState* s = find_state();
    const GlyphCacheInfo* info = layout(s);
    if (info == nullptr) {
        std::cout << "[font] the new font applies to text the game draws from now on\n";
        return;
    }
    GuestMemory* memory = live_memory(s);
    const u32 cache = s != nullptr ? s->cache_address : 0;
    if (memory == nullptr || cache == 0) {
        std::cout << "[font] the game has not drawn any text yet; nothing to redraw\n";
        return;
    }
    const u32 table = cache + info->slot_table_offset;
    for (u32 i = 0; i < info->slot_count; ++i) memory->store16(table + 2 * i, 0xFFFF);
    std::cout << "[font] the game redraws its text with the new font\n";
}

// The library's functions.

// Allocates `size` bytes for a record: through the guest's allocator `alloc` (called as
// alloc(user data, size)) when there is one, else from a kernel memory block; then `done` is
// given the live context and the address (0 when there was no memory).
void allocate_record(Kernel& k, AllegrexContext& context, u32 alloc, u32 user_data, u32 free,
                     u32 size, std::function<void(AllegrexContext&, u32, const Allocation&)> done) {
    if (alloc != 0) {
        k.call_guest(
            context, alloc, {user_data, size, 0, 0, 0, 0, 0, 0},
            [done = std::move(done), user_data, free](AllegrexContext& live, u32 address) {
                done(live, address, Allocation{user_data, free, 0});
            },
            2);
        return;
    }
    const int block = k.allocate_block("sceLibFont", 1, size, 0);
    const u32 address = block > 0 ? k.find_block(block)->address : 0;
    done(context, address, Allocation{0, 0, block > 0 ? block : 0});
}

// Gives a record back the way it was allocated, then finishes the call with 0.
void release_record(Kernel& k, AllegrexContext& context, u32 address, const Allocation& record) {
    if (record.block != 0) {
        k.free_block(record.block);
    } else if (record.free != 0) {
        k.call_guest(
            context, record.free, {record.user_data, address, 0, 0, 0, 0, 0, 0},
            [&k](AllegrexContext& live, u32) { k.finish(live, 0); }, 2);
        return;
    }
    k.finish(context, 0);
}

void store_error(GuestPtr<u32> error, u32 code) {
    if (error) error.store(code);
}

void sceFontNewLib(Kernel& k, FontState& s, AllegrexContext& context, GuestMemory& memory,
                   CheckedPtr<NewLibParams> params, CheckedPtr<u32> error) {
    NewLibParams p{};
    if (params) {
        p = params.load();
        trace(
            "NewLib params=%08X userData=%08X numFonts=%u cache=%08X alloc=%08X free=%08X "
            "ra=%08X",
            params.address(), p.user_data, p.font_count, p.cache, p.alloc, p.free, ra_of(context));
    }
    if (p.alloc == 0 || p.free == 0) {
        store_error(error, kNoCallbacks);
        return k.finish(context, 0);
    }
    const u32 size =
        kLibraryBaseSize + kLibraryPerFontSize * std::min(p.font_count, kLibraryMaxFonts);
    allocate_record(
        k, context, p.alloc, p.user_data, p.free, size,
        [&k, &s, &memory, p, size, error](AllegrexContext& live, u32 address,
                                          const Allocation& record) {
            if (address == 0 || !memory.contains(address, size)) {
                store_error(error, kNoMemory);
                return k.finish(live, 0);
            }
            memory.zero(address, size);
            GuestPtr<NewLibParams>(memory, address).store(p);
            LibraryRecordTail tail{};
            tail.horizontal_resolution = 128.0f;
            tail.vertical_resolution = 128.0f;
            tail.reserved2 = 18;
            tail.alternate_char_code = 0x005F;  // '_' stands in for a missing glyph
            GuestPtr<LibraryRecordTail>(memory, address + sizeof(NewLibParams)).store(tail);
            s.libraries[address] =
                FontState::Library{record, p.user_data, p.alloc, p.free, p.font_count};
            clear_error(error);
            // Making the library gives the CPU to the game's other ready threads.
            k.finish_after_wait(live, address);
        });
}

void sceFontDoneLib(Kernel& k, FontState& s, AllegrexContext& context, u32 library) {
    trace("DoneLib lib=%08X", library);
    const auto it = s.libraries.find(library);
    if (it == s.libraries.end()) return k.finish(context, 0);
    const Allocation record = it->second.record;
    s.libraries.erase(it);
    release_record(k, context, library, record);
}

u32 sceFontGetNumFontList(u32 library, CheckedPtr<u32> error) {
    trace("GetNumFontList lib=%08X", library);
    clear_error(error);
    return 1;
}

u32 sceFontFindOptimumFont(AllegrexContext& context, u32, CheckedPtr<FontStyle> style,
                           CheckedPtr<u32> error) {
    if (style && tracing()) {
        const FontStyle f = style.load();
        const std::string name = field_text(f.name);
        const std::string file = field_text(f.file);
        trace(
            "FindOptimumFont style=%08X h=%g v=%g hres=%g vres=%g weight=%g family=%u style=%u "
            "sub=%u lang=%u region=%u country=%u name='%s' file='%s' attr=%08X ra=%08X",
            style.address(), static_cast<double>(f.height), static_cast<double>(f.width),
            static_cast<double>(f.height_resolution), static_cast<double>(f.width_resolution),
            static_cast<double>(f.weight), f.family, f.style, f.sub_style, f.language, f.region,
            f.country, name.c_str(), file.c_str(), f.attributes, ra_of(context));
    }
    clear_error(error);
    return 0;
}

// The built-in fonts are the library's own: the game's file callbacks are never called for
// them. Opening gives the CPU to the game's other ready threads.
void sceFontOpen(Kernel& k, FontState& s, AllegrexContext& context, GuestMemory& memory,
                 u32 library, u32 index, u32 mode, CheckedPtr<u32> error) {
    trace("Open lib=%08X index=%u mode=%u ra=%08X", library, index, mode, ra_of(context));
    if (library == 0) {
        store_error(error, kNoLibrary);
        return k.finish(context, 0);
    }
    if (index >= kFontMemory.size()) {
        store_error(error, kBadFontIndex);
        return k.finish(context, 0);
    }
    const auto it = s.libraries.find(library);
    const bool known = it != s.libraries.end();
    u32 open = 0;
    for (auto& [handle, font] : s.fonts) {
        if (font.library != library) continue;
        if (font.index == index) {
            ++font.references;
            clear_error(error);
            return k.finish_after_wait(context, handle);
        }
        ++open;
    }
    if (known && open >= it->second.font_count) {
        store_error(error, kTooManyFonts);
        return k.finish(context, 0);
    }
    clear_error(error);
    if (!fonts::ready()) return k.finish(context, 0);
    // A font's record comes from its library's allocator, as large as the console's library
    // asks; a library this run did not make gets a kernel block of the record alone.
    const FontState::Library owner = known ? it->second : FontState::Library{};
    const u32 size = owner.alloc == 0                       ? kFontRecordSize
                     : index == 0 && mode == kWholeFileMode ? kWholeFileMemory
                                                            : kFontMemory[index];
    allocate_record(k, context, owner.alloc, owner.user_data, owner.free, size,
                    [&k, &s, &memory, library, index, mode, size, error](
                        AllegrexContext& live, u32 address, const Allocation& record) {
                        if (address == 0 || !memory.contains(address, size)) {
                            store_error(error, kNoMemory);
                            return k.finish(live, 0);
                        }
                        memory.store32(address, library);
                        memory.store32(address + 4, index);
                        memory.store32(address + 8, mode);
                        memory.store32(address + 12, 0);
                        s.fonts[address] = FontState::Font{record, library, index};
                        k.finish_after_wait(live, address);
                    });
}

// A font opened more than once stays open until its last handle is closed.
void sceFontClose(Kernel& k, FontState& s, AllegrexContext& context, u32 font) {
    trace("Close font=%08X", font);
    const auto it = s.fonts.find(font);
    if (it == s.fonts.end()) return k.finish(context, 0);
    if (--it->second.references != 0) return k.finish(context, 0);
    const Allocation record = it->second.record;
    s.fonts.erase(it);
    release_record(k, context, font, record);
}

u32 sceFontGetFontInfo(AllegrexContext& context, u32 font, CheckedPtr<FontInfo> info) {
    trace("GetFontInfo font=%08X info=%08X max=%dx%d ascender=%d ra=%08X", font, info.address(), 20,
          20, 15, ra_of(context));
    if (info.null() || !fonts::ready()) return 0;
    constexpr s32 kMetrics[10] = {20, 20, 15, -5, 0, 15, 10, 15, 20, 20};
    FontInfo record{};
    for (u32 i = 0; i < 10; ++i) {
        record.fixed[i] = kMetrics[i] * 64;
        record.real[i] = static_cast<float>(kMetrics[i] * 64);
    }
    record.max_glyph_width = 20;
    record.max_glyph_height = 20;
    record.counts = 0x10000;
    record.reserved = 0;
    info.store(record);
    return 0;
}

u32 sceFontGetCharInfo(AllegrexContext& context, u32, u32 code, CheckedPtr<CharInfo> info) {
    if (info.null()) return 0;
    const fonts::GlyphMetrics m = fonts::ready() ? fonts::metrics(code) : fonts::GlyphMetrics{};
    trace("GetCharInfo code=%04X w=%d h=%d left=%d top=%d adv=%.2f%s ra=%08X", code, m.width,
          m.height, m.left, m.top, static_cast<double>(m.advance), m.present ? "" : " missing",
          ra_of(context));
    info.store(CharInfo{
        {m.width, m.height, m.left, m.top, m.width * 64, m.height * 64, 960, -320, m.left * 64,
         m.top * 64, 0, m.top * 64, static_cast<s32>(m.advance * 64.0f), 1280},
        0,
        0});
    return 0;
}

u32 sceFontGetCharGlyphImage(AllegrexContext& context, GuestMemory& memory, u32, u32 code,
                             CheckedPtr<GlyphImage> image, FontState& s) {
    s.memory = &memory;
    if (image && tracing()) {
        const GlyphImage record = image.load();
        trace(
            "GetCharGlyphImage code=%04X fmt=%u x64=%d y64=%d buf=%ux%u bpl=%u at=%08X "
            "ra=%08X",
            code, record.format, record.x64, record.y64, record.buffer_width, record.buffer_height,
            record.bytes_per_line, record.buffer, ra_of(context));
    }
    look_for_glyph_cache(s, memory, context);
    return image && fonts::ready() ? draw_glyph(memory, code, image, Clip{}) : 0;
}

u32 sceFontGetCharGlyphImage_Clip(AllegrexContext& context, GuestMemory& memory, u32, u32 code,
                                  CheckedPtr<GlyphImage> image, s32 clip_x, s32 clip_y,
                                  s32 clip_width, s32 clip_height) {
    trace("GetCharGlyphImage_Clip code=%04X clip=%d,%d %dx%d ra=%08X", code, clip_x, clip_y,
          clip_width, clip_height, ra_of(context));
    return image && fonts::ready()
               ? draw_glyph(memory, code, image, Clip{clip_x, clip_y, clip_width, clip_height})
               : 0;
}

}  // namespace

void register_font(HleRegistrar& registrar) {
    fonts::ready();
    // A run's library starts with its kernel; registering again in the run forgets the cache.
    if (FontState* const s = registrar.target_kernel().parts().find<FontState>()) {
        s->memory = nullptr;
        s->cache_address = 0;
    }
    fonts::set_reload_hook(&on_reload);
    registrar.add<&sceFontNewLib>(kModule, "sceFontNewLib");
    registrar.add<&sceFontDoneLib>(kModule, "sceFontDoneLib");
    registrar.add<&sceFontGetNumFontList>(kModule, "sceFontGetNumFontList");
    registrar.add<&sceFontFindOptimumFont>(kModule, "sceFontFindOptimumFont");
    registrar.add<&sceFontOpen>(kModule, "sceFontOpen");
    registrar.add<&sceFontClose>(kModule, "sceFontClose");
    registrar.add<&sceFontGetFontInfo>(kModule, "sceFontGetFontInfo");
    registrar.add<&sceFontGetCharInfo>(kModule, "sceFontGetCharInfo");
    registrar.add<&sceFontGetCharGlyphImage>(kModule, "sceFontGetCharGlyphImage");
    registrar.add<&sceFontGetCharGlyphImage_Clip>(kModule, "sceFontGetCharGlyphImage_Clip");
}

namespace fonts {
void override_glyph_cache_layout(Kernel& kernel, const GlyphCacheInfo* info) {
    FontState& s = kernel.parts().get<FontState>();
    s.layout_overridden = true;
    s.layout_override = info;
}
}  // namespace fonts

}  // namespace varnel
