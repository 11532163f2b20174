// Import stubs and HLE calls: generated stubs with their cache index, the generic stub handler
// under real guest code, bindings that change, calls that block or stop, and the histogram.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/base/error.h"
#include "runtime/cpu/interpreter.h"
#include "runtime/loader/elf.h"
#include "runtime/thread_identity.h"
#include "tests/runtime/dispatch/dispatch_support.h"

namespace quorvex::dispatch_test {
namespace {

// Both NIDs and the module name below match the IMPORT lines of dispatch_fixtures/imports.c. The
// ELF tests bind by module and NID, so a change on one side alone leaves the guest's calls without
// a binding.
constexpr std::uint32_t kHostAdd = 0x0A0B0C0D;
constexpr std::uint32_t kHostTick = 0x1A2B3C4D;
// An array with static storage rather than a literal at the point of use, because generated_stub
// takes the module name as a template argument and C++ accepts no string literal there.
inline constexpr char kModule[] = "DispatchHost";

// A generated import stub as the translator emits one per import of the main program.
template <std::uint32_t Index, const char* Module, std::uint32_t Nid>
void generated_stub(CorpusRuntime& runtime, AllegrexContext& c) {
    // Token, pc and return address are read before the call, because the host function may make
    // another thread current, and the registers in c are then that thread's.
    const RuntimeExecutionContextToken token = runtime.capture_execution_context();
    const std::uint32_t pc = c.pc;
    const std::uint32_t return_address = c.gpr[ra];
    runtime.invoke_import_cached(Index, Module, Nid, c);
    if (runtime.stopped()) return;
    // The stub returns to its caller only if the same context is still current and the function
    // left the pc alone. Without the first test, a thread that resumes at this very stub address
    // would be sent to the other thread's return address; without the second, a redirect to a
    // callback would be lost.
    if (runtime.execution_context_matches(token) && c.pc == pc) c.pc = return_address;
}

constexpr std::uint32_t kStub = 0x08A00000;  // the stubs' own addresses, 8 bytes each
constexpr std::uint32_t kCaller = 0x08900000;

// The bindings and the hook are plain functions without access to the fixture, so the counters are
// static and SetUp has to zero them for each test.
struct Calls {
    static inline int adds = 0, ticks = 0, post_imports = 0;
    static void add(Runtime&, AllegrexContext& c) {
        ++adds;
        c.gpr[v0] = c.gpr[a0] + c.gpr[a1];
    }
    static void tick(Runtime&, AllegrexContext&) { ++ticks; }
    static void post_import(Runtime&, AllegrexContext&) { ++post_imports; }
};

class ImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        Calls::adds = Calls::ticks = Calls::post_imports = 0;
        set_runtime_thread_identity(1, "main");
        set_runtime_post_import_hook(runtime, &Calls::post_import);
        reset_interpreter_stats();
        prepare_call(runtime, 0);
    }

    // Calls the stub at `stub` as guest code would (ra = the caller's next instruction).
    void call_stub(std::uint32_t stub) {
        // The stub is called directly rather than through Runtime::run, so a test sees the pc
        // exactly as the stub left it. The return address skips the call and its delay slot, 4
        // bytes each.
        runtime.cpu().pc = stub;
        runtime.cpu().gpr[ra] = kCaller + 8;
        runtime.lookup_function(stub)(runtime, runtime.cpu());
    }

    Runtime runtime{0x2000000};
};

TEST_F(ImportTest, AGeneratedStubFillsItsCacheEntryAndReturnsToTheCaller) {
    runtime.register_hle(kModule, kHostAdd, &Calls::add);
    runtime.register_function(kStub, &generated_stub<0, kModule, kHostAdd>,
                              "DispatchHost::0x0A0B0C0D");
    runtime.cpu().gpr[a0] = 40;
    runtime.cpu().gpr[a1] = 2;
    call_stub(kStub);
    EXPECT_EQ(runtime.cpu().gpr[v0], 42u);
    EXPECT_EQ(runtime.cpu().pc, kCaller + 8);
    EXPECT_EQ(Calls::post_imports, 1);

    // The next call runs from the cache entry: a new binding replaces the function in place.
    runtime.register_hle(kModule, kHostAdd, [](Runtime&, AllegrexContext& c) { c.gpr[v0] = 7; });
    // Index 0 was filled by the first call. Getting 7 while adds stays at 1 shows that a filled
    // entry follows a later register_hle.
    call_stub(kStub);
    EXPECT_EQ(runtime.cpu().gpr[v0], 7u);
    EXPECT_EQ(Calls::adds, 1);
    EXPECT_EQ(runtime.import_cache_size(), 256u);
}

