// Fuzzes the keyboard's two text conversions and sequences of utility-dialog calls on arbitrary
// parameter-block bytes, console answers and interface answers. Guest memory errors are the
// expected outcome of bad addresses; anything else (a crash, a sanitizer report, a conversion
// that breaks its bounds) is a finding.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "app/system/guest_system.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"
#include "uibase/seam/system_dialog.h"
#include "utility/console_input.h"
#include "utility/register_utility.h"
#include "utility/utf16_text.h"

namespace {

constexpr std::uint32_t kArea = 0x08A00000;  // blocks, fields and texts lie here
// Holds all 128 short addresses that run() can form: 0x7F * 0x40 = 0x1FC0 is the highest.
constexpr std::uint32_t kAreaSize = 0x2000;

// The order is part of the input format: an op byte modulo the count picks the index, so moving an
// entry changes what a stored input does.
constexpr const char* kFunctions[] = {
    "sceUtilityOskInitStart",
    "sceUtilityOskUpdate",
    "sceUtilityOskGetStatus",
    "sceUtilityOskShutdownStart",
    "sceUtilityMsgDialogInitStart",
    "sceUtilityMsgDialogUpdate",
    "sceUtilityMsgDialogGetStatus",
    "sceUtilityMsgDialogShutdownStart",
    "sceUtilityGamedataInstallInitStart",
    "sceUtilityGamedataInstallUpdate",
    "sceUtilityGamedataInstallGetStatus",
    "sceUtilityGamedataInstallShutdownStart",
    "sceUtilityGamedataInstallAbort",
};
constexpr std::size_t kFunctionCount = std::size(kFunctions);

// A cursor over the fuzz bytes. Past the end byte() gives 0 without moving, so readers need no
// length checks, and a word cut after 01 02 reads as 0x00000201.
struct Input {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool empty() const { return at >= bytes.size(); }
    std::uint8_t byte() { return empty() ? 0 : bytes[at++]; }
    std::uint32_t word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= std::uint32_t{byte()} << (8 * i);
        return value;
    }
    // The length byte gives 0 to 23 characters, fewer if the input ends. They may be invalid UTF-8
    // or contain NULs.
    std::string line() {
        const std::size_t length = byte() % 24;
        std::string text;
        for (std::size_t i = 0; i < length && !empty(); ++i) text += static_cast<char>(byte());
        return text;
    }
};

struct Fuzzer {
    varnel::GuestSystem system{32u << 20};
    quorvex::Runtime& runtime = system.runtime();
    std::vector<std::uint32_t> nids;
    // Optional so that it can be built in the constructor body, after the kernel is installed and
    // the NID rows are added.
    std::optional<varnel::HleRegistrar> registrar;
    varnel::ui::DialogCallback dialog_answer;
    varnel::ui::DialogCallback input_answer;
    // Set only while run() is active. The console reader dereferences it, so guest calls belong
    // inside run().
    Input* input = nullptr;

    Fuzzer() {
        system.kernel().install(runtime, 0x0880F000, 0x08900000);
        system.kernel().start_loader_thread(runtime.cpu(), 0x08804000);
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        registrar.emplace(runtime);
        // Names form the outer loop so that nids[i] belongs to kFunctions[i]. A missing or doubled
        // row would shift the indexes, which the size check below catches.
        for (const char* name : kFunctions) {
            for (const auto& row : runtime.nids().all())
                if (row.module == "sceUtility" && row.name == name) nids.push_back(row.nid);
        }
        if (nids.size() != kFunctionCount) std::abort();
        // Console answers come from the same byte stream as the steps. Exhausted input or a byte
        // divisible by 4 means no line.
        varnel::set_console_line_reader([this]() -> std::optional<std::string> {
            if (input->empty() || input->byte() % 4 == 0) return std::nullopt;
            return input->line();
        });
    }

    // Accepts every request but only keeps its callback, so other guest calls can run before a
    // later step answers it. A new request replaces a callback still waiting.
    void attach() {
        varnel::ui::DialogPresenter presenter;
        presenter.open_system_dialog = [this](varnel::ui::DialogKind,
                                              const varnel::ui::DialogRequest&,
                                              varnel::ui::DialogCallback callback) {
            dialog_answer = std::move(callback);
            return true;
        };
        presenter.dismiss_system_dialog = [this] { dialog_answer = nullptr; };
        presenter.open_game_text_input = [this](const varnel::ui::TextInputRequest&,
                                                varnel::ui::DialogCallback callback) {
            input_answer = std::move(callback);
            return true;
        };
        varnel::ui::attach_dialog_presenter(std::move(presenter));
    }

    // A byte divisible by 3 answers with no value; otherwise the answer is a line, possibly empty.
    std::optional<std::string> answer(Input& in) {
        if (in.byte() % 3 == 0) return std::nullopt;
        return in.line();
    }

    void call(std::size_t function, std::uint32_t a0) {
        quorvex::AllegrexContext& cpu = runtime.cpu();
        cpu.gpr[quorvex::AllegrexContext::kA0] = a0;
        try {
            runtime.invoke_import("sceUtility", nids[function], cpu);
        } catch (const quorvex::Error&) {
            // A block or field outside guest memory.
        }
    }

