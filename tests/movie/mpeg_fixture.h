/*
 * Lets a test call guest library functions by name and look at what they leave in registers, guest
 * memory and hand_offs. The constructor boots the system, fills the NID registry from the compiled
 * table and registers the services through one registrar. Calls from mpeg and player meet in
 * call_in, which finds the NID, loads the argument registers, invokes the import and returns v0.
 * The picture hook points back into the fixture, so it is cleared on destruction.
 */
#pragma once
// A guest system with the file services over a memory-stick folder, the "sceMpeg", "sceJpeg"
// and "scePsmfPlayer" functions registered, and the picture hand-offs to video memory recorded.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hle/io/file_io.h"
#include "hle/kernel/hle_registrar.h"
#include "movie/mpeg_service.h"
#include "movie/psmf_player.h"
#include "movie/vram_picture.h"
#include "runtime/memory/memory.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"
#include "tests/hle/kernel/kernel_test_support.h"
#include "tests/movie/movie_fixture.h"

namespace varnel::testing {

// The fixture movie and its sizes, which every test over MpegTest reads.
using movie::testing::Bytes;
using movie::testing::kHeight;
using movie::testing::kPackSize;
using movie::testing::kWidth;
using movie::testing::read_fixture;
using movie::testing::split_at_delimiters;

inline constexpr std::uint32_t kErrorBadHandle = 0x806101fe;
inline constexpr std::uint32_t kErrorNoData = 0x80618001;

struct VramHandOff {
    std::uint32_t address, width, height, row_length, mode;
    // Comparing all five fields lets a test check a whole hand-off at once.
    bool operator==(const VramHandOff&) const = default;
};

class MpegTest : public KernelTest {
protected:
    // Without `register_services` the test registers them itself.
    explicit MpegTest(bool register_services = true) {
        boot();
        // These rows give find_nid its names; a function without a row cannot be called by name
        // here.
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        std::filesystem::create_directories(stick);
        registrar.emplace(runtime);
        register_io(*registrar, "", stick.string());
        if (register_services) {
            register_mpeg(*registrar);
            register_psmfplayer(*registrar);
        }
        // The hook captures this and appends to hand_offs, so it must not outlive the fixture.
        movie::set_vram_picture_hook([this](quorvex::Runtime&, std::uint32_t address,
                                            std::uint32_t width, std::uint32_t height,
                                            std::uint32_t row_length, std::uint32_t mode) {
            hand_offs.push_back({address, width, height, row_length, mode});
        });
    }
    ~MpegTest() override {
        // Cleared in the destructor body, while hand_offs still exists; members are destroyed
        // after it.
        movie::set_vram_picture_hook({});
        // Removes the folder of this process, the parent of ms0, and not just the stick itself.
        std::filesystem::remove_all(stick.parent_path());
    }

    quorvex::GuestMemory& memory() { return runtime.memory(); }

    std::optional<std::uint32_t> find_nid(std::string_view module, std::string_view name) {
        for (const auto& row : runtime.nids().all())
            if (row.module == module && row.name == name) return row.nid;
        return std::nullopt;
    }

    // False both when the name has no NID and when the NID has no function bound.
    bool bound(std::string_view module, std::string_view name) {
        const std::optional<std::uint32_t> nid = find_nid(module, name);
        return nid && registrar->bound(module, *nid);
    }

    // a0, a1, a2, a3, t0, t1, t2 in that order.
    std::uint32_t call_in(std::string_view module, std::string_view name,
                          std::initializer_list<std::uint32_t> args) {
        std::uint32_t reg = quorvex::AllegrexContext::kA0;
        // Clears all seven argument registers first, so values from an earlier call do not pass as
        // arguments. Callers give at most seven; with two, a2 to t2 stay 0.
        for (int i = 0; i < 7; ++i) cpu().gpr[quorvex::AllegrexContext::kA0 + i] = 0;
        for (const std::uint32_t value : args) cpu().gpr[reg++] = value;
        // The marker replaces the previous result, so a function that never sets v0 returns
        // 0xDEADBEEF instead of a plausible old value.
        cpu().gpr[quorvex::AllegrexContext::kV0] = 0xDEADBEEF;
        const std::optional<std::uint32_t> nid = find_nid(module, name);
        // A missing name fails the test without stopping it; the import is then invoked with NID
        // 0.
        EXPECT_TRUE(nid) << "no NID for " << name;
        runtime.invoke_import(module, nid.value_or(0), cpu());
        return cpu().gpr[quorvex::AllegrexContext::kV0];
    }
    std::uint32_t mpeg(std::string_view name, std::initializer_list<std::uint32_t> args) {
        // The name's prefix picks the module: names starting with sceJpeg go to sceJpeg, all
        // others to sceMpeg.
        return call_in(name.starts_with("sceJpeg") ? "sceJpeg" : "sceMpeg", name, args);
    }
    std::uint32_t player(std::string_view name, std::initializer_list<std::uint32_t> args) {
        return call_in("scePsmfPlayer", name, args);
    }

    void fill(std::uint32_t address, std::uint32_t size, std::uint8_t value) {
        for (std::uint32_t i = 0; i < size; ++i) memory().store8(address + i, value);
    }
    std::vector<std::uint8_t> bytes_at(std::uint32_t address, std::uint32_t size) {
        std::vector<std::uint8_t> bytes(size);
        memory().copy_out(address, bytes);
        return bytes;
    }

    // The process id keeps test processes running at the same time apart: process 42 uses
    // mpeg_test_42/ms0 in the temporary folder.
    std::filesystem::path stick =
        std::filesystem::temp_directory_path() / ("mpeg_test_" + std::to_string(getpid())) / "ms0";
    // Optional so that it can be built in the constructor body, after boot().
    std::optional<HleRegistrar> registrar;
    // In the order the hook was called.
    std::vector<VramHandOff> hand_offs;
};

}  // namespace varnel::testing
