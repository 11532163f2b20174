// Installing real mod ZIPs (written by zip_fixtures.py) into a data folder of this test process,
// and switching mods on and off in it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mods/mod_store.h"
#include "settings/settings.h"
#include "tests/mods/install_support.h"

namespace {

namespace fs = std::filesystem;
namespace mods = varnel::tq::mods;

const fs::path kZips = MOD_ZIPS;

using mods_test::data_folder;
using mods_test::data_folder_set;
using mods_test::read_file;

// For archives that must pass their preview. A refusal is recorded but does not stop the caller,
// so cases that expect one call mods::inspect themselves.
mods::ModPreview preview_of(const std::string& zip) {
    mods::ModPreview p = mods::inspect(kZips / zip);
    EXPECT_TRUE(p.ok()) << zip << ": " << p.problem;
    return p;
}

// Runs an install with its own progress and checks the counters on the way. Of that progress only
// reenable_due reaches `out`, since its atomic members cannot be copied as a whole; the other
// fields of `out` keep their values.
bool install(const mods::ModPreview& p, std::string& message,
             mods::InstallProgress* out = nullptr) {
    mods::InstallProgress progress;
    bool ok = mods::install(p, progress, message);
    // A successful install must have counted up to its total. A failed one may stop anywhere, so
    // its count is compared with itself, which always holds.
    EXPECT_EQ(progress.done.load(), ok ? progress.total.load() : progress.done.load());
    if (out) out->reenable_due = progress.reenable_due.load();
    return ok;
}

// Scans the mods folder anew on each call, so the result reflects the state at that moment and
// goes stale with the next switch or install. A missing id records a failure and gives an empty
// mod, letting the test run on.
mods::InstalledMod installed_mod(const std::string& id) {
    for (auto& m : mods::installed())
        if (m.id == id) return m;
    ADD_FAILURE() << id << " is not installed";
    return {};
}

TEST(ModInstall, ArchivesUnpackUnderTheirManifestFolderWithAManifestMadeWhenMissing) {
    ASSERT_TRUE(data_folder_set);
    const fs::path root = mods::mods_root();
    struct Case {
        const char* zip;
        const char* id;
        std::vector<const char*> present;
        std::vector<const char*> absent;
        std::string manifest;  // empty: the archive's own
    };
    // Without a manifest the archive's folders stay as they are, so pack.zip ends up in pack/pack,
    // and id and name come from the file name. For a"b.zip the id loses the quote while the name
    // keeps it, escaped in the JSON. With a manifest in a subfolder only that folder is unpacked,
    // without its own name, so outside.txt is left out.
    const Case cases[] = {
        {"pack.zip",
         "pack",
         {"pack/textures.ini", "pack/a.png", ".type-textures"},
         {},
         "{\"id\": \"pack\", \"name\": \"pack\", \"type\": \"texture\", \"api_version\": 1}\n"},
        {"a\"b.zip",
         "ab",
         {"textures.ini"},
         {},
         "{\"id\": \"ab\", \"name\": \"a\\\"b\", \"type\": \"texture\", \"api_version\": 1}\n"},
        {"nested-pack.zip",
         "nested-pack",
         {"sub/textures.ini", "sub/a.png", ".type-textures"},
         {"outside.txt", "pack"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zip);
        std::string message;
        ASSERT_TRUE(install(preview_of(c.zip), message)) << message;
        const fs::path folder = root / c.id;
        for (const char* file : c.present) EXPECT_TRUE(fs::exists(folder / file)) << file;
        for (const char* file : c.absent) EXPECT_FALSE(fs::exists(folder / file)) << file;
        if (!c.manifest.empty()) {
            EXPECT_EQ(read_file(folder / "mod.json"), c.manifest);
        }
        // The staging folder has to be gone after success too, not just after a failure.
        EXPECT_FALSE(fs::exists(root / (std::string(".incoming-") + c.id)));
        EXPECT_EQ(installed_mod(c.id).problem, "");
    }
    // Reads the escaped quote back through the scan, which shows that the generated manifest is
    // valid for the parser as well.
    EXPECT_EQ(installed_mod("ab").name, "a\"b");
    EXPECT_EQ(installed_mod("nested-pack").version, "2");
}

TEST(ModInstall, HostileEntriesStayInsideAndLinksAreRefused) {
    const fs::path root = mods::mods_root();
    fs::create_directories(root);
    // Known text outside the mods folder; an entry whose name climbs out of the mod's folder would
    // overwrite it. It is read again at the end, after the refused installs.
    const fs::path canary = data_folder() / "canary";
    std::ofstream(canary) << "keep";
    // Filled in by hand instead of by inspect, so that the install has to do its own checks on the
    // entries. The same object is reused below with other archives and ids.
    mods::ModPreview p;
    p.zip = kZips / "hostile.zip";
    p.info.id = "hostile";
    p.info.name = "hostile";
    p.info.type = "texture";
    std::string message;
    // Such entries do not fail the install as a whole: it succeeds, and nothing may appear at the
    // places they name.
    ASSERT_TRUE(install(p, message)) << message;
    EXPECT_EQ(read_file(canary), "keep");
    EXPECT_FALSE(fs::exists(root / "canary"));
    EXPECT_FALSE(fs::exists("/tmp-canary"));

    // Installed even past a preview that refused it, a link is refused by name.
    p.zip = kZips / "link.zip";
    p.info.id = "link";
    EXPECT_FALSE(install(p, message));
    EXPECT_EQ(message,
              "This zip holds a symbolic link (link), which a mod may not contain, so it was "
              "refused.");
    EXPECT_FALSE(fs::exists(root / "link"));
    EXPECT_FALSE(fs::exists(root / ".incoming-link"));

    // Changed since its preview into a damaged archive, it is refused naming the entry.
    for (const char* zip : {"short-size.zip", "bad-crc.zip"}) {
        // The two archives are damaged in different ways but must give the same message, and each
        // must leave neither the mod's folder nor its staging folder.
        p.zip = kZips / zip;
        p.info.id = "damaged";
        EXPECT_FALSE(install(p, message)) << zip;
        EXPECT_EQ(message,
                  "This zip is damaged: a.png does not unpack to what the zip records for it, so "
                  "it was refused.")
            << zip;
        EXPECT_FALSE(fs::exists(root / "damaged")) << zip;
        EXPECT_FALSE(fs::exists(root / ".incoming-damaged")) << zip;
    }
    EXPECT_EQ(read_file(canary), "keep");
}

// An archive that unpacks to more than a mod may take, or than the disk has free, is refused in
// its preview and, installed past it, before anything is unpacked.
TEST(ModInstall, AnArchiveTooLargeForTheLimitOrTheDiskIsRefusedBeforeUnpacking) {
    const fs::path root = mods::mods_root();
    struct Case {
        const char* zip;
        // Without a value the probe cannot tell the free space. That skips the check of the disk
        // but not the limit on a mod's size: bomb.zip is still refused and big.zip is accepted.
        std::optional<std::uint64_t> free;
        std::string problem;
    };
    const std::string full = " free, so it was refused. Free up space and try again.";
    // Plenty of free space (1 << 40 bytes) does not lift the 4096 MB limit. The disk must hold
    // more than the unpacked size: 64 KB are refused with 10 MB free, while 1024 MB pass with 2 GB
    // free.
    const Case cases[] = {
        {"bomb.zip", std::nullopt,
         "This zip would unpack to 5120 MB, more than the 4096 MB a mod may take, so it was "
         "refused."},
        {"bomb.zip", std::uint64_t{1} << 40,
         "This zip would unpack to 5120 MB, more than the 4096 MB a mod may take, so it was "
         "refused."},
        {"one-gib.zip", std::uint64_t{100} << 20,
         "This zip would unpack to 1024 MB, but the disk of the mods folder has 100 MB" + full},
        {"one-gib.zip", std::uint64_t{2} << 30, ""},
        {"big.zip", std::uint64_t{10} << 20,
         "This zip would unpack to 64 KB, but the disk of the mods folder has 10 MB" + full},
        {"big.zip", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zip);
        const std::optional<std::uint64_t> free = c.free;
        // Stands in for the real disk until the next call. The value is captured by copy, because
        // the probe is kept beyond this statement and is used by both the preview and the install.
        mods::set_free_space_probe([free](const fs::path&) { return free; });
        mods::ModPreview p = mods::inspect(kZips / c.zip);
        EXPECT_EQ(p.problem, c.problem);
        // Accepted archives are only previewed; installing them would unpack as much as 1 GB.
        if (c.problem.empty()) continue;
        // With the problem cleared the preview looks accepted, so a refusal can only come from the
        // install's own check, which must give the same text.
        p.problem.clear();
        std::string message;
        EXPECT_FALSE(install(p, message));
        EXPECT_EQ(message, c.problem);
        EXPECT_FALSE(fs::exists(root / p.info.id));
        EXPECT_FALSE(fs::exists(root / (".incoming-" + p.info.id)));
    }
    // The probe is shared by the whole process, so the replacement must not outlast this case.
    mods::set_free_space_probe({});
}

TEST(ModInstall, ReinstallingThePackInUseKeepsItOnAtTheNewCopy) {
    const fs::path root = mods::mods_root();
    std::string message;
    ASSERT_TRUE(install(preview_of("pack.zip"), message)) << message;
    // A staging folder left by an earlier failure is cleared by the next install.
    fs::create_directories(root / ".incoming-pack" / "junk");
    ASSERT_TRUE(mods::set_enabled(installed_mod("pack"), true, message)) << message;
    // A reference to the live settings: the later checks see what the store changes without
    // fetching them again.
    auto& settings = varnel::settings::current();
    // The setting names the folder that holds textures.ini, not the mod's root; for this archive
    // that is one level deeper.
    EXPECT_EQ(settings.texture_pack_folder, (root / "pack" / "pack").string());

    mods::InstallProgress progress;
    // Installing over the pack in use only reports that it should be switched on again.
    // finish_install does that as a separate step, so the install itself can run on another
    // thread.
    ASSERT_TRUE(install(preview_of("pack.zip"), message, &progress)) << message;
    EXPECT_TRUE(progress.reenable_due.load());
    // Neither the staging folder, with the junk put there above, nor the old copy set aside during
    // the swap may remain.
    EXPECT_FALSE(fs::exists(root / ".incoming-pack"));
    EXPECT_FALSE(fs::exists(root / ".replaced-pack"));
    EXPECT_TRUE(mods::finish_install(preview_of("pack.zip")));
    EXPECT_TRUE(installed_mod("pack").enabled);
    EXPECT_EQ(settings.texture_pack_folder, (root / "pack" / "pack").string());
    EXPECT_TRUE(settings.texture_pack);
    // Another pack installed beside it does not hold the pack in use.
    EXPECT_FALSE(mods::finish_install(preview_of("a\"b.zip")));

    // Another mod whose name only starts like the pack's folder does not hold it.
    EXPECT_TRUE(mods::path_inside(root / "pack" / "pack", root / "pack"));
    EXPECT_TRUE(mods::path_inside(root / "pack", root / "pack/"));
    EXPECT_FALSE(mods::path_inside(root / "packs" / "x", root / "pack"));
    EXPECT_FALSE(mods::path_inside(root, root / "pack"));
}

// The install runs on a worker while the main thread goes on reading and changing its settings;
// the worker touches none of them (the ThreadSanitizer build runs this case too).
TEST(ModInstall, AnInstallOnAWorkerBesideSettingsOnTheMainThread) {
    // Made before the thread starts, so the worker does nothing but install.
    const mods::ModPreview preview = preview_of("pack.zip");
    std::atomic<bool> finished{false};
    // `ok` and `message` are plain variables written by the worker; the main thread reads them
    // only after join. While the worker runs it looks at nothing but the atomics.
    bool ok = false;
    std::string message;
    mods::InstallProgress progress;
    std::thread worker([&] {
        ok = mods::install(preview, progress, message);
        finished = true;
    });
    auto& settings = varnel::settings::current();
    std::uint64_t reads = 0;
    while (!finished) {
        // Writing the setting on every turn makes any use of it by the worker a data race that
        // ThreadSanitizer can report. The number of turns varies, so the value left behind is
        // unknown and is set again after the loop.
        settings.texture_pack = !settings.texture_pack;
        // The sum gives the reads a use; it is printed if the last check fails.
        reads += settings.texture_pack_folder.size() + progress.done.load();
    }
    worker.join();
    EXPECT_TRUE(ok) << message;
    EXPECT_EQ(progress.done.load(), progress.total.load());
    EXPECT_TRUE(fs::exists(mods::mods_root() / "pack"));
    // No pack was in use, so the main thread's step after the install switches nothing on.
    settings.texture_pack = false;
    EXPECT_FALSE(mods::finish_install(preview)) << reads;
}

TEST(ModInstall, AnIdNamingTheEnabledListIsRefused) {
    const fs::path root = mods::mods_root();
    // The id enabled.txt would put the mod's folder where the list of enabled mods is kept. A
    // known entry is written first, so that the end of the test can show the list was left alone.
    ASSERT_TRUE(mods::write_enabled_list({"x"}));
    const mods::ModPreview p = mods::inspect(kZips / "enabled.txt.zip");
    EXPECT_EQ(p.problem, "This mod has no usable id or file name.");
    std::string message;
    // As above, clearing the problem gets past the preview, so the install must refuse the id by
    // itself.
    mods::ModPreview forced = p;
    forced.problem.clear();
    EXPECT_FALSE(install(forced, message));
    EXPECT_EQ(message, "This mod has no usable id or file name.");
    EXPECT_EQ(mods::read_enabled_list(), std::vector<std::string>{"x"});
}

TEST(ModInstall, AFullDiskFailsTheEntryAndLeavesNoStagingFolder) {
    const fs::path root = mods::mods_root();
    const mods::ModPreview p = preview_of("big.zip");
    // The install runs in a child because its file size limit would otherwise stay with the test
    // process: a lowered hard limit cannot be raised again without privileges. The pipe brings the
    // message back, since memory is not shared after a fork.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it runs no static destructors, among them that of the
    // data folder, which the parent still needs.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // No file may grow past 4096 bytes, which the 64 KB of this archive do. By default the
        // signal for that would kill the process; ignored, it lets the write fail with an error,
        // much as on a full disk.
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        mods::InstallProgress progress;
        std::string message;
        const bool ok = mods::install(p, progress, message);
        // An unexpected success thus shows up as a readable difference in the comparison below.
        if (ok) message = "installed";
        (void)!::write(fds[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string message;
    char buffer[256];
    // Reads until the end of the pipe, which comes only when no write end is open any more; that
    // is why the parent closes its own first.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(message, "Could not unpack a.png. The disk may be full.");
    EXPECT_FALSE(fs::exists(root / ".incoming-big"));
    EXPECT_FALSE(fs::exists(root / "big"));
}

// Writes a mod straight into the mods folder, without a ZIP or an install. `extra` is pasted in
// before the closing brace, so it must start with a comma. Every mod gets both a text file and a
// texture list, so only the type in the manifest tells them apart.
void make_mod(const std::string& id, const std::string& type, const std::string& extra = "") {
    const fs::path folder = mods::mods_root() / id;
    fs::create_directories(folder / "text");
    std::ofstream(folder / "mod.json")
        << "{\"name\": \"" << id << " name\", \"version\": \"1\", \"author\": \"a\", "
        << "\"api_version\": 1, \"type\": \"" << type << "\"" << extra << "}";
    std::ofstream(folder / "text" / "host.txt") << "x";
    std::ofstream(folder / "textures.ini") << "[options]\nhash = xxh64\n[hashes]\n1 = a.png\n";
    std::ofstream(folder / "a.png") << "png";
}

TEST(ModSwitch, OneTexturePackOneTextModPerLanguageAndLoadOrder) {
    auto& settings = varnel::settings::current();
    make_mod("tex-1", "texture");
    make_mod("tex-2", "texture");
    // The two Portuguese mods spell their language in different cases and must still count as the
    // same one.
    make_mod("pt-1", "text", ", \"language\": \"PT-br\"");
    make_mod("pt-2", "text", ", \"language\": \"pt-BR\", \"affects_save\": true");
    make_mod("de-1", "text", ", \"language\": \"de\", \"load_order\": 9");
    make_mod("late", "text", ", \"language\": \"fr\", \"load_order\": 5");
    using V = std::vector<std::string>;
    struct Step {
        const char* id;
        bool on;
        // The expected result of set_enabled. It is true for the texture mods, even when switching
        // off one that was not on, and false for the text mods; failures show in the message
        // instead.
        bool reload;
        std::string notices;
        V list_after;
    };
    // The steps build on one another: each list is the starting point of the next step. When pt-2
    // comes on, pt-1 leaves, and pt-2 with load order 0 goes after tex-2 and before de-1 with 9.
    const Step steps[] = {
        {"tex-1", true, true, "", {"tex-1"}},
        {"tex-2",
         true,
         true,
         "tex-1 name was switched off: only one texture mod can be on at a time.",
         {"tex-2"}},
        {"pt-1", true, false, "", {"tex-2", "pt-1"}},
        {"de-1", true, false, "", {"tex-2", "pt-1", "de-1"}},
        {"pt-2",
         true,
         false,
         "pt-1 name was switched off: only one pt-BR text mod can be on at a time. pt-2 name "
         "changes your save. It will be backed up before the game starts with it.",
         {"tex-2", "pt-2", "de-1"}},
        // load_order 5 goes after the last entry that loads no later (pt-2, 0), before de-1 (9).
        {"late", true, false, "", {"tex-2", "pt-2", "late", "de-1"}},
        {"tex-1", false, true, "", {"tex-2", "pt-2", "late", "de-1"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.id);
        // The old text shows that set_enabled replaces the notices, also with nothing when there
        // is nothing to tell.
        std::string message, notices = "stale";
        EXPECT_EQ(mods::set_enabled(installed_mod(step.id), step.on, message, &notices),
                  step.reload);
        EXPECT_EQ(message, "");
        EXPECT_EQ(notices, step.notices);
        EXPECT_EQ(mods::read_enabled_list(), step.list_after);
    }
    // Switching off a pack that is not the one in use left the settings at tex-2.
    EXPECT_EQ(settings.texture_pack_folder, (mods::mods_root() / "tex-2").string());
    EXPECT_TRUE(settings.texture_pack);

    const auto text_mods = mods::enabled_text_mods();
    // Fatal, because the next lines index the vector. The texture pack is left out, and the others
    // keep the order of the list.
    ASSERT_EQ(text_mods.size(), 3u);
    EXPECT_EQ(text_mods[0].id, "pt-2");
    EXPECT_EQ(text_mods[0].host_text, mods::mods_root() / "pt-2" / "text" / "host.txt");

    std::string message;
    // tex-2 is already first, so it cannot move up. That is no error: the result is false and the
    // message stays empty, unlike for a mod that is off.
    EXPECT_FALSE(mods::move(installed_mod("tex-2"), -1, message));
    EXPECT_EQ(message, "");
    // Moves one place down, trading places with pt-2.
    EXPECT_TRUE(mods::move(installed_mod("tex-2"), 1, message));
    EXPECT_EQ(mods::read_enabled_list(), (V{"pt-2", "tex-2", "late", "de-1"}));
    EXPECT_FALSE(mods::move(installed_mod("tex-1"), 1, message));
    EXPECT_EQ(message, "Only mods that are on have a load order.");

    message.clear();
    // Removing the pack in use has to clear three things together: its folder, its entry in the
    // list and the settings that point to it. Otherwise the settings would name a folder that no
    // longer exists.
    ASSERT_TRUE(mods::remove(installed_mod("tex-2"), message)) << message;
    EXPECT_FALSE(fs::exists(mods::mods_root() / "tex-2"));
    EXPECT_EQ(mods::read_enabled_list(), (V{"pt-2", "late", "de-1"}));
    EXPECT_EQ(settings.texture_pack_folder, "");
    EXPECT_FALSE(settings.texture_pack);
}

}  // namespace
