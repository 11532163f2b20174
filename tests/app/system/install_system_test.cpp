// A guest program boots through the system installation and runs under the interpreter to the
// end of its only thread: implemented and stubbed imports, the start-up summary, strict mode,
// the stub listing and the start-up failures.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "app/system/guest_system.h"
#include "app/system/install_system.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "profile/editions.h"
#include "profile/game_profile.h"
#include "runtime/base/error.h"
#include "runtime/loader/elf.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;

constexpr std::uint32_t kResults = 0x08A00000;

void register_clock_and_delay(HleRegistrar& registrar) {
    registrar.add("ThreadManForUser", "sceKernelGetSystemTimeLow",
                  [](quorvex::Runtime&, AllegrexContext& context) {
                      kernel().finish(context, static_cast<std::uint32_t>(kernel().now_us()));
                  });
    registrar.add("ThreadManForUser", "sceKernelDelayThread",
                  [](quorvex::Runtime&, AllegrexContext& context) {
                      kernel().delay_current(context, context.gpr[AllegrexContext::kA0], 0);
                  });
}

// Just enough of the thread manager for the threads fixture, on the kernel's own operations.
void register_thread_basics(HleRegistrar& registrar) {
    using C = AllegrexContext;
    registrar.add("ThreadManForUser", "sceKernelCreateThread", [](quorvex::Runtime& rt, C& c) {
        const std::string name = read_cstring(rt.memory(), c.gpr[C::kA0], 32);
        // The fixture's calling convention passes the fifth argument (the attributes, 0) on
        // the stack, and t0 holds whatever the thread was left.
        kernel().finish(
            c, static_cast<std::uint32_t>(kernel().create_thread(name, c.gpr[C::kA1], c.gpr[C::kA2],
                                                                 c.gpr[C::kA3], 0, c.gpr[C::kGp])));
    });
    registrar.add("ThreadManForUser", "sceKernelStartThread", [](quorvex::Runtime&, C& c) {
        const int result = kernel().start_thread(c, static_cast<std::int32_t>(c.gpr[C::kA0]),
                                                 c.gpr[C::kA1], c.gpr[C::kA2]);
        kernel().finish(c, static_cast<std::uint32_t>(result));
    });
    registrar.add("ThreadManForUser", "sceKernelSleepThread", [](quorvex::Runtime&, C& c) {
        WaitState sleep;
        sleep.kind = WaitKind::sleep;
        kernel().block(c, sleep, 0);
    });
    registrar.add("ThreadManForUser", "sceKernelWakeupThread", [](quorvex::Runtime&, C& c) {
        Thread* thread = kernel().find_thread(static_cast<std::int32_t>(c.gpr[C::kA0]));
        if (thread != nullptr && thread->status == ThreadStatus::waiting &&
            thread->wait.kind == WaitKind::sleep)
            kernel().wake(*thread, 0);
        kernel().finish(c, 0);
    });
    registrar.add("ThreadManForUser", "sceKernelDelayThread",
                  [](quorvex::Runtime&, C& c) { kernel().delay_current(c, c.gpr[C::kA0], 0); });
}

void register_unknown_name(HleRegistrar& registrar) {
    registrar.add("ThreadManForUser", "sceKernelNoSuchFunction",
                  [](quorvex::Runtime&, AllegrexContext&) {});
}

struct BootRun {
    std::string out;
    std::string err;
    std::string stop;
    double seconds = 0;
};

class BootTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("SKRQ_STRICT_HLE");
        unsetenv("SKRQ_LIST_STUBS");
        unsetenv("SKRQ_STARVATION_INTERVAL");
        edition.id = "kernel-test";
        edition.display_name = "kernel test";
        edition.register_extra_hle = &register_clock_and_delay;
        set_active_variant(&edition);
    }
    void TearDown() override {
        set_active_variant(nullptr);
        unsetenv("SKRQ_STRICT_HLE");
        unsetenv("SKRQ_LIST_STUBS");
        unsetenv("SKRQ_STARVATION_INTERVAL");
    }

    // Start-up as the main program does it: NID rows, load, install, run.
    BootRun boot(const char* elf_path) {
        const quorvex::Elf32Image image = quorvex::Elf32Image::from_file(elf_path);
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        image.load_and_relocate(runtime.memory(), game().load_address);
        BootRun run;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        try {
            install_system(system, image, ProfilePaths{});
            runtime.run(image.runtime_entry(game().load_address), 10'000'000);
        } catch (...) {
            ::testing::internal::GetCapturedStdout();
            ::testing::internal::GetCapturedStderr();
            throw;
        }
        run.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.out = ::testing::internal::GetCapturedStdout();
        run.err = ::testing::internal::GetCapturedStderr();
        run.stop = runtime.stop_reason();
        return run;
    }

    std::uint32_t result(unsigned index) { return runtime.memory().load32(kResults + 4 * index); }

    static std::size_t count(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + 1))
            ++n;
        return n;
    }

    ProfileVariant edition;
    GuestSystem system{32u << 20};
    quorvex::Runtime& runtime = system.runtime();
};

