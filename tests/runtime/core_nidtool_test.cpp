// The NID table tool, run as the build runs it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Exit code of one tool run, or -1 if it did not exit normally, with standard output and standard
// error in one string.
struct ToolRun {
    int status;
    std::string output;
};

class NidTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps builds that run this test at the same time apart.
        folder = fs::temp_directory_path() /
                 ("core_nidtool_" + std::to_string(::getpid()) + "_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A folder left by an earlier process with the same id could hold old files, so it is
        // removed before a new one is made.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path write(const std::string& name, const std::string& text) const {
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder / name;
    }
    ToolRun run(const std::string& arguments) const {
        const fs::path log = folder / "output.txt";
        // The order of the redirections matters: 2>&1 comes after the log file is set, so error
        // messages land in the log too.
        const std::string command = std::string(CORE_PYTHON) + " " + SKRQ_SOURCE_DIR +
                                    "/tools/nidtool.py " + arguments + " > " + log.string() +
                                    " 2>&1";
        const int status = std::system(command.c_str());
        std::stringstream text;
        // system() returns after the command has ended, so the log is complete here. An empty log
        // inserts nothing and leaves an empty string.
        text << std::ifstream(log).rdbuf();
        // system() gives a wait status, not an exit code, so it has to be decoded. The -1 for a
        // killed shell equals neither 0 nor 1, the codes the tests expect.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
    }

    fs::path folder;
};

TEST_F(NidTool, GenerateSortsByModuleThenNidAndVerifyAccepts) {
    const fs::path names = write("names.txt",
                                 "# comment\n"
                                 "sceCtrl,sceCtrlReadBufferPositive\n"
                                 "IoFileMgrForUser,sceIoOpen\n"
                                 "sceCtrl,sceCtrl_DEADBEEF\n"
                                 "IoFileMgrForUser,sceIoClose\n");
    const fs::path csv = folder / "nids.csv";
    const ToolRun generated = run("generate --names " + names.string() + " --csv " + csv.string());
    ASSERT_EQ(generated.status, 0) << generated.output;
    std::stringstream text;
    text << std::ifstream(csv).rdbuf();
    // Skips whatever precedes the first row: the search finds the newline before it and + 1 steps
    // past that. If nothing is found, npos + 1 wraps to 0 and the whole text is compared, which
    // shows it in the failure message.
    const std::string body = text.str().substr(text.str().find("\nIoFileMgrForUser") + 1);
    EXPECT_EQ(body,
              "IoFileMgrForUser,0x109F50BC,sceIoOpen\n"
              "IoFileMgrForUser,0x810C4BC3,sceIoClose\n"
              "sceCtrl,0x1F803938,sceCtrlReadBufferPositive\n"
              "sceCtrl,0xDEADBEEF,sceCtrl_DEADBEEF\n");
    const ToolRun verified = run("verify --csv " + csv.string() + " --names " + names.string());
    EXPECT_EQ(verified.status, 0) << verified.output;
    EXPECT_NE(verified.output.find("4 rows in 2 modules"), std::string::npos) << verified.output;
}

TEST_F(NidTool, VerifyNamesTheLineOfEveryBadRow) {
    const fs::path csv = write("nids.csv",
                               "# module,nid,name\n"
                               "IoFileMgrForUser,0x109F50BC,sceIoOpen\n"
                               "IoFileMgrForUser,0x109F50BD,sceIoClose\n"
                               "IoFileMgrForUser,0x109F50BC,sceIoOpen\n"
                               "sceCtrl,zz,sceCtrlPeekLatch\n");
    ToolRun result = run("verify --csv " + csv.string());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("line 5: invalid NID"), std::string::npos) << result.output;

    write("nids.csv",
          "IoFileMgrForUser,0x109F50BC,sceIoOpen\n"
          "IoFileMgrForUser,0x109F50BD,sceIoClose\n"
          "IoFileMgrForUser,0x109F50BC,sceIoOpen\n");
    result = run("verify --csv " + csv.string());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find(
                  "line 2: IoFileMgrForUser,sceIoClose has NID 0x109F50BD, expected 0x810C4BC3"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("line 3: IoFileMgrForUser 0x109F50BC repeats line 1"),
              std::string::npos)
        << result.output;
}

TEST_F(NidTool, VerifyCatchesRowsMissingFromTheNamesList) {
    const fs::path names =
        write("names.txt", "sceCtrl,sceCtrlPeekLatch\nsceCtrl,sceCtrlReadLatch\n");
    const fs::path csv = write("nids.csv", "sceCtrl,0xB1D0E5CD,sceCtrlPeekLatch\n");
    // The one CSV row is correct in itself; the failure has to come from the second name in the
    // list, which has no row.
    const ToolRun result = run("verify --csv " + csv.string() + " --names " + names.string());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("sceCtrl,sceCtrlReadLatch"), std::string::npos) << result.output;
}

}  // namespace