    // Plays one input: the first byte sizes the parameter block, the block bytes follow, and the
    // rest are steps. The guest system outlives the input, so the presenter, the kept callbacks
    // and the block area are reset first.
    void run(Input& in) {
        input = &in;
        varnel::register_utility(*registrar, "ms0");
        varnel::ui::detach_dialog_presenter();
        dialog_answer = nullptr;
        input_answer = nullptr;
        quorvex::GuestMemory& memory = runtime.memory();
        // A first byte of 3 takes 24 bytes from the input. The rest of the area is zeroed, so no
        // block bytes of an earlier input remain there.
        const std::size_t block_bytes = std::min<std::size_t>(in.byte() * 8u, kAreaSize);
        for (std::uint32_t i = 0; i < kAreaSize; ++i)
            memory.store8(kArea + i, i < block_bytes ? in.byte() : 0);
        // At most 64 steps. Operands missing at the end read as 0, so a final lone op byte is
        // called with kArea.
        for (int step = 0; step < 64 && !in.empty(); ++step) {
            const std::uint8_t op = in.byte();
            // 0xFD to 0xFF are interface steps; lower values call a guest function, for example 17
            // % 13 = 4, sceUtilityMsgDialogInitStart.
            if (op == 0xFF) {
                attach();
            } else if (op == 0xFE) {
                // The callback moves to a local first, so a dismissal or new request during the
                // call cannot destroy it while it runs. Answer bytes are consumed only if a
                // callback was waiting.
                if (auto done = std::move(dialog_answer)) done(answer(in));
                dialog_answer = nullptr;
            } else if (op == 0xFD) {
                if (auto done = std::move(input_answer)) done(answer(in));
                input_answer = nullptr;
            } else {
                const std::uint8_t where = in.byte();
                // A where byte of 0x05 gives 0x08A00140. With the top bit set, the next four bytes
                // replace this with an arbitrary address.
                std::uint32_t a0 = kArea + (where & 0x7F) * 0x40;
                if ((where & 0x80) != 0) a0 = in.word();
                call(op % kFunctionCount, a0);
            }
        }
        // The Input is the caller's local, so the pointer must not outlast this call.
        input = nullptr;
    }
};

// Checks bounds on arbitrary UTF-8, then reads the same bytes as UTF-16 and requires them to
// survive the way there and back. The first two bytes are the capacity, low byte first.
void fuzz_conversions(std::span<const std::uint8_t> data) {
    if (data.size() < 2) return;
    const std::uint32_t capacity = data[0] | std::uint32_t{data[1]} << 8;
    const std::string_view text(reinterpret_cast<const char*>(data.data() + 2), data.size() - 2);
    const std::vector<std::uint16_t> units = varnel::utf8_to_utf16(text, capacity);
    // Capacity 0 must give nothing; any other must give at least the NUL and at most capacity
    // units.
    if (capacity == 0 ? !units.empty() : units.empty() || units.size() > capacity) std::abort();
    if (!units.empty() && units.back() != 0) std::abort();

    // An odd last byte is dropped: five bytes make two units.
    std::vector<std::uint16_t> guest(text.size() / 2);
    for (std::size_t i = 0; i < guest.size(); ++i)
        guest[i] = static_cast<std::uint16_t>(static_cast<std::uint8_t>(text[2 * i]) |
                                              static_cast<std::uint8_t>(text[2 * i + 1]) << 8);
    const std::string utf8 = varnel::utf16_to_utf8(guest);
    // One unit takes at most three bytes, and a pair takes four for two units.
    if (utf8.size() > 3 * guest.size()) std::abort();
    // Reading back what was written gives the same units, lone surrogates included.
    const std::vector<std::uint16_t> again =
        varnel::utf8_to_utf16(utf8, static_cast<std::uint32_t>(guest.size() + 1));
    std::size_t stop = 0;
    while (stop < guest.size() && guest[stop] != 0) ++stop;
    // Reading ends at the first NUL, so only the units before it return, plus a new NUL: {'a', 0,
    // 'b'} comes back as {'a', 0}.
    if (again.size() != stop + 1) std::abort();
    for (std::size_t i = 0; i < stop; ++i)
        if (again[i] != guest[i]) std::abort();
}

}  // namespace

// The dialogs' lines are dropped: the fuzzer runs millions of calls.
struct Discard : std::streambuf {
    // Returning the character reports success, so the streams do not enter a failed state.
    int overflow(int c) override { return c; }
};

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Static because both streams keep the pointer after this function returns.
    static Discard sink;
    std::cout.rdbuf(&sink);
    std::cerr.rdbuf(&sink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first call and reused, so inputs share one guest system.
    static Fuzzer fuzzer;
    if (size == 0) return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    // The first byte's parity picks the target: even for the conversions, odd for a call sequence.
    if (data[0] % 2 == 0) {
        fuzz_conversions(bytes);
    } else {
        Input in{bytes};
        fuzzer.run(in);
    }
    return 0;
}
