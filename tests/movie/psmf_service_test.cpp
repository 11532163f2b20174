// The "scePsmf" functions on a real runtime and kernel, with headers in guest memory.

#include "movie/psmf_service.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hle/kernel/hle_registrar.h"
#include "runtime/memory/memory.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"
#include "tests/hle/kernel/kernel_test_support.h"

namespace varnel::testing {
namespace {

constexpr std::uint32_t kNotSet = 0x80615001;
constexpr std::uint32_t kNoStream = 0x80615025;
constexpr std::uint32_t kWrongType = 0x80615100;
constexpr std::uint32_t kBadHeader = 0x80615501;

constexpr std::uint32_t kPsmf = 0x08A00000;    // the guest's PSMF object
constexpr std::uint32_t kHeader = 0x08A01000;  // its header buffer
constexpr std::uint32_t kOut = 0x08A02000;     // result words
constexpr std::uint32_t kRamEnd = 0x0A000000;

struct Entry {
    std::uint8_t stream_id;
    std::uint8_t private_id;
    std::uint8_t info0;
    std::uint8_t info1;
};

std::vector<std::uint8_t> psmf_header(const std::vector<Entry>& entries,
                                      std::uint64_t start_time = 0, std::uint64_t end_time = 0) {
    std::vector<std::uint8_t> bytes(130 + 16 * entries.size(), 0);
    const auto put_be = [&](std::size_t offset, std::uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i, value >>= 8)
            bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
    };
    bytes[0] = 'P';
    bytes[1] = 'S';
    bytes[2] = 'M';
    bytes[3] = 'F';
    bytes[4] = '0';
    bytes[5] = '0';
    bytes[6] = '1';
    bytes[7] = '5';
    put_be(8, 0x800, 4);
    put_be(12, 0x12345, 4);
    put_be(84, start_time, 6);
    put_be(90, end_time, 6);
    put_be(128, entries.size(), 2);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        bytes[130 + 16 * i] = entries[i].stream_id;
        bytes[131 + 16 * i] = entries[i].private_id;
        bytes[142 + 16 * i] = entries[i].info0;
        bytes[143 + 16 * i] = entries[i].info1;
    }
    return bytes;
}

class PsmfServiceTest : public KernelTest {
protected:
    PsmfServiceTest() {
        boot();
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        registrar.emplace(runtime);
        register_psmf(*registrar);
    }

    quorvex::GuestMemory& memory() { return runtime.memory(); }

    std::uint32_t nid_of(std::string_view name) {
        for (const auto& row : runtime.nids().all())
            if (row.module == "scePsmf" && row.name == name) return row.nid;
        ADD_FAILURE() << "no NID for " << name;
        return 0;
    }

    std::uint32_t call(std::string_view name, std::uint32_t a0, std::uint32_t a1 = 0,
                       std::uint32_t a2 = 0) {
        cpu().gpr[quorvex::AllegrexContext::kA0] = a0;
        cpu().gpr[quorvex::AllegrexContext::kA1] = a1;
        cpu().gpr[quorvex::AllegrexContext::kA2] = a2;
        cpu().gpr[quorvex::AllegrexContext::kV0] = 0xDEADBEEF;
        runtime.invoke_import("scePsmf", nid_of(name), cpu());
        return cpu().gpr[quorvex::AllegrexContext::kV0];
    }

    // The header at `address`, the rest of its 2048 bytes filled with 0xEE.
    void put_header(std::uint32_t address, const std::vector<std::uint8_t>& bytes,
                    std::uint32_t fill = 2048) {
        for (std::uint32_t i = 0; i < fill; ++i) memory().store8(address + i, 0xEE);
        memory().copy_in(address, bytes);
    }

    std::uint32_t set_psmf(const std::vector<Entry>& entries, std::uint64_t start_time = 0,
                           std::uint64_t end_time = 0) {
        put_header(kHeader, psmf_header(entries, start_time, end_time));
        return call("scePsmfSetPsmf", kPsmf, kHeader);
    }

    void clear_out() {
        for (std::uint32_t i = 0; i < 16; ++i) memory().store8(kOut + i, 0xEE);
    }
    std::uint32_t out(std::uint32_t index) { return memory().load32(kOut + 4 * index); }

    std::optional<HleRegistrar> registrar;
};

const std::vector<Entry> kTwoStreams = {{0xE0, 0x00, 30, 17}, {0xBD, 0x00, 2, 2}};
const std::vector<Entry> kThreeStreams = {
    {0xE0, 0x00, 30, 17}, {0xBD, 0x00, 2, 2}, {0xBD, 0x01, 1, 1}};

