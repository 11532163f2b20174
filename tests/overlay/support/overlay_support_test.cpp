// Overlay support against real folders and libraries: what the scan lists, loads and refuses,
// when loading is eager, how misses are reported and dumped, and when revalidation keeps or
// drops an installed overlay. Libraries stay loaded for the whole process, so every case
// runs in a child process of its own with its own environment.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "app/system/guest_system.h"
#include "overlay/support/overlay_support.h"
#include "runtime/runtime.h"
#include "tests/support/output_text.h"

namespace {

namespace fs = std::filesystem;
using quorvex::Runtime;
using varnel::testing_support::count_of;

// The address sum_task is built for; its library carries the same eight digits in its file name.
constexpr std::uint32_t kFirstSlot = 0x09A5F300;
constexpr std::uint32_t kSmallSlot = 0x09D65500;  // 0x80 bytes, no library exists for it

// A file that cannot be opened yields an empty vector rather than an error, because the iterator
// of a failed stream equals the end iterator at once.
std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
std::string read_text(const fs::path& path) {
    const std::vector<std::uint8_t> bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}
// Prints "what=value"; the value is computed before anything is printed.
void say(const char* what, bool value) { std::cout << what << "=" << value << "\n"; }

// Searches by prefix because the hash at the end of the name changes with the overlay's bytes.
// Returns an empty path when nothing matches, which SetUp turns into a failure.
fs::path sum_task_library() {
    for (const fs::directory_entry& entry : fs::directory_iterator(SUM_TASK_LIBRARY_DIR)) {
        if (entry.path().filename().string().starts_with("ovl09A5F300_sum_task_"))
            return entry.path();
    }
    return {};
}

// status is the child's exit code: 0 when the body returned, 3 when it threw a std::exception, and
// -1 when the child did not exit normally, for example after a signal.
struct ChildRun {
    std::string out;
    std::string err;
    int status = -1;
};

// Runs the body in a child process with the given environment variables (an empty value sets
// the variable to the empty text; nullptr removes it) and collects its two output streams.
ChildRun run_isolated(const std::vector<std::pair<const char*, const char*>>& environment,
                      const std::function<void()>& body, const fs::path& scratch) {
    const fs::path out_path = scratch / "child.out";
    const fs::path err_path = scratch / "child.err";
    // Text still buffered at the fork would be copied into the child and flushed there, ending up
    // in child.out and breaking the exact comparisons of the output.
    std::cout.flush();
    std::cerr.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Redirecting the descriptors, not the C++ streams, also catches what libraries and C code
        // print.
        dup2(out, 1);
        dup2(err, 2);
        // Applied in order and only in the child: a later entry for the same name wins, which
        // OverlaySupport::run builds on, and the test process keeps its own environment.
        for (const auto& [name, value] : environment) {
            if (value == nullptr)
                unsetenv(name);
            else
                setenv(name, value, 1);
        }
        int code = 0;
        try {
            body();
        } catch (const std::exception& error) {
            // The exception must not leave the child's branch, or the child would carry on as a
            // second copy of the test runner. The text goes to the captured output, so a failing
            // comparison shows it.
            std::cout << "THREW " << error.what() << "\n";
            code = 3;
        }
        // _exit does not flush the streams, so this has to be done by hand. It also skips exit
        // handlers and static destructors that belong to the parent's test run.
        std::cout.flush();
        std::cerr.flush();
        _exit(code);
    }
    ChildRun run;
    int status = 0;
    // The output files are complete only once the child has ended, so the wait has to come before
    // they are read.
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_text(out_path);
    run.err = read_text(err_path);
    return run;
}

// The guest bytes of overlay images as the game leaves them in a slot.
void place_image(Runtime& runtime, std::uint32_t address, const std::vector<std::uint8_t>& image) {
    runtime.memory().copy_in(address, image);
}