TEST_F(BootTest, RunsToTheEndOfItsOnlyThread) {
    const BootRun run = boot(KERNEL_BOOT_ELF);
    EXPECT_EQ(run.stop, "PSP scheduler deadlock: no runnable thread");
    EXPECT_NE(run.out.find("Import stubs: 5 bound for interpretation\n"
                           "HLE imports: 5 total, 4 implemented, 1 logging stubs\n"),
              std::string::npos)
        << run.out;

    // One line per stubbed import, however often it is called.
    EXPECT_EQ(count(run.err, "[hle-stub] "), 1u) << run.err;
    EXPECT_EQ(count(run.err,
                    "[hle-stub] UtilsForUser::0x0BADF00D a0=0x00000001 a1=0x00000002 "
                    "a2=0x00000003 a3=0x00000004 ra=0x0880"),
              1u);

    EXPECT_EQ(result(0), 33u);  // "disc0:/PSP_GAME/SYSDIR/EBOOT.BIN" and its NUL
    EXPECT_EQ(result(1), 0x08100000u);
    EXPECT_EQ(result(2), static_cast<std::uint32_t>('d'));
    EXPECT_EQ(result(3), 0u);
    EXPECT_EQ(result(4), 5000u);  // the delay, on the virtual clock
    // The system services' time of day, in seconds since 1970.
    EXPECT_GT(result(5), 1700000000u);
    EXPECT_LE(result(6) - result(5), 1u);
    for (unsigned i = 7; i <= 8; ++i) EXPECT_EQ(result(i), 0u) << i;  // stubs answer 0
    EXPECT_EQ(result(9), 0x600DB007u);

    EXPECT_EQ(kernel().threads().size(), 0u);  // the first thread is deleted when it returns
    // The vblank wait (the display service's) adds one vblank to the delays'.
    EXPECT_EQ(kernel().vblank_count(), 18002u);
    EXPECT_EQ(kernel().describe_threads().rfind("threads (virtual time ", 0), 0u);
    std::cout << "[boot] wall time " << run.seconds << " s\n";
}

TEST_F(BootTest, GuestThreadsSwitchAtHleCallsAndAtTheStarvationReport) {
    edition.register_extra_hle = &register_thread_basics;
    setenv("SKRQ_STARVATION_INTERVAL", "0x40", 1);
    const BootRun run = boot(KERNEL_THREADS_ELF);
    std::vector<std::uint32_t> log;
    for (unsigned i = 1; i <= result(0) && i < 16; ++i) log.push_back(result(i));
    EXPECT_EQ(log, (std::vector<std::uint32_t>{
                       0x104,  // the worker preempts its creator, with its 4-byte argument
                       0x10,   // the creator resumes after StartThread with its result
                       0x200,  // woken: SleepThread answers 0
                       0x300,
                       0x20,   // the worker ended; the creator resumes after WakeupThread
                       0x30,   // the spinner went into its delay
                       0x400,  // which ends at a starvation report while the creator spins
                       0x41}));
    ASSERT_EQ(run.stop.rfind("PSP scheduler deadlock: no runnable thread\n", 0), 0u) << run.stop;
    EXPECT_NE(run.stop.find(" name=worker status=dormant"), std::string::npos);
    EXPECT_NE(run.stop.find(" name=spinner status=dormant"), std::string::npos);
    EXPECT_EQ(kernel().threads().size(), 2u);
}

TEST_F(BootTest, StrictModeKeepsUnimplementedImportsUnboundAndStopsAtTheFirst) {
    setenv("SKRQ_STRICT_HLE", "1", 1);
    const BootRun run = boot(KERNEL_BOOT_ELF);
    EXPECT_NE(run.out.find("HLE imports: 5 total, 4 implemented, 0 logging stubs (strict mode)\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.stop, "Missing HLE import UtilsForUser::0x0BADF00D");
    EXPECT_EQ(count(run.err, "[hle-stub]"), 0u);
    EXPECT_EQ(result(4), 5000u);
    EXPECT_EQ(result(9), 0u);
}

TEST_F(BootTest, ListStubsPrintsTheMissingNamesSorted) {
    setenv("SKRQ_LIST_STUBS", "", 1);  // set, even empty
    const BootRun run = boot(KERNEL_BOOT_ELF);
    EXPECT_NE(run.out.find("Unimplemented imports: 1 of 5\n"
                           "  UtilsForUser (1)\n"
                           "    0x0BADF00D\n"
                           "Import stubs: "),
              std::string::npos)
        << run.out;
}

TEST_F(BootTest, UnknownHleNameFailsAtStartUp) {
    edition.register_extra_hle = &register_unknown_name;
    try {
        boot(KERNEL_BOOT_ELF);
        FAIL() << "start-up accepted a name the NID table lacks";
    } catch (const quorvex::Error& error) {
        EXPECT_STREQ(error.what(),
                     "Unknown HLE function ThreadManForUser::sceKernelNoSuchFunction "
                     "(missing from configs/nids.csv)");
    }
}

TEST_F(BootTest, ExecutableWithoutModuleInfoIsRefused) {
    try {
        boot(GUEST_SMOKE_ELF);
        FAIL() << "start-up accepted an executable without module info";
    } catch (const quorvex::Error& error) {
        EXPECT_STREQ(error.what(), "PSP module info not found in executable");
    }
}

}  // namespace
}  // namespace varnel
