// Digests, the dispatch limit and the start with no function at all.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/dispatch_limit.h"
#include "app/empty_runtime.h"
#include "platform/sha256.h"
#include "runtime/base/error.h"
#include "tests/support/temp_folder.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

constexpr const char* empty_digest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct TempFolder : skrq_test::TempFolder {
    TempFolder() : skrq_test::TempFolder("skrq-app") {}
};

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(varnel::platform::sha256_bytes({}), empty_digest);
    EXPECT_EQ(varnel::platform::sha256_bytes(bytes_of("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(varnel::platform::sha256_bytes(
                  bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, FileDigestIsTheDigestOfItsBytes) {
    TempFolder folder;
    // Sizes around the reader's block size catch a lost or repeated block.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                             std::size_t{65537}, std::size_t{200000}}) {
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131) >> 3);
        const fs::path file = folder.path() / ("f" + std::to_string(size));
        std::ofstream(file, std::ios::binary) << content;
        EXPECT_EQ(varnel::platform::sha256_file(file),
                  varnel::platform::sha256_bytes(bytes_of(content)))
            << size;
    }
    EXPECT_EQ(varnel::platform::sha256_file(folder.path() / "f0"), empty_digest);
}

TEST(Sha256, UnreadableFileIsAnError) {
    TempFolder folder;
    const fs::path missing = folder.path() / "missing.elf";
    try {
        varnel::platform::sha256_file(missing);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot open file for SHA-256: " + missing.string());
    }
    // A folder opens but cannot be read: that must not pass as the digest of no bytes.
    EXPECT_THROW(varnel::platform::sha256_file(folder.path()), std::runtime_error);
}

TEST(DispatchLimit, Values) {
    struct Case {
        const char* value;
        std::uint64_t limit;  // 0: refused
    };
    const Case cases[] = {
        {nullptr, 4000000000ull},
        {"", 4000000000ull},
        {"1", 1},
        {"250000", 250000},
        {"0x10", 16},
        {"0X1f", 31},
        {"010", 8},
        {"18446744073709551615", 18446744073709551615ull},
        {"0xFFFFFFFFFFFFFFFF", 18446744073709551615ull},
        {"0", 0},
        {"0x0", 0},
        {"00", 0},
        {"12x", 0},
        {"10 ", 0},
        {" 10", 0},
        {"-1", 0},
        {"0x", 0},
        {"08", 0},
        {"abc", 0},
        {"18446744073709551616", 0},
        {"0x10000000000000000", 0},
    };
    for (const Case& c : cases) {
        const std::string shown = c.value ? c.value : "(unset)";
        if (c.limit != 0) {
            EXPECT_EQ(dispatch_limit(c.value), c.limit) << shown;
            continue;
        }
        try {
            dispatch_limit(c.value);
            ADD_FAILURE() << "accepted " << shown;
        } catch (const quorvex::Error& error) {
            EXPECT_EQ(std::string(error.what()), "Invalid QUORVEX_MAX_DISPATCHES value: " + shown);
        }
    }
}

// The installed kernel always registers its entry points, so the program itself never reaches
// an empty runtime: the step is checked on its own.
TEST(EmptyRuntime, OnlyTheInterpreterLetsARunWithoutFunctionsGoOn) {
    struct Case {
        std::size_t functions;
        bool interpreter;
        std::optional<int> exit_code;
        const char* output;
    };
    const Case cases[] = {
        {0, true, std::nullopt, "No recompiled code is linked; running under the interpreter.\n"},
        {0, false, 3,
         "No recompiled code is linked, and the interpreter is off (QUORVEX_NO_INTERPRETER). "
         "Generate the corpus and rebuild.\n"},
        {1, false, std::nullopt, ""},
        {5, true, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(empty_runtime_exit(c.functions, c.interpreter, out), c.exit_code)
            << c.functions << " " << c.interpreter;
        EXPECT_EQ(out.str(), c.output) << c.functions << " " << c.interpreter;
    }
}

}  // namespace
}  // namespace varnel
