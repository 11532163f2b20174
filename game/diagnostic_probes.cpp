/*
 * Hangs three callbacks on a runtime's dispatch loop and prints what chosen guest functions find
 * in registers and guest memory. At the start of a run start_run rereads the environment;
 * before_call then matches the pc against the tables below, lets the matching probes print and may
 * stop the runtime; after_call watches one manager word for changes. The probes read through a
 * short-lived Probe and build their output in a Line, which goes to standard error; none of them
 * writes guest memory. What must survive between calls, the settings and the last values seen,
 * lives in Impl, whose address the runtime's probe entry carries until the destructor removes it.
 */
#include "game/diagnostic_probes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

#include "runtime/base/error.h"
#include "runtime/cpu/register_names.h"
#include "runtime/dispatch_hooks.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"

namespace varnel::tq {

namespace {

using quorvex::AllegrexContext;
using quorvex::GuestMemory;
using quorvex::hex32;
using quorvex::Runtime;
using quorvex::runtime_thread_name;
using quorvex::runtime_thread_switch_generation;
using quorvex::runtime_thread_uid;

using C = quorvex::AllegrexContext;

// The game's own addresses that the probes know.
constexpr std::uint32_t kDefaultWorldStreamManager = 0x08E91200;
constexpr std::uint32_t kHeapCallbackPc = 0x089345B0;
constexpr std::uint32_t kHeapManager = 0x08BC6500;
// Exclusive end: 0x140 bytes from kHeapManager, which heap_probe prints as 20 rows of 16.
constexpr std::uint32_t kHeapManagerEnd = 0x08BC6640;
constexpr std::uint32_t kHeapGlobal = 0x08BADEF8;
// Bounds the walk over the free list, so a list that loops back on itself still ends after 64
// lines.
constexpr unsigned kHeapFreeBlocks = 64;

// An address here needs a matching case in request_alloc_probe, which decides by pc which register
// holds the manager and which the request. 0x08956258 is also in kWorldStreamPcs, so one entry
// there can print a line from both probes.
constexpr std::array<std::uint32_t, 8> kRequestAllocPcs = {
    0x089390AC, 0x08939114, 0x08939590, 0x089395D4, 0x0893961C, 0x089396D8, 0x089397CC, 0x08956258};
constexpr std::array<std::uint32_t, 8> kWorldStreamPcs = {
    0x08953990, 0x08955134, 0x08955E7C, 0x08956258, 0x089563C0, 0x08956408, 0x089569C0, 0x089569E0};
// Each of these is also in kWorldStreamPcs, so its line from before the call is paired with one
// from after it.
constexpr std::array<std::uint32_t, 4> kWorldStreamAfterPcs = {0x08955E7C, 0x08956258, 0x089563C0,
                                                               0x08956408};
constexpr std::uint32_t kWorldStreamCallbackPc = 0x089563C0;
constexpr std::array<std::uint32_t, 7> kFileObjectPcs = {
    0x08938F04, 0x08938F7C, 0x089394A4, 0x08955DCC, 0x08955DFC, 0x08955E58, 0x08955E7C};
constexpr std::uint32_t kFileOpenPc = 0x08938F04;

// Offsets inside the game's structures.
constexpr std::uint32_t kGpRequestManager = 5908;
// The sizes are the least that must be mapped for the reads made here: the last word read starts
// at 6908 in the request manager, 48 in a request, 1036 in the stream manager and 648 in the file
// manager, plus 4 bytes each.
constexpr std::uint64_t kRequestManagerSize = 6912;
constexpr std::uint64_t kRequestSize = 52;
constexpr std::uint64_t kStreamManagerSize = 1040;
constexpr std::uint32_t kStreamActive = 628;
constexpr std::uint64_t kFileManagerSize = 652;

// The probes' switches, read at the start of every run.
struct ProbeSettings {
    bool heap = false;                           // QUORVEX_HEAP_DIAG
    bool request_alloc = false;                  // QUORVEX_REQUEST_ALLOC_DIAG
    bool world_stream = false;                   // QUORVEX_WORLD_STREAM_DIAG
    bool file_object = false;                    // QUORVEX_FILE_OBJECT_DIAG
    bool world_stream_stop_at_callback = false;  // QUORVEX_WORLD_STREAM_STOP_AT_CALLBACK
    bool file_object_stop_on_null = false;       // QUORVEX_FILE_OBJECT_STOP_ON_NULL
    // QUORVEX_WORLD_STREAM_MANAGER
    std::uint32_t world_stream_manager = kDefaultWorldStreamManager;