// Gives each test a scratch folder with an empty "overlays" folder inside, and runs test bodies in
// a child where overlay support is already installed. Expectations are checked in the parent on
// the collected output; a GoogleTest failure raised inside a body would be lost with the child.
class OverlaySupport : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run in parallel processes out of each
        // other's folders. A leftover folder from an earlier process with the same id is removed
        // first.
        scratch = fs::path(testing::TempDir()) /
                  ("overlay_support_" + std::to_string(getpid()) + "_" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(scratch);
        fs::create_directories(scratch / "overlays");
        library = sum_task_library();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test copies from an
        // empty path.
        ASSERT_FALSE(library.empty());
    }
    void TearDown() override { fs::remove_all(scratch); }

    // Puts the three removals in front of the caller's entries, so variables from the developer's
    // shell do not leak in, while a value given by the test is set afterwards and wins. With
    // {"SKRQ_OVERLAY_DIR", ""} the variable is first removed and then set to the empty text.
    ChildRun run(std::vector<std::pair<const char*, const char*>> environment,
                 const std::function<void(Runtime&)>& body) {
        const std::string folder = (scratch / "overlays").string();
        environment.insert(environment.begin(), {"SKRQ_OVERLAY_DIR", nullptr});
        environment.insert(environment.begin(), {"SKRQ_DUMP_OVERLAYS", nullptr});
        environment.insert(environment.begin(), {"SKRQ_OVERLAY_EAGER_LOAD", nullptr});
        bool folder_given = false;
        // An empty value counts as given, which lets a test reach the default folder; nullptr does
        // not, so the scratch folder is used in that case.
        for (const auto& [name, value] : environment)
            folder_given |= std::string(name) == "SKRQ_OVERLAY_DIR" && value != nullptr;
        if (!folder_given) environment.emplace_back("SKRQ_OVERLAY_DIR", folder_text(folder));
        return run_isolated(
            environment,
            [&] {
                // The system is created after the fork and after the variables are set, so the
                // scan sees this run's settings and its summary is the first line of the child's
                // output.
                varnel::GuestSystem system(0x2000000);
                Runtime& runtime = system.runtime();
                varnel::install_overlay_support(runtime);
                body(runtime);
            },
            scratch);
    }
    // The environment list holds bare pointers, so the text needs an owner that outlives the call.
    // A returned pointer is good only until the next call, since the growing vector may move its
    // strings; run asks for one at most and is finished with it when it returns.
    const char* folder_text(const std::string& folder) {
        kept.push_back(folder);
        return kept.back().c_str();
    }
    fs::path folder() const { return scratch / "overlays"; }
    // copy_file throws if the target exists, so each copy in a test needs its own name.
    void copy_library(const std::string& name) { fs::copy_file(library, folder() / name); }

    fs::path scratch;
    fs::path library;
    std::vector<std::string> kept;
};

TEST_F(OverlaySupport, ScanRefusesEachBadLibraryWithItsMessageAndIgnoresOtherSuffixes) {
    const std::string name = library.filename().string();
    copy_library(name);
    copy_library(library.stem().string() + ".SO");  // upper-case suffix: not listed at all
    fs::copy_file(NO_EXPORTS_LIBRARY, folder() / "helper.so");
    fs::copy_file(OLD_RECORD_LIBRARY, folder() / "old_record.so");
    // Has a library suffix but is plain text, so the system's loader itself refuses it.
    std::ofstream(folder() / "broken.so") << "not a library\n";
    std::ofstream(folder() / "notes.txt") << "not listed\n";

    // The casts give both elements one type; a braced list of "1" and nullptr would not deduce.
    for (const char* eager : {static_cast<const char*>("1"), static_cast<const char*>(nullptr)}) {
        // The body is empty because the messages under test come from install_overlay_support
        // alone.
        const ChildRun child = run({{"SKRQ_OVERLAY_EAGER_LOAD", eager}}, [](Runtime&) {});
        // A refused library is reported and passed over; it does not end the program.
        ASSERT_EQ(child.status, 0) << child.out << child.err;
        // Names outside the scheme load at start-up whatever the switch says; only the good
        // library counts, and only once (the ".SO" copy would make it two).
        const std::string mode = eager ? " (eager load)" : " (indexed; loaded on demand)";
        EXPECT_EQ(child.out, "Overlay corpora: 1 from " + folder().string() + mode + "\n");
        EXPECT_NE(child.err.find("[overlay] helper.so is not an overlay library\n"),
                  std::string::npos)
            << child.err;
        EXPECT_NE(child.err.find("[overlay] old_record.so was built for a different host\n"),
                  std::string::npos)
            << child.err;
        // Matched by pattern because the test does not fix the error number.
        EXPECT_TRUE(std::regex_search(
            child.err, std::regex(R"(\[overlay\] cannot load broken\.so: error \d+)")))
            << child.err;
        // Three lines for three refused files: the ".SO" copy and notes.txt leave no message at
        // all.
        EXPECT_EQ(count_of(child.err, "\n"), 3u) << child.err;
    }
}

