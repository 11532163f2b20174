#pragma once
// A guest system with the utility module registered, guest parameter blocks in its RAM, the
// console fallback fed from a list of lines, and a fake interface that keeps each request and
// answers when the test says so (on the test's, i.e. the main, thread).

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hle/kernel/hle_registrar.h"
#include "runtime/memory/memory.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"
#include "tests/hle/kernel/kernel_test_support.h"
#include "uibase/seam/system_dialog.h"
#include "utility/console_input.h"
#include "utility/register_utility.h"

namespace varnel::testing {

// Kept requests of the fake interface; answer() calls the latest callback.
struct FakePresenter {
    struct Dialog {
        ui::DialogKind kind;
        ui::DialogRequest request;
        ui::DialogCallback callback;
    };
    std::vector<Dialog> dialogs;
    std::vector<ui::TextInputRequest> inputs;
    ui::DialogCallback input_callback;
    int dismissals = 0;

    ui::DialogPresenter presenter() {
        ui::DialogPresenter attached;
        attached.open_system_dialog = [this](ui::DialogKind kind, const ui::DialogRequest& request,
                                             ui::DialogCallback callback) {
            dialogs.push_back({kind, request, std::move(callback)});
            return true;
        };
        attached.dismiss_system_dialog = [this] { ++dismissals; };
        attached.open_game_text_input = [this](const ui::TextInputRequest& request,
                                               ui::DialogCallback callback) {
            inputs.push_back(request);
            input_callback = std::move(callback);
            return true;
        };
        return attached;
    }
};

class UtilityTest : public ImportTest {
protected:
    static constexpr std::uint32_t kBlock = 0x08A00000;
    static constexpr std::uint32_t kField = 0x08A01000;
    static constexpr std::uint32_t kText = 0x08A02000;
    static constexpr std::uint32_t kOutput = 0x08A03000;

    UtilityTest() {
        boot();
        // The program names its imports with the full table, as the run sequence does.
        bind_imports();
        register_utility(*registrar, "ms0");
        set_console_line_reader([this]() -> std::optional<std::string> {
            ++lines_read;
            if (console_lines.empty()) return std::nullopt;
            std::string line = console_lines.front();
            console_lines.pop_front();
            return line;
        });
    }
    ~UtilityTest() override {
        set_console_line_reader({});
        ui::detach_dialog_presenter();
    }

    // Calls the guest function with a0 and answers its v0.
    std::uint32_t call(std::string_view name, std::uint32_t a0 = 0) {
        return ImportTest::call("sceUtility", name, {a0});
    }

    void fill(std::uint32_t address, std::uint32_t size, std::uint8_t value) {
        for (std::uint32_t i = 0; i < size; ++i) memory().store8(address + i, value);
    }
    void put_cstring(std::uint32_t address, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            memory().store8(address + static_cast<std::uint32_t>(i),
                            static_cast<std::uint8_t>(text[i]));
        memory().store8(address + static_cast<std::uint32_t>(text.size()), 0);
    }
    void put_utf16(std::uint32_t address, std::u16string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            memory().store16(address + static_cast<std::uint32_t>(2 * i), text[i]);
        memory().store16(address + static_cast<std::uint32_t>(2 * text.size()), 0);
    }
    std::vector<std::uint16_t> units_at(std::uint32_t address, std::uint32_t count) {
        std::vector<std::uint16_t> units;
        for (std::uint32_t i = 0; i < count; ++i) units.push_back(memory().load16(address + 2 * i));
        return units;
    }

    std::deque<std::string> console_lines;
    int lines_read = 0;
    FakePresenter fake;
};

}  // namespace varnel::testing