    // The manager address is left out: setting that variable alone switches no probe on.
    bool any() const noexcept {
        return heap || request_alloc || world_stream || file_object ||
               world_stream_stop_at_callback || file_object_stop_on_null;
    }
};

// Presence is what counts, so a switch set to "0" is still on.
bool env_present(const char* name) { return std::getenv(name) != nullptr; }

// C notation; an absent, empty or not wholly numeric text gives the default.
std::uint32_t env_address(const char* name, std::uint32_t fallback) {
    // The text is parsed into 64 bits and then cut to 32, so a larger number keeps only its low
    // half. An explicit 0 is kept as 0 and not replaced by the default; after_call then does
    // nothing.
    const char* text = std::getenv(name);
    std::uint64_t value = 0;
    return text != nullptr && quorvex::parse_c_unsigned(text, value)
               ? static_cast<std::uint32_t>(value)
               : fallback;
}

ProbeSettings settings_from_environment() {
    ProbeSettings s;
    s.heap = env_present("QUORVEX_HEAP_DIAG");
    s.request_alloc = env_present("QUORVEX_REQUEST_ALLOC_DIAG");
    s.world_stream = env_present("QUORVEX_WORLD_STREAM_DIAG");
    s.file_object = env_present("QUORVEX_FILE_OBJECT_DIAG");
    s.world_stream_stop_at_callback = env_present("QUORVEX_WORLD_STREAM_STOP_AT_CALLBACK");
    s.file_object_stop_on_null = env_present("QUORVEX_FILE_OBJECT_STOP_ON_NULL");
    s.world_stream_manager =
        env_address("QUORVEX_WORLD_STREAM_MANAGER", kDefaultWorldStreamManager);
    return s;
}

template <std::size_t N>
bool one_of(const std::array<std::uint32_t, N>& pcs, std::uint32_t pc) {
    return std::find(pcs.begin(), pcs.end(), pc) != pcs.end();
}

std::string dec(std::uint64_t value) { return std::to_string(value); }

// One diagnostic line: labelled values appended, written to standard error with a newline.
class Line {
public:
    // Each appender returns the line itself so that calls chain; emit returns nothing and so ends
    // the chain.
    explicit Line(std::string start) : text_(std::move(start)) {}
    Line& raw(const std::string& text) {
        text_ += text;
        return *this;
    }
    Line& hex(const char* label, std::uint32_t value) { return raw(label).raw(hex32(value)); }
    // Inside the class this name hides the free dec helper, which is why to_string is called
    // directly.
    Line& dec(const char* label, std::uint64_t value) {
        return raw(label).raw(std::to_string(value));
    }
    // The newline joins the text first, so the whole line goes out in one fputs call. Emit once:
    // the text is not cleared afterwards.
    void emit() {
        text_ += '\n';
        std::fputs(text_.c_str(), stderr);
    }

private:
    std::string text_;
};

// A read-only view of one runtime's memory and registers, made afresh in each callback. It holds
// references, so it must not outlive the runtime.
class Probe {
public:
    explicit Probe(Runtime& runtime) : memory_(runtime.memory()), c_(runtime.cpu()) {}

    bool mapped(std::uint32_t address, std::uint64_t size) const {
        return memory_.contains(address, size);
    }
    // Makes no check of its own; callers test mapped for the whole structure first and then read
    // its words.
    std::uint32_t w(std::uint32_t address) const { return memory_.load32(address); }
    std::uint32_t reg(unsigned r) const { return c_.gpr[r]; }
    const AllegrexContext& context() const { return c_; }

