/*
 * Serves the guest's sceGe_user calls by running display lists inside the call that enqueues them
 * or moves their stall address. Both paths lead to run_ge_list, which gives the interpreter its
 * sinks, runs it from the list's saved position and stores where it stopped. GeListState holds the
 * lists, the callback records and the one interpreter they share. A list that stops short of its
 * END keeps done false, which sceGeListSync reports as still pending. Signals go back to the guest
 * as interrupts queued on the kernel.
 */
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "gpu/ge/media_services.h"
#include "gpu/ge/media_state.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "platform/log_once.h"
#include "runtime/memory/memory.h"
#include "runtime/runtime.h"

namespace varnel {
namespace {

// The interpreter stops on an exact match of address and stall, so both are stored without their
// top four bits: 0x48801000 becomes 0x08801000.
constexpr std::uint32_t kAddressMask = 0x0FFFFFFF;
constexpr std::uint32_t kUnknownList = 0x800200D2;
// The interpreter sets this bit on a FINISH code and cuts a SIGNAL code to 16 bits, so the two
// can't be confused.
constexpr std::uint32_t kFinishBit = 0x10000;

// SIGNAL and FINISH become guest interrupts calling the list's callback handlers.
void queue_signal(Kernel& kernel, const GeCallback* callback, std::uint32_t code,
                  std::uint32_t address) {
    // A list whose callback id has no record arrives here with null, and its signals are dropped.
    if (callback == nullptr) return;
    const bool finish = (code & kFinishBit) != 0;
    const std::uint32_t handler = finish ? callback->finish_function : callback->signal_function;
    if (handler == 0) return;
    InterruptCall call;
    call.handler = handler;
    // Code 0x10005 is a FINISH with argument 5: the finish handler gets 5, its registered argument
    // and the address after the command.
    call.arguments = {code & 0xFFFF, finish ? callback->finish_argument : callback->signal_argument,
                      address, 0};
    call.count = 4;
    kernel.queue_interrupt(std::move(call));
}

// Starts and resumes alike: list.pc is the starting point and is overwritten with the stopping
// point, so a second call goes on where the first left off.
void run_ge_list(quorvex::Runtime& runtime, Kernel& kernel, GeListState& m, std::uint32_t id) {
    const auto found = m.ge_lists.find(id);
    if (found == m.ge_lists.end()) return;
    GeList& list = found->second;
    const auto started = std::chrono::steady_clock::now();

    const auto callback = m.ge_callbacks.find(list.callback_id);
    const GeCallback* record = callback == m.ge_callbacks.end() ? nullptr : &callback->second;
    // Callbacks are only erased by sceGeUnsetCallback, which runs no list, so the record
    // outlives every signal of this run; later runs install their own.
    m.ge.set_signal_sink([&kernel, record](std::uint32_t code, std::uint32_t address) {
        queue_signal(kernel, record, code, address);
    });
    // Without an active renderer the draw sink stays empty, while signals and block transfers
    // still work.
    if (gpu::RendererHooks* r = active_renderer()) {
        if (r->begin_display_list) r->begin_display_list();
        m.ge.set_raw_vertices(r->gpu_decode && r->gpu_decode(),
                              r->check_gpu_decode && r->check_gpu_decode());
        quorvex::GuestMemory& memory = runtime.memory();
        m.ge.set_draw_sink([r, &memory](const gpu::DrawCall& draw) {
            if (r->submit) r->submit(draw, memory);
        });
    }
    m.ge.set_transfer_sink([&runtime](const gpu::BlockTransfer& transfer) {
        ge::perform_block_transfer(runtime.memory(), transfer);
    });

    // Becomes true only at an END; a stop at the stall address, at unmapped memory or at the
    // command limit leaves the list pending.
    bool reached_end = false;
    try {
        list.pc = m.ge.execute(runtime.memory(), list.pc, list.stall, reached_end);
        list.done = reached_end;
    } catch (const std::exception& error) {
        log_once("ge-list-error", std::string("[ge] display list aborted: ") + error.what());
        // The throw skipped the assignment to list.pc, so the old position remains; done lets
        // sceGeDrawSync erase the aborted list.
        list.done = true;
    } catch (...) {
        log_once("ge-list-error", "[ge] display list aborted: Unknown exception");
        list.done = true;
    }
    // Reached after an error too, since both handlers swallow it. These sinks hold pointers and
    // references taken for this run, so they go with it.
    m.ge.set_draw_sink({});
    m.ge.set_transfer_sink({});
    if (MediaHostHooks& host = media_host_hooks(); host.add_render_time)
        host.add_render_time(std::chrono::steady_clock::now() - started);
}

std::uint32_t sceGeEdramGetAddr() { return 0x04000000; }
std::uint32_t sceGeEdramGetSize() { return 0x00200000; }
std::uint32_t sceGeNothing() { return 0; }

// The guest's callback block, little-endian words.
struct GuestGeCallback {
    std::uint32_t signal_function;
    std::uint32_t signal_argument;
    std::uint32_t finish_function;
    std::uint32_t finish_argument;
};

// The four words are copied into the record, so later guest writes to its block don't alter it.
// Ids come from a counter that this call only moves up.
std::uint32_t sceGeSetCallback(GeListState& m, GuestPtr<GuestGeCallback> block) {
    const GuestGeCallback words = block.load();
    GeCallback callback;
    callback.signal_function = words.signal_function;
    callback.signal_argument = words.signal_argument;
    callback.finish_function = words.finish_function;
    callback.finish_argument = words.finish_argument;
    const std::int32_t id = m.next_callback_id++;
    m.ge_callbacks[id] = callback;
    return static_cast<std::uint32_t>(id);
}

std::uint32_t sceGeUnsetCallback(GeListState& m, std::int32_t id) {
    // A signal sink left from the last run may point at the record: drop it with the record.
    if (m.ge_callbacks.erase(id) != 0) m.ge.set_signal_sink({});
    return 0;
}

std::uint32_t sceGeListEnQueue(quorvex::Runtime& runtime, Kernel& kernel, GeListState& m,
                               std::uint32_t address, std::uint32_t stall,
                               std::int32_t callback_id) {
    const std::uint32_t id = m.next_list_id++;
    // The entry must be in the map before the run, because run_ge_list finds it by id. A stall of
    // 0 stays 0 under the mask and means no stall.
    m.ge_lists[id] = GeList{address & kAddressMask, stall & kAddressMask, callback_id, false};
    // Counted once per enqueue; resuming through sceGeListUpdateStallAddr adds nothing.
    if (MediaHostHooks& host = media_host_hooks(); host.count_display_list)
        host.count_display_list();
    run_ge_list(runtime, kernel, m, id);
    return id;
}

std::uint32_t sceGeListUpdateStallAddr(quorvex::Runtime& runtime, Kernel& kernel, GeListState& m,
                                       std::uint32_t id, std::uint32_t stall) {
    const auto found = m.ge_lists.find(id);
    if (found == m.ge_lists.end()) return kUnknownList;
    found->second.stall = stall & kAddressMask;
    run_ge_list(runtime, kernel, m, id);
    return 0;
}

// The lists run at once on the host, but on the console a sync in mode 0 with a list still
// queued waits for the engine, and the other ready threads run meanwhile; mode 1 only peeks.
constexpr std::uint32_t kSyncWait = 0;

void sceGeListSync(Kernel& kernel, quorvex::AllegrexContext& context, const GeListState& m,
                   std::uint32_t id, std::uint32_t mode) {
    const auto found = m.ge_lists.find(id);
    // An unknown id answers 0 like a finished list, since sceGeDrawSync erases finished lists
    // whose ids the guest may still hold. 2 means the list has not reached its END.
    const std::uint32_t answer = found == m.ge_lists.end() || found->second.done ? 0 : 2;
    if (found == m.ge_lists.end() || mode != kSyncWait) return kernel.finish(context, answer);
    kernel.finish_after_wait(context, answer);
}

void sceGeDrawSync(Kernel& kernel, quorvex::AllegrexContext& context, GeListState& m,
                   std::uint32_t mode) {
    // Taken before the erase, so lists that have already finished still make the first mode 0 sync
    // wait; the next one returns at once if the map is then empty.
    const bool queued = !m.ge_lists.empty();
    std::erase_if(m.ge_lists, [](const auto& entry) { return entry.second.done; });
    if (!queued || mode != kSyncWait) return kernel.finish(context, 0);
    kernel.finish_after_wait(context, 0);
}

}  // namespace

namespace ge {

void perform_block_transfer(quorvex::GuestMemory& memory, const gpu::BlockTransfer& t) {
    gpu::RendererHooks* r = active_renderer();
    // Comes before the first row is read, so the copy picks up whatever the hook writes back to
    // guest memory.
    if (r != nullptr && r->read_back_framebuffer) r->read_back_framebuffer(t.src_address, memory);
    // 64-bit offsets: guest strides and sizes are unchecked, and a wrapped one would pass.
    const std::uint64_t bpp = t.bytes_per_pixel;
    const std::uint64_t row_bytes = static_cast<std::uint64_t>(t.width) * bpp;
    for (std::uint32_t row = 0; row < t.height; ++row) {
        // Strides and x count pixels, not bytes: with 2 bytes per pixel, stride 512, x 16 and y
        // 10, row 0 starts (10 * 512 + 16) * 2 = 10272 bytes past the address.
        const std::uint64_t src =
            t.src_address +
            ((static_cast<std::uint64_t>(t.src_y) + row) * t.src_stride + t.src_x) * bpp;
        const std::uint64_t dst =
            t.dst_address +
            ((static_cast<std::uint64_t>(t.dst_y) + row) * t.dst_stride + t.dst_x) * bpp;
        const std::uint8_t* from =
            src <= 0xFFFFFFFFu ? memory.raw_pointer(static_cast<std::uint32_t>(src), row_bytes)
                               : nullptr;
        std::uint8_t* to = dst <= 0xFFFFFFFFu
                               ? memory.raw_pointer(static_cast<std::uint32_t>(dst), row_bytes)
                               : nullptr;
        // Each row is checked on its own, so rows before the first bad one stay copied.
        if (from == nullptr || to == nullptr) {
            log_once("ge-transfer-range", "[ge] block transfer outside guest memory skipped");
            return;
        }
        // Source and destination may overlap within a row, which memcpy would not allow.
        std::memmove(to, from, row_bytes);
    }
    if (r != nullptr && r->begin_display_list) r->begin_display_list();
}

}  // namespace ge

void register_ge(HleRegistrar& registrar) {
    constexpr std::string_view module = "sceGe_user";
    registrar.add<&sceGeEdramGetAddr>(module, "sceGeEdramGetAddr");
    registrar.add<&sceGeEdramGetSize>(module, "sceGeEdramGetSize");
    registrar.add<&sceGeNothing>(module, "sceGeEdramSetAddrTranslation");
    registrar.add<&sceGeSetCallback>(module, "sceGeSetCallback");
    registrar.add<&sceGeUnsetCallback>(module, "sceGeUnsetCallback");
    registrar.add<&sceGeListEnQueue>(module, "sceGeListEnQueue");
    // Enqueueing at the head shares the handler, as either call runs its list before returning.
    registrar.add<&sceGeListEnQueue>(module, "sceGeListEnQueueHead");
    registrar.add<&sceGeListUpdateStallAddr>(module, "sceGeListUpdateStallAddr");
    registrar.add<&sceGeListSync>(module, "sceGeListSync");
    registrar.add<&sceGeDrawSync>(module, "sceGeDrawSync");
    registrar.add<&sceGeNothing>(module, "sceGeBreak");
    registrar.add<&sceGeNothing>(module, "sceGeContinue");
}

}  // namespace varnel
