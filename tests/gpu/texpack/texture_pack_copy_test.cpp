// Pack copies into staging folders, their installation over an installed pack, and the figures
// about it, on real folders with failures injected through the file-operation table.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>

#include "gpu/texpack/texture_pack_copy.h"
#include "platform/file_ops.h"
#include "tests/gpu/texpack/texpack_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using texpack_test::TempFolder;
using varnel::gpu::TexturePackCheck;
using varnel::gpu::TexturePackCopy;
using State = TexturePackCopy::State;

// Puts the system's file operations back when a test ends.
struct FileOpsGuard {
    // Tests install lambdas that refer to their own locals, and the table outlives the test, so
    // one left behind would be called after those locals are gone.
    ~FileOpsGuard() { varnel::platform::file_ops() = varnel::platform::system_file_ops(); }
};

// The source pack has three files under root/pack, and copies are staged in the empty folder
// root/installed. Tests run a copy to its end, then look at the staged folder, the log and the
// copier's state.
class TexturePackCopyTest : public testing::Test {
protected:
    // UTC makes the time stamps in folder names predictable, and tzset makes the C library take up
    // the new zone. Without it, the fixed backup time would give a different name on machines in
    // other zones.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        root.write("pack/textures.ini", "[options]\nhash = xxh64\n[hashes]\n1 = a.png\n");
        root.write("pack/a.png", "aaaa");
        root.write("pack/sub/b.png", "bb");
        fs::create_directories(parent);
    }

    // Only the pack folder is filled in; the other fields keep their defaults, as no check has
    // run.
    TexturePackCheck checked() {
        TexturePackCheck check;
        check.pack = root / "pack";
        return check;
    }

    // Runs one copy to its end and returns what it printed.
    std::string copy(TexturePackCopy& copier) {
        // Capturing begins before start, so that lines about removed unfinished copies are caught,
        // and ends after join, when the final line has been printed.
        testing::internal::CaptureStdout();
        copier.start(checked(), parent);
        copier.join();
        return testing::internal::GetCapturedStdout();
    }

    // Sorted because directory order is unspecified. Only direct children are listed, so an empty
    // result means that no staging folder remains.
    std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder root;
    // Built from root, so it has to be declared after it.
    fs::path parent = root / "installed";
    // Declared last and so destroyed first: the system operations are back before root removes its
    // files.
    FileOpsGuard guard;
};

TEST_F(TexturePackCopyTest, ACopyStagesEveryFileAndLogsIt) {
    // Sized to bring the whole pack to 5,000,000 bytes; the 6 stands for a.png (4) and sub/b.png
    // (2).
    root.write("pack/big.bin",
               std::string(5000000 - 6 - fs::file_size(root / "pack/textures.ini"), 'x'));
    TexturePackCopy copier;
    const std::string out = copy(copier);
    ASSERT_EQ(copier.state, State::copied) << copier.error();
    const fs::path staging = copier.staging_folder();
    EXPECT_EQ(staging.filename().string().rfind(".incomplete-", 0), 0u);
    // 5,000,000 / 1,048,576 is about 4.77, and the log rounds down to whole units.
    EXPECT_EQ(out, "[texpack] copied 4 files (4 MB) to " + staging.string() + "\n");
    const auto progress = copier.progress();
    EXPECT_EQ(progress.files_done, 4u);
    EXPECT_EQ(progress.files_total, 4u);
    EXPECT_EQ(progress.bytes_done, 5000000u);
    EXPECT_EQ(progress.bytes_total, 5000000u);
    // The name of the last file stays after the copy ends, and textures.ini sorts last of the
    // four.
    EXPECT_EQ(progress.current, "textures.ini");
    std::ifstream in(staging / "sub/b.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bb");
}

// The sizes are added before they are rounded. Rounding each file down first would give 0 + 1 + 1
// = 2 instead of 4.
TEST_F(TexturePackCopyTest, ThreeFilesOfFiveMillionBytesLogFourMegabytes) {
    TempFolder pack;
    pack.write("textures.ini", std::string(1000000, '#'));
    pack.write("a.png", std::string(2000000, 'a'));
    pack.write("b.png", std::string(2000000, 'b'));
    TexturePackCheck check;
    check.pack = pack.path();
    TexturePackCopy copier;
    testing::internal::CaptureStdout();
    copier.start(check, parent);
    copier.join();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[texpack] copied 3 files (4 MB) to " + copier.staging_folder().string() + "\n");
}

