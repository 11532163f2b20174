// The update check, the package download and staging, the button's labels and transitions, the
// banner and the What's new page, against a local HTTPS server playing the release interface.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "game/hooks/cheats.h"
#include "mods/game_layer.h"
#include "mods/release_notes.h"
#include "mods/self_update.h"
#include "mods/update_package.h"
#include "mods/update_state.h"
#include "mods/update_transport.h"
#include "mods/whats_new.h"
#include "platform/sha256.h"
#include "profile/game_profile.h"
#include "settings/launcher_ini.h"
#include "tests/mods/headless_ui.h"
#include "tests/mods/web_fixture.h"
#include "ui/interface_frame.h"

namespace {

using namespace varnel::tq;
namespace fs = std::filesystem;

// Locations added to the test server's configuration. From /hop1 it takes five redirects over
// several hosts to reach body.txt, and /hop0 puts a sixth in front, so the two lie on either side
// of the redirect limit.
const char* const locations = R"(
    location = /repos/o/r/releases { default_type application/json; }
    location = /hop1 { return 302 https://raw.test/hop2; }
    location = /hop2 { return 302 https://assets.test/hop3; }
    location = /hop3 { return 302 https://storage.test/hop4; }
    location = /hop4 { return 302 https://other.test/hop5; }
    location = /hop5 { return 302 https://web.test/body.txt; }
    location = /hop0 { return 302 https://web.test/hop1; }
    location = /relative { return 302 /body.txt; }
)";

struct Asset {
    std::string url;
    std::int64_t size = -1;  // -1: not listed
};

// Builds one entry of the release list. The body is put between the quotes as it is, so a caller
// must pass it already escaped for JSON. An asset with a negative size gets no size member at all.
std::string release(const std::string& tag, bool draft, const std::vector<Asset>& assets,
                    const std::string& body) {
    std::string text = R"({"url":"https://api.test/x","tag_name":")" + tag +
                       R"(","name":"n","draft":)" + (draft ? "true" : "false") + R"(,"assets":[)";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        text += i ? ",{" : "{";
        text += R"("name":"a","uploader":{"login":"u"},)";
        if (assets[i].size >= 0) text += R"("size":)" + std::to_string(assets[i].size) + ",";
        text += R"("browser_download_url":")" + assets[i].url + R"("})";
    }
    return text + R"(],"body":")" + body + R"("})";
}

// The path part matches the place where serve_package writes under the server's root, so the
// listed address leads to the served package.
const std::string zip_url = "https://assets.test/pkg/Emberlight-0.1.7-linux-x64.zip";
const std::string sum_url = "https://assets.test/pkg/Emberlight-0.1.7-linux-x64.zip.sha256";

// Waits for the check or download under way to end (bounded: a minute).
bool wait_settled() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        UpdateStatus status = update_status();
        // Idle counts as settled too, so a call with nothing under way returns at once.
        if (status != UpdateStatus::checking && status != UpdateStatus::downloading) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// One server is shared by the whole suite, while each test gets its own work folder, hooks and
// update state. Served files stay on the server between tests, so a test must serve its own
// release list before it checks.
class SelfUpdateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new web_test::WebServer;
        ASSERT_TRUE(server_->start(locations));
        // The end of the redirect chain; its five bytes are what the size limits are tested with.
        web_test::write_file(server_->root() / "body.txt", "hello");
    }
    static void TearDownTestSuite() { delete server_; }

    void SetUp() override {
        web_test::use_test_hosts();
        // The server's certificate comes from its own authority, which must be trusted before a
        // request over HTTPS can succeed.
        server_->trust(server_->folder() / "ca.pem");
        work_ = web_test::make_temp_folder("skrq-update");
        fs::create_directories(work_ / "data");
        fs::create_directories(work_ / "program");
        setenv("SKRQ_DATA_DIR", (work_ / "data").c_str(), 1);
        reset_update_state();
        use_hooks(true);
    }
    void TearDown() override {
        // A check or download may still be running on another thread. It has to end before the
        // hooks, which capture this fixture, and the work folder are taken away.
        wait_settled();
        set_update_hooks({});
        reset_update_state();
        unsetenv("SKRQ_DATA_DIR");
        fs::remove_all(work_);
    }

    // Sends the update into the work folder and records what would be started or opened. No script
    // runs and no browser opens; start_ok chooses the answer that the download gets from the
    // start.
    void use_hooks(bool start_ok) {
        UpdateHooks hooks;
        hooks.program_folder = work_ / "program";
        hooks.update_folder = work_ / "update";
        hooks.start_script = [this, start_ok](const fs::path& script, const fs::path& folder) {
            started_script_ = script;
            started_in_ = folder;
            return start_ok;
        };
        hooks.open_page = [this](const std::string& address) { opened_.push_back(address); };
        set_update_hooks(hooks);
    }

    // Replaces the list, so the next check sees only the releases given here.
    void serve_releases(const std::string& json) {
        web_test::write_file(server_->root() / "repos/o/r/releases", json);
    }

    // The package from name/content pairs; its digest.
    std::string serve_package(const std::vector<std::string>& entries) {
        const fs::path out = server_->root() / "pkg" / "Emberlight-0.1.7-linux-x64.zip";
        fs::create_directories(out.parent_path());
        std::string command = "python3 " + sh_quote(MAKE_ZIP) + " " + sh_quote(out.string());
        for (const std::string& part : entries) command += " " + sh_quote(part);
        EXPECT_EQ(std::system(command.c_str()), 0);
        return varnel::platform::sha256_file(out);
    }

    // Valid after serve_package has written the file, and changes with each package.
    std::uintmax_t package_size() {
        return fs::file_size(server_->root() / "pkg" / "Emberlight-0.1.7-linux-x64.zip");
    }

    // Sets the status to checking and runs the check on the calling thread, so the outcome can be
    // read as soon as this returns.
    void check() {
        varnel::tq::set_update_status(UpdateStatus::checking);
        run_update_check();
    }

    static web_test::WebServer* server_;
    fs::path work_;
    fs::path started_script_;
    fs::path started_in_;
    std::vector<std::string> opened_;
};

web_test::WebServer* SelfUpdateTest::server_ = nullptr;

TEST_F(SelfUpdateTest, CheckOutcomes) {
    const std::vector<Asset> linux_assets{{zip_url, 10}, {sum_url, 64}};
    // Has a checksum but no package for Linux.
    const std::vector<Asset> other_assets{{"https://assets.test/pkg/E-windows-x64.zip", 10},
                                          {sum_url, 64}};
    // The doubled backslashes leave the JSON escapes in the served text, so the check has to
    // decode them itself.
    const std::string current = release("v0.1.6-alpha", false, {}, "# Notes\\n- one \\u00e9");
    struct Case {
        const char* name;
        std::string body;
        UpdateStatus status;
        bool banner;
    };
    // A draft is passed over even when its version is the highest. The banner and the button
    // follow different rules: a newer release without a Linux package still shows the banner, but
    // the status stays up to date because there is nothing to install. An answer that is valid
    // JSON but not a list counts as offline.
    const Case cases[] = {
        {"a draft, then a newer release",
         "[" + release("v0.3.0", true, linux_assets, "") + "," +
             release("v0.1.7", false, linux_assets, "") + "," + current + "]",
         UpdateStatus::available, true},
        {"no linux package", "[" + release("v0.1.7", false, other_assets, "") + "," + current + "]",
         UpdateStatus::up_to_date, true},
        {"nothing newer", "[" + current + "]", UpdateStatus::up_to_date, false},
        {"only drafts", "[" + release("v0.1.7", true, linux_assets, "") + "]",
         UpdateStatus::up_to_date, false},
        {"not a list", R"({"message":"rate limited"})", UpdateStatus::offline, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset, the tag and addresses found by the case before could still be there.
        reset_update_state();
        serve_releases(c.body);
        check();
        EXPECT_EQ(update_status(), c.status);
        EXPECT_EQ(update_banner_visible(), c.banner);
    }

    // The notes of the running version, written "v0.1.6-alpha", are kept and cached.
    reset_update_state();
    // The newer release comes first, so the notes must be picked by version and not by position.
    serve_releases("[" + release("v0.1.7", false, linux_assets, "") + "," + current + "]");
    check();
    std::string version;
    std::string notes;
    ASSERT_TRUE(current_release_notes(version, notes));
    EXPECT_EQ(version, "v0.1.6-alpha");
    EXPECT_EQ(notes, "# Notes\n- one \xC3\xA9");
    // The cache is read here without the "v" that the tag carries, and the decoded text must come
    // back unchanged.
    EXPECT_EQ(release_notes::read_cache("0.1.6-alpha"), notes);
    EXPECT_EQ(update_texts().latest_tag, "v0.1.7");
    EXPECT_EQ(update_texts().zip_url, zip_url);

    // The interface cannot be reached: offline, labelled with the running version.
    varnel::platform::HttpsTestOverrides down;
    down.ca_file = (server_->folder() / "ca.pem").string();
    // Sends the interface's host to a local port where nothing listens, so the connection fails
    // quickly and without leaving the machine. The authority stays trusted, so the certificate is
    // not the reason for the failure.
    down.connect_to = {"api.test:443:127.0.0.1:" + std::to_string(web_test::free_port())};
    varnel::platform::set_https_test_overrides(down);
    reset_update_state();
    check();
    EXPECT_EQ(update_status(), UpdateStatus::offline);
    // Each text measures zero, so the long form of the label fits.
    auto wide = [](const std::string&) { return 0.0f; };
    EXPECT_EQ(update_button_label(UpdateStatus::offline, update_texts(), 400, 20, wide).text,
              "Offline - v0.1.6-alpha");
}

// Each case runs a check and then a download, and looks at the status, the message and the files
// left behind.
TEST_F(SelfUpdateTest, DownloadOutcomes) {
    // The served checksum: the right digest in upper case followed by the file name, the digest
    // cut to 63 characters, or 64 characters of another digest.
    enum class Sum { upper_with_text, short63, wrong };
    // What the release list says about the package: its true size, one byte less, or nothing.
    enum class Size { exact, smaller, unlisted };
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        Sum sum;
        Size size;
        bool start_ok;
        std::string error;  // "" : restarting
        std::vector<std::string> staged;
        std::vector<std::string> absent;
    };
    // Name and content pairs with everything under one folder.
    const std::vector<std::string> common{"pkg/",           "", "pkg/Emberlight", "launcher",
                                          "pkg/data/a.txt", "a"};
    // A single top folder is removed while unpacking, so "pkg/data/a.txt" becomes "data/a.txt".
    // With two top folders nothing is removed, and the launcher is found only if it lies at the
    // top itself. Entries with an absolute path, a drive letter or ".." are skipped and the others
    // are still unpacked. A checksum or size failure is found before unpacking, so staging then
    // holds no launcher.
    const Case cases[] = {
        {"common top folder",
         common,
         Sum::upper_with_text,
         Size::exact,
         true,
         "",
         {"Emberlight", "data/a.txt"},
         {"pkg"}},
        {"no size listed",
         common,
         Sum::upper_with_text,
         Size::unlisted,
         true,
         "",
         {"Emberlight"},
         {}},
        {"two top folders",
         {"a/Emberlight", "x", "b/c.txt", "c"},
         Sum::upper_with_text,
         Size::exact,
         true,
         "Update ZIP has no launcher",
         {"a/Emberlight", "b/c.txt"},
         {}},
        {"two top folders, launcher at the top",
         {"Emberlight", "x", "b/c.txt", "c"},
         Sum::upper_with_text,
         Size::exact,
         true,
         "",
         {"Emberlight", "b/c.txt"},
         {}},
        {"unsafe names",
         {"Emberlight", "x", "../x", "out", "/abs", "out", "d/../../y", "out", "c:/z", "out",
          "ok.txt", "ok"},
         Sum::upper_with_text,
         Size::exact,
         true,
         "",
         {"Emberlight", "ok.txt"},
         {"d"}},
        {"63-character checksum",
         common,
         Sum::short63,
         Size::exact,
         true,
         "Checksum download failed",
         {},
         {"Emberlight"}},
        {"wrong digest",
         common,
         Sum::wrong,
         Size::exact,
         true,
         "Update failed its checksum",
         {},
         {"Emberlight"}},
        {"larger than listed",
         common,
         Sum::upper_with_text,
         Size::smaller,
         true,
         "Download failed",
         {},
         {"Emberlight"}},
        {"script does not start",
         common,
         Sum::upper_with_text,
         Size::exact,
         false,
         "Could not start the update helper",
         {"Emberlight"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files from the case before would satisfy or break the checks on staged and absent names.
        fs::remove_all(work_ / "update");
        fs::remove_all(work_ / "x");
        fs::remove_all(work_ / "y");
        use_hooks(c.start_ok);
        started_script_.clear();
        std::string digest = serve_package(c.entries);
        std::string sum = digest;
        // The real digest is served in upper case, so the comparison must ignore letter case.
        for (char& ch : sum) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (c.sum == Sum::upper_with_text) sum += "  Emberlight-0.1.7-linux-x64.zip\n";
        // One character short of a SHA-256 digest, so it is refused as a checksum instead of being
        // compared with the package.
        if (c.sum == Sum::short63) sum.resize(63);
        if (c.sum == Sum::wrong) sum = std::string(64, 'a');
        web_test::write_file(server_->root() / "pkg" / "Emberlight-0.1.7-linux-x64.zip.sha256",
                             sum);
        std::int64_t size = static_cast<std::int64_t>(package_size());
        // The listed size is the limit for the download: with one byte less, the last byte of the
        // real package is already too much.
        if (c.size == Size::smaller) size -= 1;
        // A size of -1 leaves the member out of the list, and the download must still succeed.
        if (c.size == Size::unlisted) size = -1;
        reset_update_state();
        // The checksum is listed with 64 bytes although the served file can be longer, as it is
        // when the file name follows the digest.
        serve_releases("[" + release("v0.1.7", false, {{zip_url, size}, {sum_url, 64}}, "") + "]");
        check();
        // The download takes its addresses from what this check stored, so going on without an
        // available update would test nothing.
        ASSERT_EQ(update_status(), UpdateStatus::available);

        // As in check(), the work runs on this thread, so the result is final when the call
        // returns.
        varnel::tq::set_update_status(UpdateStatus::downloading);
        run_update_download();
        const fs::path staging = work_ / "update" / "staging";
        if (c.error.empty()) {
            EXPECT_EQ(update_status(), UpdateStatus::restarting);
            // The script lies beside the staging folder, not inside it, so it is not one of the
            // unpacked files.
            EXPECT_EQ(started_script_, work_ / "update" / "apply-update.sh");
            EXPECT_EQ(started_in_, work_ / "update");
        } else {
            EXPECT_EQ(update_status(), UpdateStatus::failed);
            EXPECT_EQ(update_texts().error_text, c.error);
        }
        // Staged files are checked after failures too: when the script does not start, the
        // unpacked package is still there.
        for (const std::string& name : c.staged) EXPECT_TRUE(fs::exists(staging / name)) << name;
        for (const std::string& name : c.absent) EXPECT_FALSE(fs::exists(staging / name)) << name;
        // These are places that the ".." entries could reach if they were followed out of the
        // staging folder.
        EXPECT_FALSE(fs::exists(work_ / "x"));
        EXPECT_FALSE(fs::exists(work_ / "update" / "x"));
        EXPECT_FALSE(fs::exists(work_ / "y"));
        // The partial download must be gone after each outcome, failed or not.
        EXPECT_FALSE(fs::exists(work_ / "update" / "package.zip.part"));
    }
}

// Tests the label as a plain function of status, texts and width, then the status changes that a
// press starts.
TEST_F(SelfUpdateTest, LabelsAndTransitions) {
    UpdateTexts texts;
    texts.latest_tag = "v0.1.7";
    texts.error_text = "Download failed";
    // Ten pixels a character at font size 20: a 300-pixel button has room for 26 characters.
    auto measure = [](const std::string& text) { return 10.0f * static_cast<float>(text.size()); };
    struct Case {
        UpdateStatus status;
        float width;
        std::string label;
        ButtonKind kind;
    };
    // The long label is used if it fits: "Up to date - v0.1.6-alpha" has 25 characters and takes
    // 250 of the 300 pixels. Otherwise a shorter form is used without being measured again:
    // "Update to v0.1.7" takes 160 pixels and is still the answer for a width of 100.
    const Case cases[] = {
        {UpdateStatus::up_to_date, 300, "Up to date - v0.1.6-alpha", ButtonKind::recheck},
        {UpdateStatus::up_to_date, 100, "v0.1.6-alpha", ButtonKind::recheck},
        {UpdateStatus::offline, 100, "v0.1.6-alpha", ButtonKind::recheck},
        {UpdateStatus::available, 100, "Update to v0.1.7", ButtonKind::primary},
        {UpdateStatus::downloading, 100, "Downloading v0.1.7...", ButtonKind::inactive},
        {UpdateStatus::restarting, 300, "Restarting...", ButtonKind::inactive},
        {UpdateStatus::restarting, 100, "v0.1.6-alpha", ButtonKind::inactive},
        {UpdateStatus::failed, 300, "Download failed - retry", ButtonKind::primary},
        {UpdateStatus::failed, 100, "Update failed - retry", ButtonKind::primary},
        {UpdateStatus::checking, 300, "Checking for updates...", ButtonKind::inactive},
        {UpdateStatus::idle, 100, "v0.1.6-alpha", ButtonKind::inactive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ButtonLabel label = update_button_label(c.status, texts, c.width, 20, measure);
        EXPECT_EQ(label.text, c.label);
        EXPECT_EQ(label.kind, c.kind);
    }

    // Pressing: a re-check, a retry without a package address and the download; inactive
    // buttons do nothing. The server has no newer release, so checks end up to date and the
    // download of a missing package fails. The server is paused over each press: a check
    // started by it is still under way when the press returns. The download here has no
    // address in the update state and may fail before the press returns: how it ends shows
    // that it ran.
    serve_releases("[" + release("v0.1.6-alpha", false, {}, "") + "]");
    struct Press {
        UpdateStatus from;
        std::string zip_url;
        UpdateStatus right_after;  // idle: a download, at once or already ended
        UpdateStatus settled;
    };
    // After a failure the package address decides: with one the press tries the download again,
    // without one it starts a new check.
    const Press presses[] = {
        {UpdateStatus::up_to_date, "", UpdateStatus::checking, UpdateStatus::up_to_date},
        {UpdateStatus::offline, "", UpdateStatus::checking, UpdateStatus::up_to_date},
        {UpdateStatus::failed, "", UpdateStatus::checking, UpdateStatus::up_to_date},
        {UpdateStatus::failed, "https://assets.test/none.zip", UpdateStatus::idle,
         UpdateStatus::failed},
        {UpdateStatus::available, "https://assets.test/none.zip", UpdateStatus::idle,
         UpdateStatus::failed},
        {UpdateStatus::restarting, "", UpdateStatus::restarting, UpdateStatus::restarting},
        {UpdateStatus::checking, "", UpdateStatus::checking, UpdateStatus::checking},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(static_cast<int>(p.from));
        reset_update_state();
        // The status is set directly, with no work behind it, so what follows comes from the press
        // alone.
        varnel::tq::set_update_status(p.from);
        UpdateTexts now;
        now.zip_url = p.zip_url;
        server_->pause();
        press_update_button(p.from, now);
        if (p.right_after != UpdateStatus::idle) {
            EXPECT_EQ(update_status(), p.right_after);
        }
        server_->resume();
        // In the row that starts from checking, the press does nothing and no check is running, so
        // the status would never settle and the wait would last its full minute.
        if (p.from != UpdateStatus::checking) {
            // The work started by this press must end before the next row resets the state, or it
            // would write its result into that row.
            ASSERT_TRUE(wait_settled());
            EXPECT_EQ(update_status(), p.settled);
        }
        if (p.right_after == UpdateStatus::idle) {
            EXPECT_EQ(update_texts().error_text, "Download failed");
        }
    }
    varnel::tq::set_update_status(UpdateStatus::idle);
    // With the server paused the check cannot finish, so the checking status can be seen without a
    // race.
    server_->pause();
    ensure_update_check();
    EXPECT_EQ(update_status(), UpdateStatus::checking);
    server_->resume();
    ASSERT_TRUE(wait_settled());
    EXPECT_EQ(update_status(), UpdateStatus::up_to_date);
    ensure_update_check();  // only from idle
    EXPECT_EQ(update_status(), UpdateStatus::up_to_date);
}

using skrq_test::HeadlessUi;
using skrq_test::key_down;
using skrq_test::key_space;

// The home screen reaches these functions through the profile, so a slot left empty or filled with
// another function is found here.
TEST_F(SelfUpdateTest, HomeScreenSlotsHoldTheUpdateHooks) {
    install_game_layer();
    const varnel::GameProfile& profile = varnel::game();
    EXPECT_EQ(profile.draw_update_button, &draw_update_button);
    EXPECT_EQ(profile.draw_update_banner, &draw_update_banner);
    EXPECT_EQ(profile.show_whats_new_page, &show_whats_new_page);
    EXPECT_EQ(profile.whats_new_due, &whats_new_due);
}

// Without a probe of its own the update page asks the game's cheat switches.
TEST_F(SelfUpdateTest, TheCheatsLineFollowsTheGamesCheats) {
    // Removes the fixture's hooks, so the page falls back to the game's own switches.
    set_update_hooks({});
    // The switches are shared by the whole process; the value found here is put back at the end
    // for the other tests.
    const std::uint32_t before = varnel::tq::cheats();
    const struct {
        std::uint32_t flags;
        bool on;
    } cases[] = {
        {0, false}, {varnel::tq::cheat_bits::money, true}, {varnel::tq::cheat_bits::all, true}};
    for (const auto& c : cases) {
        varnel::tq::set_cheats(c.flags);
        EXPECT_EQ(varnel::tq::update_cheats() != 0, c.on) << c.flags;
    }
    varnel::tq::set_cheats(before);
}

// The banner needs only a newer tag: these releases list no assets, so nothing could be installed.
// The frame's result tells whether the named window was drawn.
TEST_F(SelfUpdateTest, BannerStaysDismissed) {
    HeadlessUi ui;
    auto banner = [] { draw_update_banner(10, 10, 600); };
    serve_releases("[" + release("v0.1.7", false, {}, "") + "]");
    check();
    EXPECT_TRUE(ui.frame(banner, "##update_banner"));
    dismiss_update_banner("v0.1.7");
    EXPECT_FALSE(ui.frame(banner, "##update_banner"));
    // The dismissed tag is written to the launcher's settings, which is how it outlives the reset
    // below.
    EXPECT_EQ(launcher_ini::get("update_dismissed"), "v0.1.7");
    // A later run: the same version stays hidden, a newer one shows again.
    reset_update_state();
    // The check finds v0.1.7 again and compares it with the stored tag.
    check();
    EXPECT_FALSE(update_banner_visible());
    EXPECT_FALSE(ui.frame(banner, "##update_banner"));
    // The dismissal holds for one tag, so v0.1.8 brings the banner back without clearing the
    // setting.
    serve_releases("[" + release("v0.1.8", false, {}, "") + "]");
    check();
    EXPECT_TRUE(ui.frame(banner, "##update_banner"));

    // The button hook ends the home screen once the helper runs.
    bool restarting = false;
    // The button's return value tells the home screen to end; it is true while restarting and
    // false again for a status that stays on the screen.
    varnel::tq::set_update_status(UpdateStatus::restarting);
    ui.frame([&] { restarting = draw_update_button(300); }, "home");
    EXPECT_TRUE(restarting);
    varnel::tq::set_update_status(UpdateStatus::up_to_date);
    ui.frame([&] { restarting = draw_update_button(300); }, "home");
    EXPECT_FALSE(restarting);
}

TEST_F(SelfUpdateTest, WhatsNewPage) {
    struct Line {
        std::string line;
        LineKind kind;
        std::string text;
    };
    // A mark counts only at the very start of the line. A hash makes a heading even with no text
    // after it, while a star becomes a dash only when a space and some text follow, so "*", "* "
    // and "*word" stay as written. A carriage return at the end is removed.
    const Line lines[] = {
        {"", LineKind::gap, ""},
        {"\r", LineKind::gap, ""},
        {"## Fixes", LineKind::heading, "Fixes"},
        {"#", LineKind::heading, ""},
        {"# \t", LineKind::heading, ""},
        {"* word", LineKind::plain, "- word"},
        {"- word\r", LineKind::plain, "- word"},
        {"*", LineKind::plain, "*"},
        {"* ", LineKind::plain, "* "},
        {"*word", LineKind::plain, "*word"},
        {"  # not a heading", LineKind::plain, "  # not a heading"},
    };
    for (const Line& c : lines) {
        SCOPED_TRACE(c.line);
        NotesLine shown = notes_line(c.line);
        EXPECT_EQ(shown.kind, c.kind);
        EXPECT_EQ(shown.text, c.text);
    }
    // Lines wrapped by hand join the item or paragraph they continue; a gap, a heading or a new
    // item ends it.
    const std::vector<NotesLine> paragraphs = notes_paragraphs(
        "# 1.0\n- Setup: choose\n  the image,\r\n  or drop it.\n* Saves\nkept.\n\nPlain\ntext\n# "
        "End");
    // The item on three lines becomes one: the indentation and the carriage return are removed,
    // and the parts are joined with single spaces. "kept." has no indentation and still joins
    // "Saves", because no gap, heading or new item comes between them.
    const std::vector<std::pair<LineKind, std::string>> expected = {
        {LineKind::heading, "1.0"},
        {LineKind::plain, "- Setup: choose the image, or drop it."},
        {LineKind::plain, "- Saves kept."},
        {LineKind::gap, ""},
        {LineKind::plain, "Plain text"},
        {LineKind::heading, "End"},
    };
    // Stops here on a different count, because the loop below indexes both lists.
    ASSERT_EQ(paragraphs.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(paragraphs[i].kind, expected[i].first) << i;
        EXPECT_EQ(paragraphs[i].text, expected[i].second) << i;
    }

    // The data folder is new, so no version has been marked as seen.
    EXPECT_TRUE(whats_new_due());
    // Opening the page marks the version seen, however it ends.
    int frames = 0;
    // Stands in for the real loop around a page: it passes Back on the second frame. The limit of
    // three frames ends the loop even if the page ignores Back.
    set_page_runner([&](const std::function<bool(bool)>& frame) {
        HeadlessUi ui;
        bool open = true;
        while (open && frames < 3) {
            ++frames;
            ui.frame([&] { open = frame(frames == 2); }, "##whats_new");
        }
        // Answers true when the page closed by itself and false when the frame limit was reached.
        return !open;
    });
    serve_releases("[" + release("v0.1.6-alpha", false, {}, "from the check") + "]");
    EXPECT_TRUE(show_whats_new_page());
    EXPECT_EQ(frames, 2);  // Back on the second frame ends it
    // Stored without the "v" of the release tag.
    EXPECT_EQ(launcher_ini::get("last_seen_version"), "0.1.6-alpha");
    EXPECT_FALSE(whats_new_due());
    // The runner refers to the local frame counter, so it must not stay installed after this test.
    set_page_runner({});
    // A check started while the page was open has to end before the reset, or its notes could
    // appear where the cached ones are expected.
    ASSERT_TRUE(wait_settled());

    // Notes: the cache, then the check's notes as soon as they are known.
    reset_update_state();
    // Written under the tag with its "v"; loading the page below must find it for the running
    // version.
    ASSERT_TRUE(release_notes::write_cache("v0.1.6-alpha", "cached notes"));
    WhatsNewPage page;
    // After the reset there are no notes from a check, so the cache is the source that is left.
    page.notes = load_page_notes();
    EXPECT_EQ(page.notes.source, NotesSource::cache);
    EXPECT_EQ(page.notes.text, "cached notes");
    {
        // The inner block destroys this interface before the next one is created, since ImGui
        // works on one current context.
        HeadlessUi ui;
        EXPECT_TRUE(ui.frame([&] { EXPECT_TRUE(whats_new_frame(page, false)); }, "##whats_new"));
        EXPECT_EQ(page.notes.source, NotesSource::cache);
        check();
        // A single frame after the check is enough for an open page to replace the cached notes.
        ui.frame([&] { whats_new_frame(page, false); }, "##whats_new");
        EXPECT_EQ(page.notes.source, NotesSource::update_check);
        EXPECT_EQ(page.notes.text, "from the check");
        ui.frame([&] { EXPECT_FALSE(whats_new_frame(page, true)); }, "##whats_new");
    }

    // The rows: the first has the focus; one step down and Select opens this version's page.
    WhatsNewPage fresh;
    HeadlessUi keys;
    // Taken after the interface above exists, because the reference belongs to its ImGui context.
    ImGuiIO& io = ImGui::GetIO();
    // Draws one frame with the key held or released; key 0 leaves the keyboard alone. ImGui acts
    // on changes between frames, so a press takes one step down and one step up.
    auto step = [&](int key, bool down) {
        if (key) io.KeysDown[key] = down;
        keys.frame([&] { whats_new_frame(fresh, false); }, "##whats_new");
    };
    // A frame without keys lets the page appear and focus its first row before the first press.
    step(0, false);
    step(key_down, true);
    step(key_down, false);
    step(key_space, true);
    step(key_space, false);
    // The fixture's open_page hook recorded the address; one entry shows that holding and
    // releasing the key opened the page once.
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], "https://web.test/o/r/releases/tag/v0.1.6-alpha");
}

TEST_F(SelfUpdateTest, RequestsFollowRedirectsToAnyHost) {
    struct Case {
        std::string host;
        std::string target;
        bool ok;
    };
    // Both /hop1 and /hop0 end at the same body, so only the number of redirects separates them. A
    // redirect to /body.txt without a host is refused, and so is a missing page.
    const Case cases[] = {
        {"web.test", "/hop1", true},   // five redirects over several hosts, port 443 each
        {"web.test", "/hop0", false},  // the sixth
        {"web.test", "/relative", false}, {"web.test", "/missing", false},
        {"api.test", "/body.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::string body;
        EXPECT_EQ(update_get(c.host, c.target, body), c.ok);
        // The body is compared only after a success; a failed request makes no promise about it
        // here.
        if (c.ok) {
            EXPECT_EQ(body, "hello");
        }
    }
    std::string body;
    // An address may carry a query, but it needs a scheme and a host, as the next line shows.
    EXPECT_TRUE(update_get_url("https://web.test/body.txt?x=1", body));
    EXPECT_FALSE(update_get_url("/body.txt", body));
    const fs::path file = work_ / "bounded";
    // The limit equals the five bytes of "hello", so a file of exactly the limit is accepted. The
    // limit applies to the final body, after the redirects.
    EXPECT_TRUE(update_get_file("https://web.test/hop1", file, 5));
    EXPECT_EQ(web_test::read_file(file), "hello");
    // One byte less fails. The file left by the successful call above must be gone too, so a
    // caller cannot take an old file for the result.
    EXPECT_FALSE(update_get_file("https://web.test/hop1", file, 4));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
