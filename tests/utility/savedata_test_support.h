#pragma once
// The save-data service on a real memory-stick folder, with parameter blocks that
// make_save_blocks.py wrote (SAVE_BLOCKS_DIR) copied into guest memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "savedata/save_store.h"
#include "tests/savedata/support.h"
#include "tests/utility/utility_test_support.h"
#include "utility/savedata_service.h"

namespace varnel::testing {

class SavedataTest : public UtilityTest {
protected:
    static constexpr std::uint32_t kBuffer = 0x08A10000;
    static constexpr std::uint32_t kFreeSpace = 0x08A30000;
    static constexpr std::uint32_t kSaveSizeRecord = 0x08A30100;
    static constexpr std::uint32_t kNeeded = 0x08A30200;
    static constexpr std::uint32_t kIdList = 0x08A30300;
    static constexpr std::uint32_t kEntries = 0x08A31000;
    static constexpr std::uint32_t kUntouched = 0xDEADBEEF;

    SavedataTest() { register_savedata(*registrar, stick.path()); }

    // Copies a case's chunks into guest memory; the block lands at kBlock.
    void put_case(const std::string& name) {
        std::ifstream in(std::filesystem::path(SAVE_BLOCKS_DIR) / (name + ".mem"),
                         std::ios::binary);
        ASSERT_TRUE(in) << name;
        const Bytes bytes{std::istreambuf_iterator<char>(in), {}};
        std::size_t at = 0;
        const auto word = [&](std::size_t offset) {
            return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
                   std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
        };
        while (at + 8 <= bytes.size()) {
            const std::uint32_t address = word(at);
            const std::uint32_t length = word(at + 4);
            memory().copy_in(address, std::span(bytes.data() + at + 8, length));
            at += 8 + length;
        }
    }

    // The data buffer filled with a pattern of the given size.
    void put_data(std::size_t size, std::uint8_t seed = 1) {
        for (std::size_t i = 0; i < size; ++i)
            memory().store8(kBuffer + static_cast<std::uint32_t>(i),
                            static_cast<std::uint8_t>(seed + i * 7));
    }
    Bytes data_at(std::uint32_t address, std::size_t size) {
        Bytes out(size);
        memory().copy_out(address, out);
        return out;
    }

    // InitStart of a case and what it printed.
    std::string start(const std::string& name) {
        put_case(name);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(call("sceUtilitySavedataInitStart", kBlock), 0u) << name;
        return ::testing::internal::GetCapturedStderr();
    }
    // A whole single operation: InitStart, polls up to 3 with an Update while the dialog is
    // visible (the operation runs there), ShutdownStart, polls to 0.
    std::string run(const std::string& name) {
        std::string out = start(name);
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < 8; ++i) {
            const std::uint32_t now = status();
            if (now == 3) break;
            if (now == 2) update();
        }
        call("sceUtilitySavedataShutdownStart");
        for (int i = 0; i < 8 && status() != 0; ++i) {}
        return out + ::testing::internal::GetCapturedStderr();
    }

    std::uint32_t status() { return call("sceUtilitySavedataGetStatus"); }
    std::uint32_t update() { return call("sceUtilitySavedataUpdate"); }
    std::uint32_t result() { return memory().load32(kBlock + 28); }

    savedata::SaveFiles files(const std::string& save, std::optional<Block16> key = {}) const {
        return {"QDKX58273", save, "DATA.BIN", key};
    }
    std::filesystem::path folder(const std::string& name) const {
        return savedata::savedata_root(stick.path()) / name;
    }

    savedata_test::TempFolder stick;
};

}  // namespace varnel::testing