    // The NUL-terminated guest string at address, at most max bytes; false for a read that
    // reaches unmapped memory before its end.
    bool string_at(std::uint32_t address, std::uint32_t max, std::string& out) const {
        out.clear();
        for (std::uint32_t i = 0; i < max; ++i) {
            // Checked byte by byte because the string may run up to the end of a mapped range,
            // where a check of max bytes at once would refuse a short string.
            if (!mapped(address + i, 1)) return false;
            const char ch = static_cast<char>(memory_.load8(address + i));
            if (ch == '\0') return true;
            out += ch;
        }
        // No NUL within max bytes still counts as success, with out holding the first max bytes.
        return true;
    }
    void quoted_string(Line& line, const char* label, std::uint32_t address,
                       std::uint32_t max) const {
        // An unreadable string leaves out the label too, so the line never shows an empty or
        // half-read value for it.
        std::string text;
        if (mapped(address, 1) && string_at(address, max, text))
            line.raw(label).raw("\"").raw(text).raw("\"");
    }
    // The caller must have checked 4 * count bytes at address, for example 16 bytes for four
    // words.
    std::string words(std::uint32_t address, unsigned count) const {
        std::string text;
        for (unsigned i = 0; i < count; ++i) {
            if (i != 0) text += ',';
            text += hex32(w(address + 4 * i));
        }
        return text;
    }

private:
    const GuestMemory& memory_;
    const AllegrexContext& c_;
};

// Where a read request stands: its source, position and completion callback.
void request_progress(Line& line, const Probe& p, std::uint32_t request) {
    // The caller must have checked kRequestSize bytes at request; the callback word at 48 is the
    // last one in that range.
    line.hex(" source=", p.w(request + 16))
        .dec(" offset=", p.w(request + 20))
        .dec(" remaining=", p.w(request + 24))
        .dec(" progressed=", p.w(request + 28))
        .hex(" callback=", p.w(request + 48));
}

void heap_probe(Probe& p) {
    Line head("[heapdiag] callback entered manager=" + hex32(kHeapManager));
    if (p.mapped(kHeapGlobal, 4)) head.hex(" global=", p.w(kHeapGlobal));
    head.emit();
    for (std::uint32_t row = kHeapManager; row < kHeapManagerEnd; row += 16) {
        Line line("[heapdiag] " + hex32(row));
        // An unmapped row still prints its address, so a gap shows up in the dump as a row without
        // words.
        if (p.mapped(row, 16))
            for (std::uint32_t i = 0; i < 4; ++i) line.hex(" ", p.w(row + 4 * i));
        line.emit();
    }
    // The word at offset 8 of the manager is taken as the first free block. An unmapped manager
    // gives 0, which skips the walk.
    std::uint32_t block = p.mapped(kHeapManager + 8, 4) ? p.w(kHeapManager + 8) : 0;
    for (unsigned index = 0; index < kHeapFreeBlocks && block != 0; ++index) {
        // A block's header is 16 bytes: size at 0, prev at 8, next at 12. A pointer to unmapped
        // memory is reported and ends the walk, since no next word can be read from it.
        if (!p.mapped(block, 16)) {
            Line("[heapdiag-free] invalid=" + hex32(block)).emit();
            return;
        }
        const std::uint32_t size = p.w(block);
        // The end is block plus size: a block at 0x08C00000 of size 0x200 shows end 0x08C00200, to
        // compare with the next block's address.
        Line("[heapdiag-free] index=" + dec(index))
            .hex(" block=", block)
            .hex(" size=", size)
            .hex(" prev=", p.w(block + 8))
            .hex(" next=", p.w(block + 12))
            .hex(" end=", block + size)
            .emit();
        block = p.w(block + 12);
    }
}

void request_alloc_probe(Probe& p, std::uint32_t pc) {
    // Both stay 0 where the pc has no known register for them, and their part of the line is then
    // left out. At 0x08956258, for instance, there is a request in v0 but no manager.
    std::uint32_t manager = 0;
    if (pc == 0x089390AC || pc == 0x08939114) {
        // At these two addresses the manager is in no register used here; its pointer is read from
        // a slot at a fixed offset from gp, so the slot itself must be mapped first.
        const std::uint32_t slot = p.reg(C::kGp) + kGpRequestManager;
        manager = p.mapped(slot, 4) ? p.w(slot) : 0;
    } else if (pc == 0x08939590 || pc == 0x089397CC) {
        manager = p.reg(C::kA0);
    } else if (pc == 0x089395D4 || pc == 0x0893961C || pc == 0x089396D8) {
        manager = p.reg(C::kS0);
    }
    std::uint32_t request = 0;
    if (pc == 0x08939114 || pc == 0x08956258)
        request = p.reg(C::kV0);
    else if (pc == 0x089396D8)
        request = p.reg(C::kS2);
    else if (pc == 0x089397CC)
        request = p.reg(C::kA1);

    Line line("[reqalloc] pc=" + hex32(pc) + " uid=" + std::to_string(runtime_thread_uid()) +
              " gen=" + dec(runtime_thread_switch_generation()));
    line.raw(
        quorvex::register_fields(p.context(), {C::kV0, C::kA0, C::kA1, C::kA2, C::kA3, C::kT0,
                                               C::kT1, C::kS0, C::kS1, C::kS2, C::kSp, C::kRa}));
    if (manager != 0 && p.mapped(manager, kRequestManagerSize))
        line.hex(" manager=", manager)
            .hex(" free_head=", p.w(manager + 6900))
            .hex(" active_head=", p.w(manager + 6908));
    if (request != 0 && p.mapped(request, kRequestSize)) {
        line.hex(" req=", request)
            .hex(" prev=", p.w(request))
            .hex(" next=", p.w(request + 4))
            .dec(" size=", p.w(request + 8));
        request_progress(line, p, request);
    }
    line.emit();
}

void world_stream_probe(Probe& p, const ProbeSettings& settings, std::uint32_t pc) {
    Line line("[worlddiag] pc=" + hex32(pc) + " uid=" + std::to_string(runtime_thread_uid()));
    line.raw(quorvex::register_fields(p.context(), {C::kA0, C::kA1, C::kRa}));
    const std::uint32_t a0 = p.reg(C::kA0);
    std::uint32_t manager;
    // The full dump needs the whole structure mapped. When it is not, the later branch for the
    // same pc still takes a0 as manager, and the check below asks for just the active word.
    if (pc == kWorldStreamCallbackPc && p.mapped(a0, kStreamManagerSize)) {
        line.hex(" req=", p.reg(C::kA1))
            .hex(" f596=", p.w(a0 + 596))
            .hex(" f600=", p.w(a0 + 600))
            .dec(" event=", p.w(a0 + 616))
            .hex(" active=", p.w(a0 + 628))
            .dec(" mode=", p.w(a0 + 636))
            .hex(" work=", p.w(a0 + 640))
            .dec(" limit=", p.w(a0 + 648))
            .dec(" stack=", p.w(a0 + 1036));
        manager = a0;
    } else if (pc == 0x08955E7C || pc == 0x08956258) {
        manager = p.reg(C::kS1);
    } else if (pc == 0x08956408) {
        manager = p.reg(C::kS0);
    } else if (pc == kWorldStreamCallbackPc) {
        manager = a0;
    } else {
        // Used for the listed addresses that have no register case above, such as 0x08953990: the
        // address comes from the settings and not from the guest.
        manager = settings.world_stream_manager;
    }
    if (manager != 0 && p.mapped(manager + kStreamActive, 4))
        line.hex(" manager=", manager)
            .hex(" active_before=", p.w(manager + kStreamActive))
            .hex(" pending_v0=", p.reg(C::kV0));
    line.emit();
}

// The last (manager, file object, active, mode) seen by the probes of one runtime.
struct FileObjectTuple {
    // A manager is compared only when it is nonzero, so this initial 0 makes the first sighting
    // count as a change.
    std::uint32_t manager = 0;
    std::uint32_t object = 0xFFFFFFFF;
    std::uint32_t active = 0xFFFFFFFF;
    std::uint32_t mode = 0xFFFFFFFF;
    friend bool operator==(const FileObjectTuple&, const FileObjectTuple&) = default;
};

// What the world-stream probe last saw of the manager's active word, per run.
struct WorldStreamMemory {
    std::uint32_t active = 0;
    // Keeps the first reading of a run from being reported as a transition from 0.
    bool seen = false;
};

bool is_file_object_pc(std::uint32_t pc) { return pc == 0x08938F7C || pc == 0x089394A4; }

// Gives 0 both for a null file object and for a pc that has none, so callers pair it with
// is_file_object_pc before they treat 0 as null.
std::uint32_t file_object_of(const Probe& p, std::uint32_t pc) {
    if (pc == 0x08938F7C) return p.reg(C::kA0);
    if (pc == 0x089394A4) return p.reg(C::kA1);
    return 0;
}

void file_object_probe(Probe& p, FileObjectTuple& seen, std::uint32_t pc) {
    std::uint32_t manager = 0;
    if (pc == 0x08955DCC)
        manager = p.reg(C::kA0);
    else if (pc == 0x08955DFC || pc == 0x08955E58 || pc == 0x08955E7C)
        manager = p.reg(C::kS1);
    const std::uint32_t object = file_object_of(p, pc);
    const bool manager_mapped = manager != 0 && p.mapped(manager, kFileManagerSize);
    bool changed = false;
    if (manager_mapped) {
        // Only the last tuple is kept. Repeated entries with the same four values stay silent,
        // while two managers entered in turn count as a change each time.
        const FileObjectTuple now{manager, p.w(manager + 624), p.w(manager + 628),
                                  p.w(manager + 636)};
        changed = !(now == seen);
        seen = now;
    }
    // Keeps the output short: an open always prints and so does a null object, but the entries
    // that carry a manager print only when its tuple has changed.
    if (!(pc == kFileOpenPc || (is_file_object_pc(pc) && object == 0) || changed)) return;

    Line line("[fileobj] pc=" + hex32(pc) + " uid=" + std::to_string(runtime_thread_uid()) +
              " name=" + runtime_thread_name());
    line.raw(quorvex::register_fields(
        p.context(), {C::kV0, C::kA0, C::kA1, C::kA2, C::kA3, C::kS0, C::kS1, C::kSp, C::kRa}));
    // At the open address a0 is read as the path, of which at most 512 bytes are shown.
    if (pc == kFileOpenPc) p.quoted_string(line, " path=", p.reg(C::kA0), 512);
    if (manager_mapped)
        line.hex(" manager=", manager)
            .hex(" f596=", p.w(manager + 596))
            .hex(" f600=", p.w(manager + 600))
            .dec(" event=", p.w(manager + 616))
            .hex(" fileobj=", p.w(manager + 624))
            .hex(" active=", p.w(manager + 628))
            .dec(" mode=", p.w(manager + 636))
            .hex(" work=", p.w(manager + 640))
            .dec(" offset=", p.w(manager + 644))
            .dec(" length=", p.w(manager + 648));
    if (object != 0 && p.mapped(object, 16))
        line.hex(" object=", object).raw(" words=").raw(p.words(object, 4));
    line.emit();
}

}  // namespace

// The state behind the three static callbacks; each gets it back from the user pointer registered
// with the probe.
struct DiagnosticProbes::Impl {
    Runtime& runtime;
    // Kept as a member because the destructor removes the probe by this same object.
    quorvex::DispatchProbe probe;
    ProbeSettings settings;
    WorldStreamMemory world_stream;
    FileObjectTuple file_object_seen;

