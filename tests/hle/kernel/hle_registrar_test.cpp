// The registrar: names to NIDs, bindings and failures; the shared helpers.

#include <gtest/gtest.h>

#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "runtime/base/error.h"
#include "runtime/runtime.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;

// GoogleTest builds a new fixture for each test, so bindings and the stopped state never carry
// over. Two of the rows share the name testFunction under different NIDs, which gives the name
// lookup a duplicate to resolve.
class RegistrarTest : public ::testing::Test {
protected:
    // The size matters beyond this constructor: ReadCstringStopsAtNulTheLimitOrUnmappedMemory
    // takes 0x0A000000 as the first address past RAM, so a different size would need new addresses
    // there.
    RegistrarTest() : runtime(32u << 20) {
        runtime.nids().add("TestModule", 0x10, "testFunction");
        runtime.nids().add("TestModule", 0x20, "testFunction");
        runtime.nids().add("TestModule", 0x30, "otherFunction");
    }

    // Sets v0 to the marker when called.
    static quorvex::HleFunction marker(std::uint32_t value) {
        // The value is captured by copy because the returned function outlives this call.
        return [value](quorvex::Runtime&, AllegrexContext& context) {
            context.gpr[AllegrexContext::kV0] = value;
        };
    }

    std::uint32_t call(std::string_view module, std::uint32_t nid) {
        // v0 is cleared first so that a marker left by an earlier call cannot pass for the result
        // of this one.
        runtime.cpu().gpr[AllegrexContext::kV0] = 0;
        runtime.invoke_import(module, nid, runtime.cpu());
        return runtime.cpu().gpr[AllegrexContext::kV0];
    }

    quorvex::Runtime runtime;
};

TEST_F(RegistrarTest, LaterRowOfTheSameNameWins) {
    HleRegistrar registrar(runtime);
    registrar.add("TestModule", "testFunction", marker(1));
    // Rows 0x10 and 0x20 both match testFunction. The one added last, 0x20, gets the binding and
    // 0x10 stays unbound.
    EXPECT_TRUE(registrar.bound("TestModule", 0x20));
    EXPECT_FALSE(registrar.bound("TestModule", 0x10));
    EXPECT_EQ(call("TestModule", 0x20), 1u);
    EXPECT_EQ(registrar.bound_count(), 1u);
}

TEST_F(RegistrarTest, UnknownNameIsRefusedWithoutTouchingTheRuntime) {
    HleRegistrar registrar(runtime);
    // try_add reports an unknown name by returning false, while add throws for the same input, as
    // the end of this test checks.
    EXPECT_FALSE(registrar.try_add("TestModule", "missingFunction", marker(1)));
    EXPECT_FALSE(registrar.try_add("testmodule", "otherFunction", marker(1)));  // case matters
    EXPECT_EQ(registrar.bound_count(), 0u);
    // 0x30 has a name in the table but no binding, so the call stops the runtime, and the reason
    // spells the import by name instead of by number. It also shows that the lowercase module name
    // above bound nothing.
    call("TestModule", 0x30);
    EXPECT_TRUE(runtime.stopped());
    EXPECT_EQ(runtime.stop_reason(), "Missing HLE import TestModule::otherFunction");

    try {
        registrar.add("TestModule", "missingFunction", marker(1));
        // Reached only if add returns normally. FAIL then ends the test, so a missing exception
        // cannot go unnoticed.
        FAIL() << "add accepted a name the table lacks";
    } catch (const quorvex::Error& error) {
        EXPECT_STREQ(
            error.what(),
            "Unknown HLE function TestModule::missingFunction (missing from configs/nids.csv)");
    }
}

TEST_F(RegistrarTest, RebindingReplacesAndCountsOnce) {
    HleRegistrar registrar(runtime);
    registrar.add("TestModule", "otherFunction", marker(1));
    registrar.add("TestModule", "otherFunction", marker(2));
    // bind takes the NID directly and needs no row in the name table: "Extension" has none.
    registrar.bind("Extension", 0x99, marker(3));
    // Three registrations leave two entries, because the second add replaced the function at 0x30
    // instead of adding another.
    EXPECT_EQ(registrar.bound_count(), 2u);
    EXPECT_EQ(call("TestModule", 0x30), 2u);
    EXPECT_EQ(call("Extension", 0x99), 3u);

    const quorvex::HleFunction copy = registrar.bound_function("Extension", 0x99);
    ASSERT_TRUE(copy);
    // A separate context shows that the function writes to the context it is handed, so the 3 left
    // in runtime.cpu() by the call above cannot satisfy the check.
    AllegrexContext context;
    copy(runtime, context);
    EXPECT_EQ(context.gpr[AllegrexContext::kV0], 3u);
    // A known module with an unbound NID and a module with no bindings both give an empty
    // function.
    EXPECT_FALSE(registrar.bound_function("Extension", 0x98));
    EXPECT_FALSE(registrar.bound_function("Nothing", 0x99));
}