TEST_F(OverlaySupport, OnlyExactlyOneMakesLoadingEager) {
    copy_library(library.filename().string());
    const std::vector<std::uint8_t> image = read_file(SUM_TASK_IMAGE);
    struct Case {
        const char* value;
        bool eager;
    };
    // The empty text and nullptr are separate cases, a variable that is set but empty and one that
    // is absent. "1 " and "01" show that the value is compared as text, not read as a number.
    for (const Case c : {Case{"1", true}, Case{"true", false}, Case{"01", false}, Case{"", false},
                         Case{"1 ", false}, Case{nullptr, false}}) {
        const ChildRun child = run({{"SKRQ_OVERLAY_EAGER_LOAD", c.value}}, [&](Runtime& runtime) {
            place_image(runtime, kFirstSlot, image);
            // 64 bytes into the slot is the first address behind the header.
            say("installed", varnel::try_install_overlay(runtime, kFirstSlot + 64));
        });
        const std::string label = c.value ? std::string("\"") + c.value + "\"" : "unset";
        EXPECT_NE(child.out.find(c.eager ? " (eager load)\n" : " (indexed; loaded on demand)\n"),
                  std::string::npos)
            << label << ": " << child.out;
        // An eager scan loaded it already; otherwise it is loaded when its bytes are seen.
        EXPECT_EQ(count_of(child.out, "[overlay] loading "), c.eager ? 0u : 1u) << label;
        // say receives its value already computed, so the install message comes before
        // "installed=1".
        EXPECT_NE(child.out.find("[overlay] installed sum_task (0 KiB) at 0x09A5F300\n"
                                 "installed=1\n"),
                  std::string::npos)
            << label << ": " << child.out;
    }
}

TEST_F(OverlaySupport, FolderComesFromTheVariableThenBesideTheProgram) {
    const ChildRun missing =
        run({{"SKRQ_OVERLAY_DIR", "/nonexistent/overlays"}}, [](Runtime& runtime) {
            // The folder holds nothing to match, yet the attempt still goes through the normal
            // miss report. The slot has no header to take a name from, so the message says "the
            // overlay".
            say("installed", varnel::try_install_overlay(runtime, kFirstSlot));
        });
    EXPECT_EQ(missing.err,
              "[overlay] no overlay libraries in /nonexistent/overlays\n"
              "[overlay] no recompiled corpus for the overlay loaded at 0x09A5F300\n"
              "[overlay] set SKRQ_DUMP_OVERLAYS=<dir> to dump the loaded overlay for "
              "recompilation\n");
    EXPECT_EQ(missing.out, "installed=0\n");

    // An empty value counts as not configured: "overlays" beside the program.
    const ChildRun beside = run({{"SKRQ_OVERLAY_DIR", ""}}, [](Runtime&) {});
    // The parent can work out the path because the forked child runs the same executable. The test
    // needs the build to place one library in "overlays" beside it.
    const fs::path program_folder = fs::canonical("/proc/self/exe").parent_path();
    EXPECT_EQ(beside.out, "Overlay corpora: 1 from " + (program_folder / "overlays").string() +
                              " (indexed; loaded on demand)\n");
}