    explicit Impl(Runtime& owner) : runtime(owner) {}

    static bool start_run(void* user) {
        Impl& self = *static_cast<Impl*>(user);
        self.settings = settings_from_environment();
        // The world-stream memory starts afresh with each run, whereas file_object_seen carries
        // over from the run before.
        self.world_stream = {};
        // The result tells the runtime whether this run wants the probes at all.
        return self.settings.any();
    }

    // In their fixed order; false when one of them stopped the runtime.
    static bool before_call(void* user, Runtime& runtime, std::uint32_t pc) {
        Impl& self = *static_cast<Impl*>(user);
        const ProbeSettings& settings = self.settings;
        Probe p(runtime);
        // The printing probes come before the stop that belongs to them, so the line describing
        // the state is out before the runtime halts. The stop switches do not depend on the
        // printing ones and work with those off.
        if (settings.heap && pc == kHeapCallbackPc) heap_probe(p);
        if (settings.request_alloc && one_of(kRequestAllocPcs, pc)) request_alloc_probe(p, pc);
        if (settings.world_stream && one_of(kWorldStreamPcs, pc))
            world_stream_probe(p, settings, pc);
        if (settings.world_stream_stop_at_callback && pc == kWorldStreamCallbackPc) {
            runtime.stop("World-stream diagnostic stop at callback " + hex32(pc));
            return false;
        }
        if (settings.file_object && one_of(kFileObjectPcs, pc))
            file_object_probe(p, self.file_object_seen, pc);
        // Both tests are needed: file_object_of also gives 0 at addresses that carry no file
        // object, and the run must not stop there.
        if (settings.file_object_stop_on_null && is_file_object_pc(pc) &&
            file_object_of(p, pc) == 0) {
            runtime.stop("File-object diagnostic stop before null seek at " + hex32(pc));
            return false;
        }
        return true;
    }