TEST_F(ImportTest, ALargeCacheIndexGrowsTheCacheAndKeepsTheOtherEntries) {
    runtime.register_hle(kModule, kHostAdd, &Calls::add);
    runtime.register_hle(kModule, kHostTick, &Calls::tick);
    runtime.register_function(kStub, &generated_stub<3, kModule, kHostAdd>, "add");
    runtime.register_function(kStub + 8, &generated_stub<300, kModule, kHostTick>, "tick");
    call_stub(kStub);
    call_stub(kStub + 8);
    EXPECT_EQ(runtime.import_cache_size(), 301u);
    // Index 3 still answers with its own binding, index 300 with the other.
    call_stub(kStub);
    call_stub(kStub + 8);
    EXPECT_EQ(Calls::adds, 2);
    EXPECT_EQ(Calls::ticks, 2);
}

TEST_F(ImportTest, AMissingBindingStopsWithTheFunctionsNameOrNid) {
    // A known NID is named from the registry, an unknown one is shown as hex.
    runtime.register_function(kStub, &generated_stub<1, kModule, kHostTick>, "tick");
    call_stub(kStub);
    EXPECT_EQ(runtime.stop_reason(), "Missing HLE import DispatchHost::0x1A2B3C4D");
    EXPECT_EQ(runtime.cpu().pc, kStub);  // the stub leaves the pc alone
    EXPECT_EQ(Calls::post_imports, 0);

    ASSERT_TRUE(runtime.register_import_stub(kStub + 8, "IoFileMgrForUser", 0x109F50BC));
    call_stub(kStub + 8);
    EXPECT_EQ(runtime.stop_reason(), "Missing HLE import IoFileMgrForUser::sceIoOpen");

    // The cache was not touched: once bound, the same index works.
    runtime.register_hle(kModule, kHostTick, &Calls::tick);
    call_stub(kStub);
    EXPECT_EQ(Calls::ticks, 1);
}

// Host functions that end without a plain return: by switching threads, by moving the pc and by
// stopping the runtime. They exercise the checks at the end of generated_stub.
struct Blocking {
    // Blocks the calling thread: the kernel saves it and makes thread 9 current at its own pc.
    static void block(Runtime&, AllegrexContext& c) {
        set_runtime_thread_identity(9, "woken");
        c.pc = 0x08B00000;
        // Thread 9 brings its own ra, so a stub that took the return address from c after the call
        // would jump to 0x08B00100.
        c.gpr[ra] = 0x08B00100;
    }
    // Redirects the guest to a callback on the same thread.
    static void redirect(Runtime&, AllegrexContext& c) { c.pc = 0x08C00000; }
    static void stop(Runtime& runtime, AllegrexContext&) { runtime.stop("guest exited"); }
};

TEST_F(ImportTest, BothStubKindsLeaveThePcToAFunctionThatSwitchedOrRedirected) {
    runtime.register_hle(kModule, 1, &Blocking::block);
    runtime.register_hle(kModule, 2, &Blocking::redirect);
    runtime.register_hle(kModule, 3, &Blocking::stop);
    runtime.register_function(kStub, &generated_stub<10, kModule, 1>, "block");
    runtime.register_function(kStub + 8, &generated_stub<11, kModule, 2>, "redirect");
    runtime.register_function(kStub + 16, &generated_stub<12, kModule, 3>, "stop");
    ASSERT_TRUE(runtime.register_import_stub(kStub + 24, kModule, 1));
    ASSERT_TRUE(runtime.register_import_stub(kStub + 32, kModule, 2));
    ASSERT_TRUE(runtime.register_import_stub(kStub + 40, kModule, 3));
    struct Case {
        std::uint32_t stub;
        std::uint32_t pc;
    };
    for (const Case c : {Case{kStub, 0x08B00000}, Case{kStub + 8, 0x08C00000},
                         Case{kStub + 16, kStub + 16}, Case{kStub + 24, 0x08B00000},
                         Case{kStub + 32, 0x08C00000}, Case{kStub + 40, kStub + 40}}) {
        // The blocking case leaves thread 9 current, so the identity is set back before each call.
        set_runtime_thread_identity(1, "main");
        Calls::post_imports = 0;
        runtime.run(0, 0);  // clears the stop state
        call_stub(c.stub);
        EXPECT_EQ(runtime.cpu().pc, c.pc) << std::hex << c.stub;
        // The post-import hook runs after a block or a redirect, but not once the function has
        // stopped the runtime: the two stop stubs expect 0 calls, the other four expect 1.
        EXPECT_EQ(Calls::post_imports, c.stub == kStub + 16 || c.stub == kStub + 40 ? 0 : 1);
    }
}