TEST_F(OverlaySupport, MissesAreReportedOnceAndSearchedAgainOnlyForNewBytesOrAfterForgetting) {
    copy_library(library.filename().string());
    const ChildRun child = run({}, [](Runtime& runtime) {
        quorvex::GuestMemory& memory = runtime.memory();
        const auto attempt = [&](const char* what, std::uint32_t pc) {
            say(what, varnel::try_install_overlay(runtime, pc));
        };
        // Lies in no overlay slot, as do the next two: 4 bytes before the first slot, and
        // 0x09D65580, which is the small slot's start plus its 0x80 bytes and so the first address
        // past it. These three answer false without any message.
        attempt("outside", 0x08900000);
        attempt("below", kFirstSlot - 4);
        attempt("beyond", 0x09D65580);
        attempt("small", kSmallSlot);
        // Another address in the same slot with the same bytes: it is the same miss, so it is not
        // reported again.
        attempt("small again", kSmallSlot + 0x10);
        // A header with another magic, or naming another load address: "the overlay".
        memory.store32(kFirstSlot, 0x33574F4D);
        memory.store32(kFirstSlot + 8, kFirstSlot);
        attempt("bad magic", kFirstSlot);
        // Forgetting allows a new search of the slot but does not repeat the message: the expected
        // errors name 0x09A5F300 once for all three attempts on it.
        varnel::forget_unmatched_overlays();
        attempt("after forgetting", kFirstSlot);
        memory.store32(kFirstSlot, 0x336F574D);  // "MWo3"
        memory.store32(kFirstSlot + 8, 0x09000000);
        attempt("other address", kFirstSlot);
    });
    // The first line is the scan summary, which holds the scratch path; it is cut off so the rest
    // can be compared exactly.
    EXPECT_EQ(child.out.substr(child.out.find('\n') + 1),
              "outside=0\nbelow=0\nbeyond=0\nsmall=0\nsmall again=0\nbad magic=0\n"
              "after forgetting=0\nother address=0\n");
    // The hint about the dump variable follows the first miss only; the later miss in the other
    // slot comes without it.
    EXPECT_EQ(child.err,
              "[overlay] no recompiled corpus for the overlay loaded at 0x09D65500\n"
              "[overlay] set SKRQ_DUMP_OVERLAYS=<dir> to dump the loaded overlay for "
              "recompilation\n"
              "[overlay] no recompiled corpus for the overlay loaded at 0x09A5F300\n");
}

TEST_F(OverlaySupport, RevalidationKeepsUnchangedOverlaysAndDropsReplacedOnes) {
    copy_library(library.filename().string());
    const std::vector<std::uint8_t> image = read_file(SUM_TASK_IMAGE);
    const ChildRun child = run({}, [&](Runtime& runtime) {
        place_image(runtime, kFirstSlot, image);
        const std::uint32_t entry = kFirstSlot + 64;
        say("installed", varnel::try_install_overlay(runtime, entry));
        // Answers false although the overlay is in place: true means that this call installed
        // something, not that code is present.
        say("again", varnel::try_install_overlay(runtime, entry));
        varnel::revalidate_overlays(runtime);
        say("kept", runtime.has_function(entry));
        // A byte outside the hashed part (the tail) does not make it another overlay.
        const std::uint32_t tail = 64 + runtime.memory().load32(kFirstSlot + 12);
        runtime.memory().store8(kFirstSlot + tail, 0xAA);
        varnel::revalidate_overlays(runtime);
        say("tail", runtime.has_function(entry));
        // A changed header does; the unsupported-instruction hook revalidates, finds no
        // library for the new bytes and leaves the instruction to the stop path.
        runtime.memory().store8(kFirstSlot + 32, 'S');
        say("unsupported", varnel::on_unsupported_instruction(runtime, runtime.cpu(), entry, 0));
        say("dropped", !runtime.has_function(entry));
        // The original bytes again: installed again from the library already loaded.
        place_image(runtime, kFirstSlot, image);
        // True here means the missing function was supplied. The expected output has no second
        // "loading" line, since the library stays loaded after its overlay is dropped.
        say("back", varnel::on_missing_function(runtime, runtime.cpu(), entry));
    });
    EXPECT_EQ(child.out.substr(child.out.find('\n') + 1),
              "[overlay] loading " + library.filename().string() +
                  "\n"
                  "[overlay] installed sum_task (0 KiB) at 0x09A5F300\ninstalled=1\nagain=0\n"
                  "kept=1\ntail=1\n"
                  "[overlay] sum_task was replaced in 0x09A5F300\n"
                  "unsupported=0\ndropped=1\n"
                  "[overlay] installed sum_task (0 KiB) at 0x09A5F300\nback=1\n");
    EXPECT_EQ(child.err,
              "[overlay] no recompiled corpus for Sum_task loaded at 0x09A5F300\n"
              "[overlay] set SKRQ_DUMP_OVERLAYS=<dir> to dump the loaded overlay for "
              "recompilation\n");
}

