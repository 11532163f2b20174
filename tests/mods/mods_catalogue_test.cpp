// The Mods page's catalogue views against a local HTTPS server: adding indexes, entries of
// installed mods, downloads with cancel and the identity check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mods/mods_page.h"
#include "platform/sha256.h"
#include "tests/mods/headless_ui.h"
#include "tests/mods/web_fixture.h"
#include "ui/settings_rows.h"
#include "uibase/text/host_text.h"

namespace {

namespace fs = std::filesystem;
using varnel::tq::ModsPageState;
using View = varnel::tq::ModsPageView;

// Packs a small texture mod by running the MAKE_ZIP script through the shell and returns the ZIP's
// bytes, so that the caller can both serve them and describe them in an index. The id doubles as
// the name. The path goes into the command unquoted and the manifest in single quotes, so the path
// must hold no blanks and the id and version no single quote.
std::string mod_zip(const fs::path& out, const std::string& id, const std::string& version) {
    const std::string manifest = R"({"id": ")" + id + R"(", "name": ")" + id +
                                 R"(", "author": "a", "api_version": 1, "type": "texture", )"
                                 R"("version": ")" +
                                 version + "\"}";
    // After the output path the arguments come in pairs, an entry's name and then its content.
    // MAKE_ZIP has to be a string literal, as it is joined to its neighbours by the preprocessor's
    // rules.
    const std::string command = "python3 " MAKE_ZIP " " + out.string() + " mod.json '" + manifest +
                                "' textures.ini '[options]\nhash = xxh64\n[hashes]\n1 = a.png\n' "
                                "a.png png";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return web_test::read_file(out);
}

std::string digest_of(const std::string& bytes) {
    return varnel::platform::sha256_bytes(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Serves an index of four mods and installs two of them, so each entry stands for one case: map is
// installed in the same version, tex in an older one, other holds a ZIP that disagrees with its
// entry, and slow can be cancelled. Background tasks show in the state only once a frame has taken
// their result, which is why the tests alternate between settle() and checks.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        web_test::use_test_hosts();
        // The slow file leaves time to cancel its download.
        ASSERT_TRUE(server_.start(
            "    location /owner/repo/releases/download/v1/slow.zip { limit_rate 8k; }\n"));
        // The data folder must be set before the page state is opened further down, since the
        // installed mods and the list of added indexes live in it.
        work_ = web_test::make_temp_folder("skrq-catalogue");
        ::setenv("SKRQ_DATA_DIR", work_.c_str(), 1);
        const fs::path www = server_.root() / "owner/repo/releases/download/v1";
        fs::create_directories(www);
        std::string index = R"({"release":"v1","mods":[)";
        // Size and digest are computed from the very bytes that are served, so a download passes
        // those checks. The version is taken from the argument and not from the ZIP, so the two
        // can differ.
        auto entry = [&](const std::string& id, const std::string& version, const std::string& file,
                         const std::string& bytes) {
            web_test::write_file(www / file, bytes);
            return R"({"id":")" + id + R"(","name":")" + id + R"(","version":")" + version +
                   R"(","file":")" + file + R"(","bytes":)" + std::to_string(bytes.size()) +
                   R"(,"sha256":")" + digest_of(bytes) + R"(","guide":"guides/)" + id +
                   R"(.md","url":"https://web.test/owner/repo/)" + "releases/download/v1/" + file +
                   R"("})";
        };
        index += entry("map", "1.0", "map-1.0.zip", mod_zip(work_ / "a.zip", "map", "1.0")) + ",";
        index += entry("tex", "2.0", "tex-2.0.zip", mod_zip(work_ / "b.zip", "tex", "2.0")) + ",";
        // The index says 2.0 while the manifest inside says 1.9. Size and digest still match,
        // which leaves the comparison of ID and version as the check that fails.
        index += entry("other", "2.0", "other.zip", mod_zip(work_ / "c.zip", "other", "1.9")) + ",";
        // At 8 KB a second these 400000 bytes would take about 49 seconds. They are no ZIP, which
        // doesn't matter as the transfer is cancelled before its end.
        index += entry("slow", "1", "slow.zip", std::string(400000, 's')) + "]}";
        web_test::write_file(server_.root() / "owner/repo/main/releases.json", index);
        // map 1.0 and tex 1.0 are installed.
        mod_zip(work_ / "tex-1.0.zip", "tex", "1.0");
        state_ = varnel::tq::open_mods_page_state();
        frame();
        // a.zip is the served map 1.0, used again; b.zip holds tex 2.0, so the older tex needs a
        // ZIP of its own.
        for (const char* zip : {"a.zip", "tex-1.0.zip"}) {
            frame(false, work_ / zip);
            select();
            // A quick install can be done and taken in the press's last frame.
            ASSERT_TRUE(state_.view == View::installing || state_.view == View::install_result)
                << state_.preview->problem;
            if (state_.view == View::installing) settle(state_.install_task);
            ASSERT_EQ(state_.view, View::install_result);
            ASSERT_TRUE(state_.last_install_ok) << state_.result_message;
        }
        // Leaves the result page directly, without pressing its button, so that each test starts
        // on the catalogue.
        state_.view = View::catalogue;
    }
    void TearDown() override {
        ::unsetenv("SKRQ_DATA_DIR");
        fs::remove_all(work_);
    }

    // Back and the dropped file count for this one frame only; the next call starts without them.
    void frame(bool back = false, std::optional<fs::path> dropped = std::nullopt) {
        ui_.frame([&] { varnel::tq::mods_page_frame(state_, back, dropped); }, "home");
    }
    // The extra frame lets the focus land on its row before the key is pressed.
    void select() {
        frame();
        ui_.press(
            skrq_test::key_space, [&] { varnel::tq::mods_page_frame(state_, false, {}); }, "home");
    }
    // Waits for a background task, then runs the frame in which the page takes the result and
    // changes its view. A frame may have taken the result already; the future is then no longer
    // valid, and waiting on it would be undefined.
    template <typename T>
    void settle(std::future<T>& task) {
        if (task.valid()) task.wait();
        frame();
    }
    // The rows of one catalogue frame, by label.
    std::vector<varnel::ui::ShownRow> rows() {
        // Rows are recorded through a global pointer while the frame draws. It must be reset
        // before returning, or later frames would write to a vector that is gone. This is a real
        // frame, so it also moves the page on.
        std::vector<varnel::ui::ShownRow> shown;
        varnel::ui::shown_rows() = &shown;
        frame();
        varnel::ui::shown_rows() = nullptr;
        return shown;
    }
    static std::size_t count_of(const std::vector<varnel::ui::ShownRow>& shown,
                                const std::string& label) {
        return static_cast<std::size_t>(std::count_if(
            shown.begin(), shown.end(), [&](const auto& row) { return row.label == label; }));
    }
    static std::string value_of(const std::vector<varnel::ui::ShownRow>& shown,
                                const std::string& label) {
        for (const auto& row : shown)
            if (row.label == label) return row.value;
        return "(no row)";
    }
    // Looks in the last index, which is the added one as long as it hasn't been removed. The
    // reference points into the state's own list and holds only until that listing changes.
    const varnel::tq::catalog::Entry& entry(std::size_t n) {
        return state_.indexes.back().listing.entries.at(n);
    }

    web_test::WebServer server_;
    fs::path work_;
    skrq_test::HeadlessUi ui_;
    ModsPageState state_;
};