    // The world-stream probe after the call at pc.
    static void after_call(void* user, Runtime& runtime, std::uint32_t pc,
                           std::int32_t uid_before) {
        Impl& self = *static_cast<Impl*>(user);
        if (!self.settings.world_stream) return;
        WorldStreamMemory& seen = self.world_stream;
        Probe p(runtime);
        // This is the configured manager, unlike world_stream_probe, which often takes it from a
        // register; the lines before and after one call can therefore name different managers.
        const std::uint32_t manager = self.settings.world_stream_manager;
        if (manager == 0 || !p.mapped(manager + kStreamActive, 4)) return;
        const std::uint32_t active = p.w(manager + kStreamActive);
        // The two uids differ when the call ended on another guest thread than it began on.
        const std::string ids = " uid_before=" + std::to_string(uid_before) +
                                " uid_after=" + std::to_string(runtime_thread_uid()) +
                                " manager=" + hex32(manager);
        const std::uint32_t next_pc = p.context().pc;
        // Checked after every dispatched call and not just the listed ones, so a change is pinned
        // to the call during which it appeared. An active word going from 0 to a mapped request
        // prints the request's progress too; going back to 0 prints the transition alone.
        if (seen.seen && active != seen.active) {
            Line line("[worlddiag-transition] dispatch_pc=" + hex32(pc) + ids + " active=" +
                      hex32(seen.active) + "->" + hex32(active) + " next_pc=" + hex32(next_pc));
            if (active != 0 && p.mapped(active, kRequestSize)) request_progress(line, p, active);
            line.emit();
        }
        // Stored after the comparison, or no transition would ever be found. An unmapped manager
        // returns earlier and leaves the old value in place.
        seen.seen = true;
        seen.active = active;
        if (one_of(kWorldStreamAfterPcs, pc))
            Line("[worlddiag-after] dispatch_pc=" + hex32(pc) + ids +
                 " active_after=" + hex32(active) + " next_pc=" + hex32(next_pc))
                .emit();
    }
};

DiagnosticProbes::DiagnosticProbes(Runtime& runtime) : impl(std::make_unique<Impl>(runtime)) {
    // The callbacks get the Impl and not this object. It is on the heap, so its address stays the
    // same for as long as the probe is registered.
    impl->probe = {&Impl::start_run, &Impl::before_call, &Impl::after_call, impl.get()};
    quorvex::add_runtime_dispatch_probe(runtime, impl->probe);
}

// The probe is removed before impl is destroyed, so the runtime is not left with a pointer to
// freed state. The runtime must therefore outlive this object.
DiagnosticProbes::~DiagnosticProbes() {
    quorvex::remove_runtime_dispatch_probe(impl->runtime, impl->probe);
}

}  // namespace varnel::tq
