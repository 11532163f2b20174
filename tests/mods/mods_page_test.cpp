// The Mods page driven frame by frame in a windowless interface: dropped ZIPs through review,
// install and the version questions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "mods/mod_store.h"
#include "mods/mods_page.h"
#include "tests/mods/headless_ui.h"
#include "tests/support/temp_folder.h"
#include "ui/settings_rows.h"

namespace {

namespace fs = std::filesystem;
using skrq_test::HeadlessUi;
using varnel::tq::ModsPageState;
using View = varnel::tq::ModsPageView;

class ModsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("SKRQ_DATA_DIR", data_.path().c_str(), 1);
        varnel::tq::set_mods_page_seams({[this] { ++reloads_; }, [this] { ++text_reloads_; }});
        state_ = varnel::tq::open_mods_page_state();
        frame();
    }
    void TearDown() override {
        varnel::tq::set_mods_page_seams({});
        ::unsetenv("SKRQ_DATA_DIR");
    }

    // A mod ZIP of the given version; an empty version leaves the key out.
    fs::path zip(const std::string& version) {
        const fs::path out = data_ / ("map-" + (version.empty() ? "none" : version) + ".zip");
        std::string manifest = R"({"id": "map", "name": "Map", "author": "a", "api_version": 1,)"
                               R"( "type": "texture")";
        if (!version.empty()) manifest += R"(, "version": ")" + version + "\"";
        manifest += "}";
        const std::string command =
            "python3 " MAKE_ZIP " " + out.string() + " mod.json '" + manifest +
            "' textures.ini '[options]\nhash = xxh64\n[hashes]\n1 = a.png\n' "
            "a.png png";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return out;
    }

    void frame(bool back = false, std::optional<fs::path> dropped = std::nullopt) {
        ui_.frame([&] { open_ = varnel::tq::mods_page_frame(state_, back, dropped); }, "home");
    }
    // Select on the row that took the focus (it lands one frame after it is asked for).
    void select() {
        frame();
        ui_.press(
            skrq_test::key_space, [&] { open_ = varnel::tq::mods_page_frame(state_, false, {}); },
            "home");
    }
    void finish_install() {
        if (state_.view == View::installing) {
            state_.install_task.wait();
            frame();
        }
        ASSERT_EQ(state_.view, View::install_result);
    }

    skrq_test::TempFolder data_{"skrq-mods-page"};
    HeadlessUi ui_;
    ModsPageState state_;
    bool open_ = true;
    int reloads_ = 0;
    int text_reloads_ = 0;
};

TEST_F(ModsPageTest, DroppedZipsGoThroughReviewAndVersionQuestions) {
    const fs::path v1 = zip("1.0");
    frame(false, v1);
    ASSERT_EQ(state_.view, View::review);
    ASSERT_EQ(state_.preview->problem, "");
    select();  // Install has the focus
    finish_install();
    EXPECT_TRUE(state_.last_install_ok);
    EXPECT_EQ(state_.result_message, "Map is installed. Switch it on in the list to use it.");
    EXPECT_EQ(reloads_, 0);
    select();
    EXPECT_EQ(state_.view, View::installed_list);

    // The same version again: nothing to install.
    frame(false, v1);
    EXPECT_EQ(state_.view, View::already_installed);
    frame(true);
    EXPECT_EQ(state_.view, View::installed_list);
    // No version: always the review.
    frame(false, zip(""));
    EXPECT_EQ(state_.view, View::review);

    // Older: the question, with No focused; No and Back return, Yes installs.
    const fs::path old = zip("0.9");
    frame(false, old);
    ASSERT_EQ(state_.view, View::review);
    select();
    ASSERT_EQ(state_.view, View::confirm_downgrade);
    select();
    EXPECT_EQ(state_.view, View::installed_list);
    frame(false, old);
    select();
    ASSERT_EQ(state_.view, View::confirm_downgrade);
    frame(true);
    EXPECT_EQ(state_.view, View::installed_list);
}

TEST_F(ModsPageTest, ReinstallingAModThatIsOnKeepsItOnAndReloadsOnce) {
    frame(false, zip("1.0"));
    select();
    finish_install();
    select();
    std::string error;
    for (const auto& mod : varnel::tq::mods::installed())
        if (mod.id == "map") varnel::tq::mods::set_enabled(mod, true, error);
    ASSERT_EQ(error, "");

    frame(false, zip("1.1"));
    ASSERT_EQ(state_.view, View::review);
    // A drop while installing is not taken, nor kept. It comes with the press's release, the
    // first frame after the one that started the install: the install may end in that frame,
    // or before it, but the frame starts with it under way.
    const fs::path newer = zip("2.0");
    frame();
    ImGui::GetIO().KeysDown[skrq_test::key_space] = true;
    frame();
    ImGui::GetIO().KeysDown[skrq_test::key_space] = false;
    ASSERT_EQ(state_.view, View::installing);
    frame(false, newer);
    EXPECT_EQ(state_.preview->info.version, "1.1");
    finish_install();
    EXPECT_EQ(state_.result_message, "Map is updated and still on.");
    EXPECT_EQ(reloads_, 1);
    EXPECT_EQ(state_.preview->info.version, "1.1");
    select();
    frame();
    EXPECT_EQ(state_.view, View::installed_list);
    frame(true);
    EXPECT_FALSE(open_);
}

