/*
 * Boots a guest, binds the library's imports and gives tests short ways to build a header and call
 * functions on it. Entry rows become big-endian header bytes, which are copied into guest RAM and
 * then handed to "scePsmfSetPsmf" for the object at kPsmf. Results come back as the return value
 * or as words at kOut. A test fills those words with 0xEE beforehand when it has to see whether a
 * call wrote them.
 */
#pragma once
// A guest system with the "scePsmf" functions registered, and PSMF headers put into its RAM.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "hle/kernel/hle_registrar.h"
#include "movie/psmf_service.h"
#include "runtime/memory/memory.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"
#include "tests/hle/kernel/kernel_test_support.h"

namespace varnel::testing {

inline constexpr std::uint32_t kNotSet = 0x80615001;
inline constexpr std::uint32_t kNoStream = 0x80615025;
inline constexpr std::uint32_t kWrongType = 0x80615100;
inline constexpr std::uint32_t kBadHeader = 0x80615501;

inline constexpr std::uint32_t kPsmf = 0x08A00000;    // the guest's PSMF object
inline constexpr std::uint32_t kHeader = 0x08A01000;  // its header buffer
inline constexpr std::uint32_t kOut = 0x08A02000;     // result words
inline constexpr std::uint32_t kRamEnd = 0x0A000000;

struct Entry {
    std::uint8_t stream_id;
    std::uint8_t private_id;
    std::uint8_t info0;
    std::uint8_t info1;
};

inline std::vector<std::uint8_t> psmf_header(const std::vector<Entry>& entries,
                                             std::uint64_t start_time = 0,
                                             std::uint64_t end_time = 0) {
    // Just long enough for the table: two entries give 162 bytes. Bytes not set below stay 0.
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
        // Offsets 142 and 143 are bytes 12 and 13 of the 16-byte entry that starts at 130.
        bytes[142 + 16 * i] = entries[i].info0;
        bytes[143 + 16 * i] = entries[i].info1;
    }
    return bytes;
}

class PsmfServiceTest : public ImportTest {
protected:
    PsmfServiceTest() {
        boot();
        bind_imports();
        register_psmf(*registrar);
    }

    // Arguments left out are passed as 0, which the functions see as a null address where they
    // expect an output.
    std::uint32_t call(std::string_view name, std::uint32_t a0, std::uint32_t a1 = 0,
                       std::uint32_t a2 = 0) {
        return ImportTest::call("scePsmf", name, {a0, a1, a2});
    }

    // The header at `address`, the rest of its 2048 bytes filled with 0xEE.
    void put_header(std::uint32_t address, const std::vector<std::uint8_t>& bytes,
                    std::uint32_t fill = 2048) {
        // The fill comes first, since the header is copied over it. A smaller `fill` lets a header
        // sit less than 2048 bytes before the end of RAM.
        for (std::uint32_t i = 0; i < fill; ++i) memory().store8(address + i, 0xEE);
        memory().copy_in(address, bytes);
    }

    // Reuses the same buffer and object on each call, so a second call replaces the first header.
    std::uint32_t set_psmf(const std::vector<Entry>& entries, std::uint64_t start_time = 0,
                           std::uint64_t end_time = 0) {
        put_header(kHeader, psmf_header(entries, start_time, end_time));
        return call("scePsmfSetPsmf", kPsmf, kHeader);
    }

    void clear_out() {
        // Covers four words, so out() shows 0xEEEEEEEE for indexes 0 to 3 until a call writes
        // them.
        for (std::uint32_t i = 0; i < 16; ++i) memory().store8(kOut + i, 0xEE);
    }
    std::uint32_t out(std::uint32_t index) { return memory().load32(kOut + 4 * index); }
};

}  // namespace varnel::testing
