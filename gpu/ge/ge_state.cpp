/*
 * Walks a display list word by word out of guest memory, handling control flow here and passing
 * draws and state commands to other methods. Each turn of the loop in execute picks the next
 * address, which jumps, calls and returns replace. The call stack and registers live in GeState
 * and outlast a run, so a list stopped at its stall address can be resumed from the address
 * execute returned. Signals leave through the sink during the run.
 */
#include "gpu/ge/ge_state.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "gpu/ge/ge_perf.h"
#include "platform/log_once.h"
#include "profile/env.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {

GePerfHooks& ge_perf_hooks() {
    // The host's timing hooks, set as the program starts: the same for every run.
    static GePerfHooks hooks;
    return hooks;
}

namespace {

struct ListTrace {
    bool enabled = false;
    std::uint64_t first = 0;
    std::uint64_t count = 1;
    std::uint64_t runs = 0;
};

// With the value "5:3" runs 5, 6 and 7 are traced; "5" alone traces just run 5. A value that does
// not parse leaves the trace off.
ListTrace& list_trace() {
    // The switch, read once; it picks lists by their number in the process, counted in `runs`.
    static ListTrace trace = [] {
        ListTrace t;
        const std::optional<std::string> value = env("TRACE_GE_LIST");
        if (!value) return t;
        const std::string& text = *value;
        const std::size_t colon = text.find(':');
        std::uint64_t first = 0, count = 1;
        if (!quorvex::parse_c_unsigned(std::string_view(text).substr(0, colon), first)) return t;
        if (colon != std::string::npos &&
            !quorvex::parse_c_unsigned(std::string_view(text).substr(colon + 1), count))
            return t;
        t.enabled = true;
        t.first = first;
        t.count = count;
        return t;
    }();
    return trace;
}

// Limits the printed lines of one run; the list itself runs on past it.
constexpr std::uint32_t kTracedCommands = 20000;

// The RAM words of a list are read straight from the backing bytes; everything else goes
// through the checked accessors.
bool read_word(const quorvex::GuestMemory& memory, std::uint32_t address, std::uint32_t& word) {
    // An address below the RAM base wraps to a huge offset and fails the size test. Comparing the
    // bytes left, not off + 4, avoids a second wrap: with 2 bytes left the fast path is refused.
    const std::uint32_t off =
        quorvex::GuestMemory::canonical(address) - quorvex::GuestMemory::kRamBase;
    if (off < memory.size() && memory.size() - off >= 4) {
        std::memcpy(&word, memory.bytes().data() + off, 4);
        return true;
    }
    if (!memory.contains(address, 4)) return false;
    word = memory.load32(address);
    return true;
}

}  // namespace

// Both callers of push_call check the depth limit first, so this one reservation covers the
// deepest stack.
GeState::GeState() { call_stack.reserve(kCallDepthLimit); }

void GeState::push_call(std::uint32_t return_address) { call_stack.push_back(return_address); }