TEST_F(TexturePackCopyTest, EdgeCases) {
    struct Case {
        const char* name;
        std::function<void(TempFolder&, TexturePackCopy&)> run;
    };
    auto& ops = varnel::platform::file_ops();
    const Case cases[] = {
        {"earlier unfinished copies are removed, other names kept",
         [&](TempFolder&, TexturePackCopy& copier) {
             // Both entries share the prefix, but only this one is a folder with a time stamp for
             // a name.
             root.write("installed/.incomplete-2024-05-01_10-00-00/x.png", "x");
             root.write("installed/.incomplete-notes.txt", "keep");
             const std::string out = copy(copier);
             const std::string removed = "[texpack] removed an unfinished copy, " +
                                         (parent / ".incomplete-2024-05-01_10-00-00").string() +
                                         "\n";
             // Position 0 means that the removal is logged before anything else. The next search
             // starts after that line and looks for a second removal.
             EXPECT_EQ(out.find(removed), 0u) << out;
             EXPECT_EQ(out.find("removed", removed.size()), std::string::npos);
             EXPECT_TRUE(fs::exists(parent / ".incomplete-notes.txt"));
             EXPECT_FALSE(fs::exists(parent / ".incomplete-2024-05-01_10-00-00"));
         }},
        {"a second start removes the first finished copy before naming its own",
         [&](TempFolder&, TexturePackCopy& copier) {
             copy(copier);
             // Copied out now, because the second run gives the same copier another staging
             // folder.
             const fs::path first = copier.staging_folder();
             ASSERT_TRUE(fs::exists(first / "a.png"));
             const std::string out = copy(copier);
             EXPECT_NE(out.find("removed an unfinished copy, " + first.string()),
                       std::string::npos);
             // Same second, and the name is free again: no "-2".
             EXPECT_EQ(names_in(parent).size(), 1u);
             EXPECT_EQ(copier.state, State::copied);
         }},
        {"a name taken by a file gets -2",
         [&](TempFolder&, TexturePackCopy& copier) {
             // Only a folder is removed: a file of the same name makes the copy move aside.
             const auto stamp = varnel::gpu::local_timestamp(std::chrono::system_clock::now());
             root.write("installed/.incomplete-" + stamp, "a file, not a copy");
             copy(copier);
             const std::string name = copier.staging_folder().filename().string();
             // The copier reads the clock after the stamp was taken. If the second changed in
             // between, the name was free and no suffix is expected, so the check applies only
             // while the clock still gives the same stamp.
             if (varnel::gpu::local_timestamp(std::chrono::system_clock::now()) == stamp) {
                 EXPECT_EQ(name, ".incomplete-" + stamp + "-2");
             }
         }},
        {"cancelling before the first file",
         [&](TempFolder&, TexturePackCopy& copier) {
             // Holds the copy at its first size query until cancel has been called. Without the
             // gate, a pack this small could be finished before the cancel arrives.
             std::atomic<bool> go{false};
             ops.file_size = [&](const fs::path& path, std::error_code& ec) {
                 while (!go) std::this_thread::sleep_for(1ms);
                 return fs::file_size(path, ec);
             };
             testing::internal::CaptureStdout();
             copier.start(checked(), parent);
             copier.cancel();
             go = true;
             copier.join();
             EXPECT_EQ(testing::internal::GetCapturedStdout(), "[texpack] copy cancelled\n");
             EXPECT_EQ(copier.state, State::cancelled);
             EXPECT_EQ(copier.progress().files_done, 0u);
             // No staging folder may remain after a cancelled copy.
             EXPECT_TRUE(names_in(parent).empty());
         }},
        {"a file whose size cannot be read adds nothing to the byte counts",
         [&](TempFolder&, TexturePackCopy& copier) {
             ops.file_size = [](const fs::path& path, std::error_code& ec) -> std::uintmax_t {
                 if (path.filename() == "a.png") {
                     ec = std::make_error_code(std::errc::io_error);
                     return static_cast<std::uintmax_t>(-1);
                 }
                 return fs::file_size(path, ec);
             };
             copy(copier);
             ASSERT_EQ(copier.state, State::copied);
             const auto progress = copier.progress();
             // The 2 is sub/b.png. The four bytes of a.png are left out of the total and of the
             // progress alike, so the two still meet at the end.
             const std::uint64_t expected = 2 + fs::file_size(root / "pack/textures.ini");
             EXPECT_EQ(progress.files_done, 3u);
             EXPECT_EQ(progress.bytes_total, expected);
             EXPECT_EQ(progress.bytes_done, expected);
             // An unknown size affects only the figures; the file itself is copied.
             EXPECT_TRUE(fs::exists(copier.staging_folder() / "a.png"));
         }},
        {"an unreadable file stops the copy",
         [&](TempFolder&, TexturePackCopy& copier) {
             ops.copy_file = [](const fs::path& from, const fs::path& to) {
                 // b.png comes after a.png, so the staging folder already has content when the
                 // copy fails, and the empty parent below shows that it was removed.
                 if (from.filename() == "b.png") return std::make_error_code(std::errc::io_error);
                 return varnel::platform::system_file_ops().copy_file(from, to);
             };
             const std::string out = copy(copier);
             // Taken from the error code instead of being written out, since the wording depends
             // on the platform.
             const std::string why = std::make_error_code(std::errc::io_error).message();
             EXPECT_EQ(copier.state, State::failed);
             EXPECT_EQ(copier.error(), "cannot copy sub/b.png: " + why);
             EXPECT_EQ(out, "[texpack] copy failed: cannot copy sub/b.png: " + why + "\n");
             EXPECT_TRUE(names_in(parent).empty());
         }},
        {"a link out of the pack is never followed",
         [&](TempFolder& outside, TexturePackCopy& copier) {
             outside.write("secret.png", "secret");
             fs::create_symlink(outside / "secret.png", root / "pack/link.png");
             copy(copier);
             // The link is skipped without making the copy fail.
             ASSERT_EQ(copier.state, State::copied);
             const fs::path staging = copier.staging_folder();
             EXPECT_FALSE(fs::exists(staging / "link.png"));
             std::vector<std::string> copied;
             // Folders are entries of their own here, which is why "sub" is expected next to
             // "sub/b.png".
             for (const auto& e : fs::recursive_directory_iterator(staging))
                 copied.push_back(e.path().lexically_relative(staging).generic_string());
             std::sort(copied.begin(), copied.end());
             EXPECT_EQ(copied,
                       (std::vector<std::string>{"a.png", "sub", "sub/b.png", "textures.ini"}));
             // The link's target is left alone, and nothing new appears beside the pack and the
             // install folder.
             EXPECT_EQ(names_in(outside.path()), (std::vector<std::string>{"secret.png"}));
             EXPECT_EQ(names_in(root.path()), (std::vector<std::string>{"installed", "pack"}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the fixture, so each round starts from an empty install folder. The link
        // lives in the source pack and is removed separately; fs::remove deletes the link, not its
        // target, and a missing path is no error.
        fs::remove_all(parent);
        fs::create_directories(parent);
        fs::remove(root / "pack/link.png");
        // Declared before the copier, so the folder outlives it at the end of the round.
        TempFolder outside;
        TexturePackCopy copier;
        c.run(outside, copier);
        // Done before the copier is destroyed and the next case starts, because the installed
        // lambdas refer to locals of the finished case. A failed ASSERT inside a case returns only
        // from its lambda, so this still runs.
        ops = varnel::platform::system_file_ops();
    }
}

TEST_F(TexturePackCopyTest, InstallingKeepsTheOldPackAsABackup) {
    const auto time = std::chrono::system_clock::from_time_t(1714557600);  // 2024-05-01 10:00
    const fs::path backups = varnel::gpu::texture_pack_backup_directory(parent, time);
    EXPECT_EQ(backups, parent / ".backup/2024-05-01_10-00-00");

    TexturePackCopy copier;
    copy(copier);
    // Starts with a value to show that an installation with nothing to back up clears it.
    fs::path backed_up = "stale";
    std::string error;
    ASSERT_TRUE(varnel::gpu::install_staged_texture_pack(copier.staging_folder(), parent,
                                                         "QDKX58273", backups, backed_up, error))
        << error;
    EXPECT_TRUE(backed_up.empty());
    EXPECT_TRUE(fs::exists(parent / "QDKX58273/a.png"));

    // Marks the old pack: after the second installation this file must be in the backup and gone
    // from the new pack.
    root.write("installed/QDKX58273/old.txt", "old");
    copy(copier);
    ASSERT_TRUE(varnel::gpu::install_staged_texture_pack(copier.staging_folder(), parent,
                                                         "QDKX58273", backups, backed_up, error));
    EXPECT_EQ(backed_up, parent / ".backup/2024-05-01_10-00-00/QDKX58273");
    EXPECT_TRUE(fs::exists(backed_up / "old.txt"));
    EXPECT_FALSE(fs::exists(parent / "QDKX58273/old.txt"));
    // The same time gave a name without a suffix at the start, when no such folder existed. The
    // installation has created it since, so the next free name ends in -2.
    EXPECT_EQ(varnel::gpu::texture_pack_backup_directory(parent, time),
              parent / ".backup/2024-05-01_10-00-00-2");
}

TEST_F(TexturePackCopyTest, AFailedRenamePutsTheOldPackBack) {
    root.write("installed/QDKX58273/old.txt", "old");
    TexturePackCopy copier;
    copy(copier);
    const fs::path staged = copier.staging_folder();
    varnel::platform::file_ops().rename = [&](const fs::path& from, const fs::path& to) {
        // Only the move of the staged copy fails. Moving the old pack into the backup folder and
        // back again still uses the real rename.
        if (from == staged) return std::make_error_code(std::errc::no_space_on_device);
        return varnel::platform::system_file_ops().rename(from, to);
    };
    fs::path backed_up;
    std::string error;
    EXPECT_FALSE(varnel::gpu::install_staged_texture_pack(
        staged, parent, "QDKX58273", parent / ".backup/one", backed_up, error));
    EXPECT_EQ(error, "cannot put the new pack in place: " +
                         std::make_error_code(std::errc::no_space_on_device).message());
    // Empty again, since the old pack is back in place and no backup is left to report.
    EXPECT_TRUE(backed_up.empty());
    EXPECT_TRUE(fs::exists(parent / "QDKX58273/old.txt"));
    // The staged copy survives the failure, so the installation could be tried again without
    // copying.
    EXPECT_TRUE(fs::exists(staged / "a.png"));

    // Discarding only ever removes a staged copy.
    varnel::gpu::discard_staged_texture_pack(parent / "QDKX58273");
    EXPECT_TRUE(fs::exists(parent / "QDKX58273/old.txt"));
    varnel::gpu::discard_staged_texture_pack(staged);
    EXPECT_FALSE(fs::exists(staged));
}

TEST_F(TexturePackCopyTest, SummaryAndFreeSpace) {
    // An empty path, a plain file and a path that does not exist are all reported as no pack, with
    // zero counts.
    for (const fs::path& nothing : {fs::path(), root / "pack/a.png", root / "nowhere"}) {
        const auto summary = varnel::gpu::summarize_texture_pack(nothing, "QDKX58273");
        EXPECT_FALSE(summary.present);
        EXPECT_EQ(summary.files + summary.bytes + summary.entries, 0u);
    }
    const auto summary = varnel::gpu::summarize_texture_pack(root / "pack", "QDKX58273");
    EXPECT_TRUE(summary.present);
    EXPECT_EQ(summary.entries, 1u);
    // textures.ini, a.png and sub/b.png, so files in subfolders count too.
    EXPECT_EQ(summary.files, 3u);
    EXPECT_TRUE(summary.error.empty());

    const auto free_here = varnel::gpu::texture_pack_free_space(root.path());
    // None of these folders exist, so the answer has to come from the nearest one that does, which
    // is on the same disk as root.
    const auto free_below = varnel::gpu::texture_pack_free_space(root / "not/yet/there");
    ASSERT_TRUE(free_here && free_below);
    // Other programs may write to the disk between the two readings, so they only have to agree
    // within 64 MiB.
    EXPECT_NEAR(double(*free_here), double(*free_below), 64.0 * 1048576);
}

}  // namespace