TEST_F(ImportTest, RegisteringAStubTwiceOrOverCodeDoesNothing) {
    EXPECT_FALSE(runtime.register_import_stub(0, kModule, kHostAdd));
    EXPECT_TRUE(runtime.register_import_stub(kStub, kModule, kHostAdd));
    // The second registration asks for another NID and is refused, and the entry's name shows that
    // the first one stays.
    EXPECT_FALSE(runtime.register_import_stub(kStub, kModule, kHostTick));
    EXPECT_EQ(runtime.lookup_entry(kStub)->name, "DispatchHost::0x0A0B0C0D");
}

TEST_F(ImportTest, AStubReachedThroughAnAliasIsNotBound) {
    // The stub registry keys the address as registered; an alias finds the handler in the
    // dense table but no import.
    ASSERT_TRUE(runtime.register_import_stub(kStub, kModule, kHostAdd));
    // 0x08A00000 with bit 30 set is 0x48A00000, the uncached view of the same memory on the PSP.
    // The message names the address as called, not the canonical one.
    runtime.run(kStub | 0x40000000, 5);
    EXPECT_EQ(runtime.stop_reason(), "No import bound at 0x48A00000");
}

// Loads the guest program, registers a stub for each of its imports and returns the address to run
// from. The image is relocated first because the module info and the imports are read back from
// guest memory. Failures throw, since gtest's ASSERT macros need a function returning void.
std::uint32_t load_fixture(Runtime& runtime) {
    const Elf32Image image = Elf32Image::from_file(DISPATCH_IMPORTS_ELF);
    image.load_and_relocate(runtime.memory(), 0x08804000);
    const auto info = image.find_module_info(runtime.memory(), 0x08804000);
    if (!info) throw Error("fixture without module info");
    for (const PspImport& import : image.scan_imports(runtime.memory(), *info))
        if (!runtime.register_import_stub(import.stub_address, import.module, import.nid))
            throw Error("stub not bound: " + import.module);
    return image.runtime_entry(0x08804000);
}

TEST_F(ImportTest, GuestCodeCallsItsImportsThroughTheGenericStubHandler) {
    runtime.register_hle(kModule, kHostAdd, &Calls::add);
    runtime.register_hle(kModule, kHostTick, &Calls::tick);
    const std::uint32_t entry = load_fixture(runtime);
    prepare_call(runtime, 0);
    runtime.run(entry, 10000);
    EXPECT_EQ(runtime.stop_reason(), kExitReason);
    // The guest's main runs ten rounds, and host_add sums 0 to 9 to 45. One add and one tick per
    // round make 20 imports, each followed by the post-import hook.
    EXPECT_EQ(runtime.cpu().gpr[v0], 45u);
    EXPECT_EQ(Calls::adds, 10);
    EXPECT_EQ(Calls::ticks, 10);
    EXPECT_EQ(Calls::post_imports, 20);
}

class HistogramTest : public ImportTest {
protected:
    // The switch is set only while this runtime is built and then removed, so runtimes built later
    // do not count. The fixture's own runtime was built earlier, without it. The caller owns the
    // returned pointer.
    static Runtime* counting_runtime() {
        setenv("QUORVEX_HLE_HISTOGRAM", "", 1);  // read when the runtime is built
        auto* made = new Runtime(0x2000000);
        unsetenv("QUORVEX_HLE_HISTOGRAM");
        return made;
    }
};