std::uint32_t GeState::execute(const quorvex::GuestMemory& memory, std::uint32_t address,
                               std::uint32_t stall, bool& reached_end) {
    using C = GeCommand;
    reached_end = false;
    // The matrices start as zeros, so a zero in this corner marks them as not set up; all four
    // then become identity.
    if (world[15] == 0.0f) {
        for (float* m : {world, view, projection, texgen}) {
            std::memset(m, 0, 16 * sizeof(float));
            m[0] = m[5] = m[10] = m[15] = 1.0f;
        }
    }
    ListTrace& trace = list_trace();
    const std::uint64_t run = trace.runs++;
    // Subtracting after the first test keeps a huge count from overflowing, as first + count
    // could.
    const bool traced = trace.enabled && run >= trace.first && run - trace.first < trace.count;
    if (traced)
        std::fprintf(stderr, "[ge-list] run %llu from %s\n", static_cast<unsigned long long>(run),
                     quorvex::hex32(address).c_str());

    for (std::uint32_t executed = 0; executed < kCommandLimit; ++executed) {
        // Tested before the read, so the word at the stall address is not run and the next run
        // begins with it.
        if (stall != 0 && address == stall) return address;
        std::uint32_t word;
        if (!read_word(memory, address, word)) return address;
        if (traced && executed < kTracedCommands)
            std::fprintf(stderr, "[ge-list] %s %s\n", quorvex::hex32(address).c_str(),
                         quorvex::hex32(word).c_str());
        const std::uint32_t opcode = word >> 24;
        const std::uint32_t argument = word & 0xFFFFFF;
        std::uint32_t next = address + 4;
        // The commands the table flags `list` run here; every other one goes to its handler.
        switch (ge_command_of(word)) {
        case C::prim: draw_primitive(memory, argument); break;
        case C::bezier:
        case C::spline: draw_patch(memory, opcode, argument); break;
        // Base supplies the high bits: argument 0x801000 with base 0x08000000 and offset 0 gives
        // 0x08801000. The mask also aligns the target to a word.
        case C::jump: next = ((argument | base) + offset) & 0x0FFFFFFC; break;
        case C::bounding_jump: break;
        case C::call:
            if (call_stack.size() >= kCallDepthLimit) {
                log_once("ge-call-depth",
                         "[ge] display list calls nest deeper than 1024; further CALLs skipped");
                break;
            }
            push_call(address + 4);
            next = ((argument | base) + offset) & 0x0FFFFFFC;
            break;
        case C::ret:
            // A RET with nothing to return to falls through to the next command.
            if (!call_stack.empty()) {
                next = call_stack.back();
                call_stack.pop_back();
            }
            break;
        case C::end: reached_end = true; return address + 4;
        case C::signal: {
            const std::uint32_t behaviour = argument >> 16;
            if (behaviour < 0x10) {
                if (signal_sink) signal_sink(argument & 0xFFFF, address + 4);
                break;
            }
            // Behaviours 0x10 to 0x12 are a jump, a call and a return, made of a SIGNAL and the
            // END after it. Both words are consumed together, so that END does not stop the list
            // and the sink is not called.
            std::uint32_t end_word = 0;
            if (behaviour <= 0x12 && read_word(memory, address + 4, end_word) &&
                ge_command_of(end_word) == C::end) {
                // The SIGNAL gives the upper half and the END the lower: 0x880 and 0x1000 make
                // 0x08801000.
                const std::uint32_t target = ((argument & 0xFFF) << 16) | (end_word & 0xFFFC);
                next = address + 8;
                if (behaviour == 0x10) {
                    next = target;
                } else if (behaviour == 0x11) {
                    if (call_stack.size() >= kCallDepthLimit) {
                        log_once("ge-call-depth",
                                 "[ge] display list calls nest deeper than 1024; further CALLs "
                                 "skipped");
                    } else {
                        // Returns past the END of the pair, hence 8 and not 4.
                        push_call(address + 8);
                        next = target;
                    }
                } else if (!call_stack.empty()) {
                    next = call_stack.back();
                    call_stack.pop_back();
                }
                break;
            }
            // Reported as the signal's number over the behaviour it does not know.
            trace_unhandled((ge_number(C::signal) << 8) | behaviour, argument);
            break;
        }
        case C::finish:
            // Bit 16 tells the sink this is a FINISH. The loop goes on, as it takes an END to
            // finish the list.
            if (signal_sink) signal_sink((argument & 0xFFFF) | 0x10000, address + 4);
            break;
        // Later relative addresses count from the ORIGIN command itself.
        case C::origin: offset = address; break;
        case C::view_select:
            view_source = address;
            handle_command(memory, opcode, argument);
            break;
        default: handle_command(memory, opcode, argument); break;
        }
        address = next;
    }
    // The command limit ran out: reached_end is still false, so the caller can resume from here.
    return address;
}

}  // namespace varnel::gpu
