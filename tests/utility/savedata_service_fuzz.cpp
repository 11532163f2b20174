// Fuzzes the save-data service: InitStart over arbitrary parameter-block bytes in every mode,
// then polls, answers of the slot list (console and interface) and ShutdownStart, against a real
// scratch memory stick. Guest memory errors are the expected outcome of bad addresses; a crash,
// a sanitizer report or a file outside the memory stick is a finding.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>
#include <streambuf>
#include <string>

#include "app/system/guest_system.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"
#include "tests/savedata/fuzz_work_folder.h"
#include "uibase/seam/system_dialog.h"
#include "utility/console_input.h"
#include "utility/savedata_service.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kBlock = 0x08A00000;
constexpr std::uint32_t kAreaSize = 0x1000;  // the block and what its addresses may point at
constexpr std::uint32_t kModes = 24;         // every mode and one unknown

// The block's words that hold guest addresses: save-name list, data buffer, the four file
// records, the three size records and the id list.
constexpr std::uint32_t kAddressFields[] = {96,   116,  1412, 1428, 1444,
                                            1460, 1488, 1492, 1496, 1524};

constexpr const char* kFunctions[] = {
    "sceUtilitySavedataInitStart",
    "sceUtilitySavedataUpdate",
    "sceUtilitySavedataGetStatus",
    "sceUtilitySavedataShutdownStart",
};

struct Input {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool empty() const { return at >= bytes.size(); }
    std::uint8_t byte() { return empty() ? 0 : bytes[at++]; }
};

struct Fuzzer {
    savedata_fuzz::WorkFolder sandbox{"savedata-service-fuzz"};
    fs::path stick = sandbox.path() / "ms0";
    varnel::GuestSystem system{32u << 20};
    quorvex::Runtime& runtime = system.runtime();
    std::optional<varnel::HleRegistrar> registrar;
    std::uint32_t nids[4] = {};
    varnel::ui::DialogCallback answer;
    Input* input = nullptr;

    Fuzzer() {
        system.kernel().install(runtime, 0x0880F000, 0x08900000);
        system.kernel().start_loader_thread(runtime.cpu(), 0x08804000);
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        registrar.emplace(runtime);
        for (std::size_t i = 0; i < std::size(kFunctions); ++i) {
            for (const auto& row : runtime.nids().all())
                if (row.module == "sceUtility" && row.name == kFunctions[i]) nids[i] = row.nid;
            if (nids[i] == 0) std::abort();
        }
        fs::create_directories(stick);
        varnel::set_console_line_reader([this]() -> std::optional<std::string> {
            if (input == nullptr || input->empty() || input->byte() % 4 == 0) return std::nullopt;
            std::string line;
            const std::size_t length = input->byte() % 4;
            for (std::size_t i = 0; i < length; ++i)
                line += static_cast<char>('0' + input->byte() % 10);
            return line;
        });
    }

    void call(std::size_t function, std::uint32_t a0) {
        quorvex::AllegrexContext& cpu = runtime.cpu();
        cpu.gpr[quorvex::AllegrexContext::kA0] = a0;
        try {
            runtime.invoke_import("sceUtility", nids[function], cpu);
        } catch (const quorvex::Error&) {
            // A block, buffer or record outside guest memory.
        }
    }

    // Only the memory stick may change: nothing lands beside it.
    void check_sandbox() {
        std::error_code ec;
        for (fs::directory_iterator it(sandbox.path(), ec), end; !ec && it != end; it.increment(ec))
            if (it->path() != stick) std::abort();
    }

    void run(Input& in) {
        input = &in;
        varnel::register_savedata(*registrar, stick);
        varnel::ui::detach_dialog_presenter();
        answer = nullptr;
        if (in.byte() % 2 == 0) {
            varnel::ui::DialogPresenter presenter;
            presenter.open_system_dialog = [this](varnel::ui::DialogKind,
                                                  const varnel::ui::DialogRequest&,
                                                  varnel::ui::DialogCallback callback) {
                answer = std::move(callback);
                return true;
            };
            presenter.dismiss_system_dialog = [this] { answer = nullptr; };
            varnel::ui::attach_dialog_presenter(std::move(presenter));
        }
        quorvex::GuestMemory& memory = runtime.memory();
        const std::uint32_t mode = in.byte() % kModes;
        for (std::uint32_t i = 0; i < kAreaSize; ++i) memory.store8(kBlock + i, in.byte());
        memory.store32(kBlock + 48, mode);
        // Most address words point into the area, so that the operations get past them; the
        // rest keep their arbitrary values.
        for (const std::uint32_t field : kAddressFields) {
            const std::uint8_t choice = in.byte();
            if (choice % 4 != 0)
                memory.store32(kBlock + field,
                               kBlock + (memory.load32(kBlock + field) % kAreaSize));
        }
        call(0, kBlock);
        for (int step = 0; step < 16 && !in.empty(); ++step) {
            const std::uint8_t op = in.byte();
            if (op >= 0xF0) {
                if (auto done = std::move(answer)) {
                    std::optional<std::string> text;
                    if (op % 2 == 0) text = std::string(1, static_cast<char>('A' + op % 16));
                    done(text);
                }
            } else {
                call(1 + op % 3, 0);
            }
        }
        call(3, 0);
        input = nullptr;
        check_sandbox();
        std::error_code ec;
        fs::remove_all(stick / "PSP", ec);
    }
};

// The service's lines are dropped: the fuzzer runs many thousands of calls.
struct Discard : std::streambuf {
    int overflow(int c) override { return c; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static Discard sink;
    std::cerr.rdbuf(&sink);
    std::cout.rdbuf(&sink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fuzzer fuzzer;
    Input in{std::span(data, size)};
    fuzzer.run(in);
    return 0;
}