TEST_F(HistogramTest, TheReportListsTheMostCalledFirstThenByKey) {
    std::unique_ptr<Runtime> counted(counting_runtime());
    counted->nids().add(kModule, kHostAdd, "host_add");
    counted->register_hle(kModule, kHostAdd, &Calls::add);
    counted->register_hle(kModule, kHostTick, &Calls::tick);
    counted->register_hle("IoFileMgrForUser", 0x109F50BC, &Calls::tick);
    AllegrexContext& c = counted->cpu();
    // Cached and uncached calls land in the same histogram: one tick, one sceIoOpen, two adds and
    // one missing NID give 5 calls under 4 keys. The three keys with a count of 1 follow in text
    // order.
    counted->invoke_import(kModule, kHostTick, c);
    counted->invoke_import_cached(5, "IoFileMgrForUser", 0x109F50BC, c);
    counted->invoke_import_cached(0, kModule, kHostAdd, c);
    counted->invoke_import_cached(0, kModule, kHostAdd, c);
    counted->invoke_import(kModule, 0x99, c);  // missing: still counted

    ::testing::internal::CaptureStderr();
    counted->report_hle_histogram(25);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[hle-histogram] unique=4 calls=5\n"
              "[hle-histogram] DispatchHost:0x0A0B0C0D count=2 name=host_add\n"
              "[hle-histogram] DispatchHost:0x00000099 count=1 name=unknown\n"
              "[hle-histogram] DispatchHost:0x1A2B3C4D count=1 name=unknown\n"
              "[hle-histogram] IoFileMgrForUser:0x109F50BC count=1 name=sceIoOpen\n");

    // Without the switch nothing is counted or printed.
    runtime.register_hle(kModule, kHostTick, &Calls::tick);
    runtime.invoke_import(kModule, kHostTick, runtime.cpu());
    ::testing::internal::CaptureStderr();
    runtime.report_hle_histogram(25);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(runtime.hle_histogram().empty());
}

TEST_F(HistogramTest, TheLimitBoundsTheDetailLines) {
    std::unique_ptr<Runtime> counted(counting_runtime());
    for (std::uint32_t nid = 0; nid < 30; ++nid) {
        counted->register_hle(kModule, nid, &Calls::tick);
        // NID n is called n + 1 times, 30 * 31 / 2 = 465 calls in all. A limit of 25 keeps NIDs 29
        // down to 5 and, with the header, gives 26 lines.
        for (std::uint32_t k = 0; k <= nid; ++k)
            counted->invoke_import(kModule, nid, counted->cpu());
    }
    ::testing::internal::CaptureStderr();
    counted->report_hle_histogram(25);
    const std::string text = ::testing::internal::GetCapturedStderr();
    std::size_t lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_EQ(lines, 26u);
    EXPECT_EQ(text.substr(0, text.find('\n')), "[hle-histogram] unique=30 calls=465");
    EXPECT_NE(text.find("DispatchHost:0x0000001D count=30 name=unknown\n"), std::string::npos);
    EXPECT_EQ(text.find("DispatchHost:0x00000004 "), std::string::npos);  // 26th and below
}

TEST_F(HistogramTest, GuestImportsAreCountedPerCall) {
    std::unique_ptr<Runtime> counted(counting_runtime());
    counted->register_hle(kModule, kHostAdd, &Calls::add);
    counted->register_hle(kModule, kHostTick, &Calls::tick);
    const std::uint32_t entry = load_fixture(*counted);
    // SetUp prepared only the fixture's runtime, so this one needs its own call state before it
    // runs.
    prepare_call(*counted, 0);
    counted->run(entry, 10000);
    const auto histogram = counted->hle_histogram();
    ASSERT_EQ(histogram.size(), 2u);
    EXPECT_EQ(histogram[0], (std::pair<std::string, std::uint64_t>{"DispatchHost:0x0A0B0C0D", 10}));
    EXPECT_EQ(histogram[1], (std::pair<std::string, std::uint64_t>{"DispatchHost:0x1A2B3C4D", 10}));
}

}  // namespace
}  // namespace quorvex::dispatch_test