TEST_F(PsmfServiceTest, AnObjectWithoutSetPsmfIsUnknownEverywhere) {
    ASSERT_EQ(set_psmf(kTwoStreams), 0u);
    for (const char* name :
         {"scePsmfGetPsmfVersion", "scePsmfGetNumberOfStreams", "scePsmfGetNumberOfSpecificStreams",
          "scePsmfSpecifyStream", "scePsmfSpecifyStreamWithStreamType",
          "scePsmfSpecifyStreamWithStreamTypeNumber", "scePsmfGetCurrentStreamNumber",
          "scePsmfGetCurrentStreamType", "scePsmfGetVideoInfo", "scePsmfGetAudioInfo",
          "scePsmfGetHeaderSize", "scePsmfGetStreamSize", "scePsmfGetPresentationStartTime",
          "scePsmfGetPresentationEndTime"})
        EXPECT_EQ(call(name, kPsmf + 0x40, kOut, kOut + 4), kNotSet) << name;
}

TEST_F(PsmfServiceTest, TheCurrentStreamFollowsSpecifyAndSetPsmf) {
    ASSERT_EQ(set_psmf(kTwoStreams), 0u);
    EXPECT_EQ(call("scePsmfGetNumberOfStreams", kPsmf), 2u);
    EXPECT_EQ(call("scePsmfGetCurrentStreamNumber", kPsmf), kNoStream);
    EXPECT_EQ(call("scePsmfSpecifyStream", kPsmf, 1), 0u);
    EXPECT_EQ(call("scePsmfGetCurrentStreamNumber", kPsmf), 1u);
    EXPECT_EQ(call("scePsmfSpecifyStream", kPsmf, 2), kNoStream);
    EXPECT_EQ(call("scePsmfSpecifyStream", kPsmf, 0xFFFFFFFF), kNoStream);
    EXPECT_EQ(call("scePsmfGetCurrentStreamNumber", kPsmf), 1u);

    // A header that does not parse leaves the record and its selection as they were.
    put_header(kHeader + 0x1000, {'P', 'S', 'M', 'G'});
    EXPECT_EQ(call("scePsmfSetPsmf", kPsmf, kHeader + 0x1000), kBadHeader);
    EXPECT_EQ(call("scePsmfGetCurrentStreamNumber", kPsmf), 1u);

    ASSERT_EQ(set_psmf(kTwoStreams), 0u);
    EXPECT_EQ(call("scePsmfGetCurrentStreamNumber", kPsmf), kNoStream);
}

TEST_F(PsmfServiceTest, SpecificStreams) {
    ASSERT_EQ(set_psmf(kThreeStreams), 0u);
    EXPECT_EQ(call("scePsmfGetNumberOfSpecificStreams", kPsmf, 0), 1u);
    EXPECT_EQ(call("scePsmfGetNumberOfSpecificStreams", kPsmf, 1), 2u);
    EXPECT_EQ(call("scePsmfGetNumberOfSpecificStreams", kPsmf, 2), 0u);

    EXPECT_EQ(call("scePsmfSpecifyStreamWithStreamTypeNumber", kPsmf, 1, 1), 0u);
    EXPECT_EQ(call("scePsmfGetCurrentStreamNumber", kPsmf), 2u);
    EXPECT_EQ(call("scePsmfSpecifyStreamWithStreamTypeNumber", kPsmf, 1, 2), kNoStream);
    EXPECT_EQ(call("scePsmfSpecifyStreamWithStreamTypeNumber", kPsmf, 0, 0), 0u);
    EXPECT_EQ(call("scePsmfGetCurrentStreamNumber", kPsmf), 0u);

    EXPECT_EQ(call("scePsmfSpecifyStreamWithStreamType", kPsmf, 1, 1), 0u);
    EXPECT_EQ(call("scePsmfGetCurrentStreamNumber", kPsmf), 2u);
    EXPECT_EQ(call("scePsmfSpecifyStreamWithStreamType", kPsmf, 0, 1), kNoStream);
    EXPECT_EQ(call("scePsmfGetCurrentStreamNumber", kPsmf), 2u);

    clear_out();
    EXPECT_EQ(call("scePsmfGetCurrentStreamType", kPsmf, kOut, kOut + 4), 0u);
    EXPECT_EQ(out(0), 1u);
    EXPECT_EQ(out(1), 1u);
    // Left-out outputs are not written.
    clear_out();
    EXPECT_EQ(call("scePsmfGetCurrentStreamType", kPsmf, 0, kOut + 4), 0u);
    EXPECT_EQ(out(0), 0xEEEEEEEEu);
    EXPECT_EQ(out(1), 1u);
}