TEST_F(OverlaySupport, EveryMatchingLibraryLoadsAndTheFirstIsInstalled) {
    copy_library(library.filename().string());
    // Both names carry the same address and hash, as the "lib" prefix is part of the scheme, so
    // both match the slot. "lib" sorts before "ovl" because 'l' comes before 'o'.
    copy_library("lib" + library.filename().string());  // sorts first
    const std::vector<std::uint8_t> image = read_file(SUM_TASK_IMAGE);
    const ChildRun child = run({}, [&](Runtime& runtime) {
        place_image(runtime, kFirstSlot, image);
        say("installed", varnel::try_install_overlay(runtime, kFirstSlot + 64));
    });
    // Two "loading" lines but a single "installed" line, and the order of the first two is part of
    // what is checked.
    EXPECT_EQ(child.out.substr(child.out.find('\n') + 1),
              "[overlay] loading lib" + library.filename().string() +
                  "\n"
                  "[overlay] loading " +
                  library.filename().string() +
                  "\n"
                  "[overlay] installed sum_task (0 KiB) at 0x09A5F300\ninstalled=1\n");
}

// The hook is a plain function and cannot capture, so its answer and the address it saw pass
// through globals. They are changed only in the child, so the parent's copies keep their initial
// values.
bool g_code_miss_answer = false;
std::uint32_t g_code_miss_pc = 0;
bool code_miss(Runtime&, quorvex::AllegrexContext&, std::uint32_t pc) {
    g_code_miss_pc = pc;
    return g_code_miss_answer;
}

TEST_F(OverlaySupport, TheGameLayersCodeMissHookIsAskedFirst) {
    copy_library(library.filename().string());
    const std::vector<std::uint8_t> image = read_file(SUM_TASK_IMAGE);
    const ChildRun child = run({}, [&](Runtime& runtime) {
        place_image(runtime, kFirstSlot, image);
        varnel::set_code_miss_hook(&code_miss);
        // An answer of true ends the lookup: the call reports success and nothing is installed,
        // even though a matching library is there.
        g_code_miss_answer = true;
        say("taken", varnel::on_missing_function(runtime, runtime.cpu(), kFirstSlot + 64));
        say("asked", g_code_miss_pc == kFirstSlot + 64);
        say("untouched", !runtime.has_function(kFirstSlot + 64));
        g_code_miss_answer = false;
        // With the hook declining, the lookup goes on to the overlay libraries. The 1 printed
        // after "declined" is the result of that installation, not the hook's answer.
        say("declined", varnel::on_missing_function(runtime, runtime.cpu(), kFirstSlot + 64));
        varnel::set_code_miss_hook(nullptr);
    });
    EXPECT_NE(child.out.find("taken=1\nasked=1\nuntouched=1\n"), std::string::npos) << child.out;
    EXPECT_NE(child.out.find("[overlay] installed sum_task (0 KiB) at 0x09A5F300\ndeclined=1\n"),
              std::string::npos)
        << child.out;
}