TEST_F(CatalogueTest, IndexesEntriesAndDownloads) {
    // A new index goes to the end of the list, so this count is also the added index's position:
    // with one built in, it is number 1.
    const std::size_t built_in = state_.indexes.size();
    ASSERT_GE(built_in, 1u);
    // A first open that cannot be fetched has no copy to fall back on: why the fetch failed and
    // that no copy is kept, no throw; and no claim that the catalogue is empty.
    varnel::tq::open_index(state_, 0);
    settle(state_.listing_task);
    ASSERT_EQ(state_.view, View::catalogue);
    // Loaded means that the attempt has ended, not that it gave entries.
    EXPECT_TRUE(state_.indexes[0].loaded);
    EXPECT_EQ(state_.indexes[0].listing.error,
              "The mod index or ZIP is unavailable. The repository must be public. No cached mod "
              "catalogue is available.");
    // The address is typed with capitals while the served folder is owner/repo; the four entries
    // below show that it is still found.
    varnel::tq::add_index(state_, "https://web.test/Owner/Repo");
    EXPECT_EQ(state_.view, View::fetching_index);
    // A drop while fetching is not taken, nor kept for later; the fetch may end in that frame.
    state_.preview.reset();
    frame(false, work_ / "a.zip");
    // SetUp's installs may have left a preview behind, so it was emptied before the drop; one
    // found here could only come from the drop.
    EXPECT_FALSE(state_.preview.has_value()) << "the drop was taken";
    EXPECT_TRUE(state_.view == View::fetching_index || state_.view == View::catalogue);
    settle(state_.listing_task);
    ASSERT_EQ(state_.view, View::catalogue);
    ASSERT_EQ(state_.indexes.size(), built_in + 1);
    EXPECT_TRUE(state_.indexes.back().expanded);
    EXPECT_TRUE(state_.indexes.back().loaded);
    ASSERT_EQ(state_.indexes.back().listing.entries.size(), 4u)
        << state_.indexes.back().listing.error << server_.access_log()
        << web_test::read_file(server_.root() / "owner/repo/main/releases.json");
    const std::string added = state_.indexes.back().source.index_url;
    // The file holds one address a line, and only added indexes: the built-in ones are not
    // written.
    EXPECT_EQ(web_test::read_file(work_ / "mod-indexes.txt"), added + "\n");

    // A duplicate is refused at once: the view never turns to fetching and the list keeps its
    // length.
    varnel::tq::add_index(state_, "https://web.test/Owner/Repo");
    EXPECT_EQ(state_.index_error, "This mod index is already added.");
    EXPECT_EQ(state_.indexes.size(), built_in + 1);
    EXPECT_EQ(state_.view, View::catalogue);

    // Both indexes open: only the added one can be removed; entries of installed mods give the
    // installed version, the others their size.
    state_.indexes[0].expanded = true;
    frame();
    const auto shown = rows();
    EXPECT_EQ(count_of(shown, "Refresh this index"), 2u);
    EXPECT_EQ(count_of(shown, "Remove this index"), 1u);
    EXPECT_EQ(value_of(shown, "map  v1.0"), "Installed: v1.0");
    EXPECT_EQ(value_of(shown, "tex  v2.0"), "Installed: v1.0");
    // 400000 / 1024 = 390.625, shown with one decimal.
    EXPECT_EQ(value_of(shown, "slow  v1"), "390.6 KB");
    state_.indexes[0].expanded = false;

    // Back during a download: cancelling, then the catalogue with the task's error.
    varnel::tq::choose_entry(state_, built_in, entry(3));
    ASSERT_EQ(state_.view, View::downloading);
    frame(false, work_ / "a.zip");
    EXPECT_EQ(state_.view, View::downloading);
    // Back only sets the cancel flag in the progress shared with the task. The view changes after
    // the task has seen the flag and ended, which settle() waits for.
    frame(true);
    EXPECT_TRUE(state_.catalogue_progress->cancel);
    settle(state_.download_task);
    ASSERT_EQ(state_.view, View::catalogue);
    EXPECT_EQ(state_.indexes.back().listing.error, "Download cancelled.");
    EXPECT_FALSE(state_.preview && state_.view == View::review) << "the drop came back";

    // The exact installed version: no request; choosing it clears the index's error.
    server_.clear_access_log();
    varnel::tq::choose_entry(state_, built_in, entry(0));
    EXPECT_EQ(state_.view, View::already_installed);
    EXPECT_EQ(state_.indexes.back().listing.error, "");
    EXPECT_EQ(server_.requests(), 0u);
    frame(true);
    EXPECT_EQ(state_.view, View::catalogue);

    // Another version downloads into the review, which returns to the catalogue.
    varnel::tq::choose_entry(state_, built_in, entry(1));
    ASSERT_EQ(state_.view, View::downloading);
    settle(state_.download_task);
    ASSERT_EQ(state_.view, View::review);
    EXPECT_EQ(state_.preview->problem, "");
    EXPECT_EQ(state_.preview->installed_version, "1.0");
    EXPECT_EQ(state_.preview->info.version, "2.0");
    frame(true);
    EXPECT_EQ(state_.view, View::catalogue);

    // A ZIP whose manifest names another version is not this entry.
    varnel::tq::choose_entry(state_, built_in, entry(2));
    // The download itself succeeds, so the mismatch is reported as the review's problem and not as
    // the index's error.
    settle(state_.download_task);
    ASSERT_EQ(state_.view, View::review);
    EXPECT_EQ(state_.preview->problem,
              "The downloaded ZIP does not match the selected mod ID and version. It was not "
              "installed.");

    // Removing the added index saves the shorter list.
    varnel::tq::remove_index(state_, built_in);
    // From here on entry() would look in a built-in index, as the added one is gone.
    EXPECT_EQ(state_.indexes.size(), built_in);
    EXPECT_EQ(web_test::read_file(work_ / "mod-indexes.txt"), "");
}

// Sets up the downloading view by hand with no task behind it, so no transfer can end between two
// frames and the cancel flag alone decides which rows are drawn.
TEST_F(CatalogueTest, ACancelledTransferSaysSoInsteadOfOfferingCancel) {
    state_.view = View::downloading;
    state_.selected_entry = varnel::tq::catalog::Entry{};
    state_.catalogue_progress = std::make_shared<varnel::tq::catalog::Progress>();
    frame();
    EXPECT_EQ(count_of(rows(), "Cancel"), 1u);
    state_.catalogue_progress->cancel = true;
    EXPECT_EQ(count_of(rows(), "Cancel"), 0u);
    EXPECT_EQ(varnel::ui::host_text::get("launcher.catalog.cancelling"), "Cancelling download…");
    state_.view = View::catalogue;
}

}  // namespace