TEST_F(RegistrarTest, CompiledTableNamesEveryRowOfTheRegistry) {
    // These rows join the three from the fixture and go through the same nids().add, so try_add
    // resolves real names just as it does the test ones.
    for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
        runtime.nids().add(row.module, row.nid, row.name);
    HleRegistrar registrar(runtime);
    EXPECT_TRUE(registrar.try_add("ThreadManForUser", "sceKernelDelayThread", marker(1)));
    EXPECT_TRUE(registrar.bound("ThreadManForUser", 0xCEADEB47));
}

// --- helpers ----------------------------------------------------------------------------------

constexpr std::uint32_t kText = 0x08900000;

// One call of write_cstring. The size is the whole room at the address, NUL included, so size 4
// leaves space for three characters.
struct WriteCase {
    const char* label;
    std::uint32_t address;
    std::string text;
    std::uint32_t size;
    std::string expected;  // the bytes written at kText, the NUL included
};

class WriteCstringTest : public RegistrarTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteCstringTest, CutsToFitAndAlwaysTerminates) {
    const WriteCase& c = GetParam();
    // The filler makes an untouched byte recognisable. A new case must keep its expected text
    // below 16 bytes, or the check reads past the filled area.
    for (std::uint32_t i = 0; i < 16; ++i) runtime.memory().store8(kText + i, 'x');
    write_cstring(runtime.memory(), c.address, c.text, c.size);
    // The expected bytes, and nothing touched after them.
    std::string written;
    // The bound is inclusive to read one byte more than expected. For "cut" that is five bytes: a,
    // b, c, NUL and a surviving x.
    for (std::uint32_t i = 0; i <= c.expected.size(); ++i)
        written.push_back(static_cast<char>(runtime.memory().load8(kText + i)));
    EXPECT_EQ(written, c.expected + 'x');
}

// Expected strings with a NUL pass an explicit length, since building std::string from the bare
// literal would stop at the NUL and lose it. With size 0 or address 0 not even the terminator is
// written, so the first byte stays x.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteCstringTest,
    ::testing::Values(WriteCase{"fits", kText, "abc", 8, std::string("abc\0", 4)},
                      WriteCase{"cut", kText, "abcdef", 4, std::string("abc\0", 4)},
                      WriteCase{"size_one", kText, "abc", 1, std::string("\0", 1)},
                      WriteCase{"size_zero", kText, "abc", 0, ""},
                      WriteCase{"address_zero", 0, "abc", 8, ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RegistrarTest, ReadCstringStopsAtNulTheLimitOrUnmappedMemory) {
    // Forty letters and then a NUL: limit 32 cuts the read before the terminator, while limit 64
    // lets the terminator end it at 40.
    for (std::uint32_t i = 0; i < 40; ++i) runtime.memory().store8(kText + i, 'A' + (i % 26));
    runtime.memory().store8(kText + 40, 0);
    EXPECT_EQ(read_cstring(runtime.memory(), kText, 32).size(), 32u);
    EXPECT_EQ(read_cstring(runtime.memory(), kText, 64).size(), 40u);
    EXPECT_EQ(read_cstring(runtime.memory(), 0, 64), "");
    EXPECT_EQ(read_cstring(runtime.memory(), kText, 0), "");  // a zero limit reads nothing
    // No guest string stops the run: an unmapped one reads as empty, one that runs off RAM ends
    // there.
    EXPECT_EQ(read_cstring(runtime.memory(), 0x01000000, 8), "");
    // The last two bytes of RAM, with no NUL after them. The limit of 8 would allow six more, but
    // the read ends at the edge and keeps what it has.
    runtime.memory().store8(0x0A000000 - 2, 'y');
    runtime.memory().store8(0x0A000000 - 1, 'z');
    EXPECT_EQ(read_cstring(runtime.memory(), 0x0A000000 - 2, 8), "yz");
}

TEST_F(RegistrarTest, Store64WritesLowWordFirst) {
    store64(runtime.memory(), kText, 0x1122334455667788ull);
    EXPECT_EQ(runtime.memory().load32(kText), 0x55667788u);
    EXPECT_EQ(runtime.memory().load32(kText + 4), 0x11223344u);
}

// The key alone decides, so "second a" is dropped although its text is new. log_once is given no
// state object and remembers keys between calls, so these keys must not be used earlier in the
// same process.
TEST(HleHelpers, LogOnceWritesEachKeyOnce) {
    ::testing::internal::CaptureStderr();
    log_once("key-a", "first a");
    log_once("key-a", "second a");
    log_once("key-b", "first b");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "first a\nfirst b\n");
}

TEST(HleHelpers, MemoryStickDirectoryIsMs0InTheGameFolder) {
    EXPECT_EQ(memory_stick_directory("/games/one"), std::filesystem::path("/games/one/ms0"));
}

}  // namespace
}  // namespace varnel