TEST_F(OverlaySupport, DumpsAreClampedToTheSlotAndToMappedMemory) {
    const fs::path dumps = scratch / "dumps";
    const std::string dumps_text = dumps.string();
    const ChildRun child = run({{"SKRQ_DUMP_OVERLAYS", dumps_text.c_str()}}, [](Runtime& runtime) {
        quorvex::GuestMemory& memory = runtime.memory();
        // No header: the slot's bytes up to the last non-zero one.
        memory.store32(kSmallSlot + 0x10, 0x11223344);
        varnel::dump_overlay_slot(memory, kSmallSlot, kSmallSlot + 0x80);
        // A header claiming far more than the slot holds.
        const std::uint32_t first = kFirstSlot;
        memory.store32(first, 0x336F574D);
        memory.store32(first + 8, first);
        // The end passed to the dump is exclusive and wins over the header's claim, so the file
        // holds 0x100 bytes.
        memory.store32(first + 12, 0x7FFFFFF0);
        varnel::dump_overlay_slot(memory, first, first + 0x100);
        // A slot reaching past the end of RAM (0x0A000000).
        const std::uint32_t last = 0x09FFFF80;
        memory.store32(last, 0x336F574D);
        memory.store32(last + 8, last);
        memory.store32(last + 12, 0x1000);
        varnel::dump_overlay_slot(memory, last, last + 0x1000);
        // An all-zero slot.
        varnel::dump_overlay_slot(memory, 0x09D63100, 0x09D65500);
    });
    ASSERT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_EQ(fs::file_size(dumps / "overlay_09D65500.bin"), 0x14u);
    EXPECT_EQ(fs::file_size(dumps / "overlay_09A5F300.bin"), 0x100u);
    EXPECT_EQ(fs::file_size(dumps / "overlay_09FFFF80.bin"), 0x80u);
    // Comparing the whole stream also shows that cutting the other three dumps short raises no
    // complaint.
    EXPECT_EQ(child.err, "[overlay] slot 0x09D63100 is empty\n");
    // Sizes are printed in whole KiB, so a dump of 0x14 bytes shows as 0.
    EXPECT_NE(
        child.out.find("[overlay] dumped 0 KiB to " + (dumps / "overlay_09D65500.bin").string() +
                       "\n[overlay] recompile it with: tools/add_overlay <build_dir> " +
                       (dumps / "overlay_09D65500.bin").string() + " 0x09D65500\n"),
        std::string::npos)
        << child.out;
}

TEST_F(OverlaySupport, ADumpThatCannotBeWrittenIsReportedAndTheMissGoesOn) {
    // A regular file stands where the dump folder should be, so no file can be created below it.
    std::ofstream(scratch / "a_file") << "a file, not a folder\n";
    const std::string blocked = (scratch / "a_file").string();
    const ChildRun child = run({{"SKRQ_DUMP_OVERLAYS", blocked.c_str()}}, [](Runtime& runtime) {
        runtime.memory().store32(kSmallSlot, 0x55667788);
        say("installed", varnel::try_install_overlay(runtime, kSmallSlot));
        // The bytes have not changed since the first attempt, so neither the miss nor the failed
        // dump is reported a second time.
        say("again", varnel::try_install_overlay(runtime, kSmallSlot));
    });
    // A dump error that escaped as an exception would have ended the child with 3.
    EXPECT_EQ(child.status, 0);
    // The hint to set SKRQ_DUMP_OVERLAYS is absent because the variable is already set.
    EXPECT_EQ(child.err,
              "[overlay] no recompiled corpus for the overlay loaded at 0x09D65500\n"
              "[overlay] Cannot write overlay dump: " +
                  blocked + "/overlay_09D65500.bin\n");
    EXPECT_NE(child.out.find("installed=0\nagain=0\n"), std::string::npos) << child.out;
}

}  // namespace