void make_text_mod(const std::string& id, const std::string& language, bool font) {
    const fs::path folder = varnel::tq::mods::mods_root() / id;
    fs::create_directories(folder / "text");
    if (font) fs::create_directories(folder / "font");
    std::ofstream(folder / "mod.json")
        << R"({"name": ")" << id << R"(", "version": "1", "author": "a", "api_version": 1, )"
        << R"("type": "text", "language": ")" << language << "\"}";
    std::ofstream(folder / "text" / "host.txt") << "x";
}

TEST_F(ModsPageTest, TextModsReloadTextsAndGiveTheirFontFolders) {
    make_text_mod("de-text", "de", false);
    make_text_mod("pt-text", "pt", true);
    state_ = varnel::tq::open_mods_page_state();
    ASSERT_EQ(state_.installed_mods.size(), 2u);
    EXPECT_TRUE(varnel::tq::mod_font_folders().empty());
    // Browse has the focus; the next row is the first mod's switch.
    frame();
    frame();
    ui_.press(
        skrq_test::key_down, [&] { varnel::tq::mods_page_frame(state_, false, {}); }, "home");
    ui_.press(
        skrq_test::key_space, [&] { varnel::tq::mods_page_frame(state_, false, {}); }, "home");
    EXPECT_EQ(state_.switch_error, "");
    EXPECT_EQ(text_reloads_, 1);
    std::string error;
    for (const auto& mod : varnel::tq::mods::installed())
        if (!mod.enabled) varnel::tq::mods::set_enabled(mod, true, error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(varnel::tq::mod_font_folders(),
              std::vector<fs::path>{varnel::tq::mods::mods_root() / "pt-text" / "font"});
}

// The rows one frame of the page drew.
std::vector<varnel::ui::ShownRow> rows_of(const std::function<void()>& frame) {
    std::vector<varnel::ui::ShownRow> rows;
    varnel::ui::shown_rows() = &rows;
    frame();
    varnel::ui::shown_rows() = nullptr;
    return rows;
}

const varnel::ui::ShownRow* find_row(const std::vector<varnel::ui::ShownRow>& rows,
                                     const std::string& label) {
    for (const auto& row : rows)
        if (row.label == label) return &row;
    return nullptr;
}

TEST_F(ModsPageTest, AModWithAProblemSwitchesOffButNotOn) {
    make_text_mod("de-text", "de", false);
    std::string error;
    for (const auto& mod : varnel::tq::mods::installed())
        varnel::tq::mods::set_enabled(mod, true, error);
    ASSERT_EQ(error, "");
    // The mod breaks while it is on: it can still be switched off.
    fs::remove(varnel::tq::mods::mods_root() / "de-text" / "text" / "host.txt");
    state_ = varnel::tq::open_mods_page_state();
    ASSERT_EQ(state_.installed_mods.size(), 1u);
    ASSERT_NE(state_.installed_mods[0].problem, "");
    frame();
    auto rows = rows_of([&] { frame(); });
    const auto* on = find_row(rows, "de-text  v1  [de]");
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(on->value, "on");
    EXPECT_FALSE(on->options.disabled);
    EXPECT_EQ(on->options.note, "Can't be used");
    ui_.press(
        skrq_test::key_down, [&] { varnel::tq::mods_page_frame(state_, false, {}); }, "home");
    ui_.press(
        skrq_test::key_space, [&] { varnel::tq::mods_page_frame(state_, false, {}); }, "home");
    ASSERT_FALSE(state_.installed_mods[0].enabled) << state_.switch_error;
    // Off, it cannot be switched on again.
    rows = rows_of([&] { frame(); });
    const auto* off = find_row(rows, "de-text  v1  [de]");
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->value, "off");
    EXPECT_TRUE(off->options.disabled);
    ui_.press(
        skrq_test::key_space, [&] { varnel::tq::mods_page_frame(state_, false, {}); }, "home");
    EXPECT_FALSE(varnel::tq::mods::installed()[0].enabled);
}

TEST(ModsPageText, Sizes) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {3ull << 20, "3.0 MB"},
        {(1ull << 30) - 1, "1024.0 MB"},
        {1ull << 30, "1.0 GB"},
        {5ull << 40, "5120.0 GB"},
    };
    for (const auto& [bytes, shown] : cases) EXPECT_EQ(varnel::tq::format_size(bytes), shown);
}

}  // namespace