TEST_F(PsmfServiceTest, VideoAndAudioInfo) {
    ASSERT_EQ(set_psmf(kThreeStreams), 0u);
    clear_out();
    EXPECT_EQ(call("scePsmfGetVideoInfo", kPsmf, kOut), kNoStream);
    EXPECT_EQ(call("scePsmfGetCurrentStreamType", kPsmf, kOut, kOut + 4), kNoStream);
    EXPECT_EQ(out(0), 0xEEEEEEEEu);

    ASSERT_EQ(call("scePsmfSpecifyStream", kPsmf, 0), 0u);
    EXPECT_EQ(call("scePsmfGetVideoInfo", kPsmf, kOut), 0u);
    EXPECT_EQ(out(0), 480u);
    EXPECT_EQ(out(1), 272u);
    EXPECT_EQ(call("scePsmfGetAudioInfo", kPsmf, kOut), kWrongType);

    ASSERT_EQ(call("scePsmfSpecifyStream", kPsmf, 1), 0u);
    clear_out();
    EXPECT_EQ(call("scePsmfGetVideoInfo", kPsmf, kOut), kWrongType);
    EXPECT_EQ(out(0), 0xEEEEEEEEu);
    EXPECT_EQ(call("scePsmfGetAudioInfo", kPsmf, kOut), 0u);
    EXPECT_EQ(out(0), 2u);
    EXPECT_EQ(out(1), 44100u);

    ASSERT_EQ(call("scePsmfSpecifyStream", kPsmf, 2), 0u);
    EXPECT_EQ(call("scePsmfGetAudioInfo", kPsmf, kOut), 0u);
    EXPECT_EQ(out(0), 1u);
    EXPECT_EQ(out(1), 0u) << "frequency code 1 is no known rate";
}

TEST_F(PsmfServiceTest, HeaderFields) {
    ASSERT_EQ(set_psmf(kTwoStreams, (1ull << 32) + 5, 0xABCD00112233ull), 0u);
    EXPECT_EQ(call("scePsmfGetPsmfVersion", kPsmf), 0x35313030u);
    clear_out();
    EXPECT_EQ(call("scePsmfGetHeaderSize", kPsmf, kOut), 0u);
    EXPECT_EQ(call("scePsmfGetStreamSize", kPsmf, kOut + 4), 0u);
    EXPECT_EQ(call("scePsmfGetPresentationStartTime", kPsmf, kOut + 8), 0u);
    EXPECT_EQ(out(0), 0x800u);
    EXPECT_EQ(out(1), 0x12345u);
    EXPECT_EQ(out(2), 5u);
    EXPECT_EQ(call("scePsmfGetHeaderSize", kPsmf, 0), 0u);
}

TEST_F(PsmfServiceTest, TheUntracedNoteComesOnceAndNotForAnUnknownObject) {
    // Only this test calls these two functions, so the process has not noted them yet.
    const std::string end_note =
        "[psmf] scePsmfGetPresentationEndTime (UNVERIFIED: no game traced yet)";
    const std::string verify_note = "[psmf] scePsmfVerifyPsmf (UNVERIFIED: no game traced yet)";
    const auto count = [](const std::string& text, const std::string& line) {
        std::size_t found = 0;
        for (std::size_t at = text.find(line); at != std::string::npos;
             at = text.find(line, at + 1))
            ++found;
        return found;
    };
    ::testing::internal::CaptureStderr();
    const std::uint32_t unknown = call("scePsmfGetPresentationEndTime", kPsmf, kOut);
    const std::string before = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(unknown, kNotSet);
    EXPECT_EQ(count(before, end_note), 0u);

    ASSERT_EQ(set_psmf(kTwoStreams, 0, 0x1000000077ull), 0u);
    put_header(kHeader + 0x1000, {'P', 'S', 'M', 'G'});
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(call("scePsmfGetPresentationEndTime", kPsmf, kOut), 0u);
        EXPECT_EQ(out(0), 0x77u);
        EXPECT_EQ(call("scePsmfVerifyPsmf", kHeader), 0u);
        EXPECT_EQ(call("scePsmfVerifyPsmf", kHeader + 0x1000), kBadHeader);
    }
    const std::string noted = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(noted, end_note + "\n"), 1u) << noted;
    EXPECT_EQ(count(noted, verify_note + "\n"), 1u) << noted;
}

TEST_F(PsmfServiceTest, AHeaderRangeOffTheEndOfGuestMemoryIsRefused) {
    const std::vector<std::uint8_t> bytes = psmf_header(kTwoStreams);
    // The header itself lies in RAM; its 2048-byte range does not.
    const std::uint32_t short_of_end = kRamEnd - 1000;
    put_header(short_of_end, bytes, 1000);
    EXPECT_EQ(call("scePsmfSetPsmf", kPsmf, short_of_end), kBadHeader);
    EXPECT_EQ(call("scePsmfGetNumberOfStreams", kPsmf), kNotSet);
    // Right at the end, the whole range is guest memory.
    const std::uint32_t at_end = kRamEnd - 2048;
    put_header(at_end, bytes);
    EXPECT_EQ(call("scePsmfSetPsmf", kPsmf, at_end), 0u);
    EXPECT_EQ(call("scePsmfGetNumberOfStreams", kPsmf), 2u);
    // Nothing mapped at all.
    EXPECT_EQ(call("scePsmfSetPsmf", kPsmf + 0x40, 0x00000100), kBadHeader);
}

}  // namespace
}  // namespace varnel::testing
