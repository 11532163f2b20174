#pragma once
// The launcher's Mods page: the installed mods with their switches, installing a dropped mod ZIP
// after a review, and the texture-dump switch. Runs its own frame loop through the interface
// layer until the user goes back or closes the window.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mods/catalog.h"
#include "mods/installed_mods.h"
#include "mods/mod_preview.h"
#include "mods/mod_store.h"

namespace varnel::tq {

enum class ModsPageView {
    installed_list,
    catalogue,
    fetching_index,
    downloading,
    review,
    already_installed,
    confirm_downgrade,
    installing,
    install_result,
};

// One mod index as the page shows it: the last listing fetched for it.
struct IndexView {
    catalog::Source source;
    catalog::Listing listing;
    bool expanded = false;
    bool loaded = false;
};

struct ModsPageState {
    ModsPageView view = ModsPageView::installed_list;
    bool focus_pending = true;
    bool from_catalogue = false;
    bool last_install_ok = false;
    std::string result_message;
    std::vector<mods::InstalledMod> installed_mods;
    std::optional<mods::ModPreview> preview;
    std::string switch_error;
    std::string switch_note;
    bool texture_dump_on = false;
    std::string texture_dump_error;
    bool leave = false;
    std::vector<IndexView> indexes;
    std::size_t selected_index = 0;
    std::optional<catalog::Entry> selected_entry;
    std::string index_error;
    std::filesystem::path index_list_file;
    std::filesystem::path download_root;
    std::shared_ptr<catalog::Progress> catalogue_progress = std::make_shared<catalog::Progress>();
    std::future<catalog::Listing> listing_task;
    std::future<catalog::Download> download_task;
    std::shared_ptr<mods::InstallProgress> install_progress =
        std::make_shared<mods::InstallProgress>();
    std::future<std::pair<bool, std::string>> install_task;
};

// A fresh state as the page opens it: the installed mods and the texture-dump setting read.
ModsPageState open_mods_page_state();

// One frame of the page with the frame's Back and dropped file. False once the user left.
bool mods_page_frame(ModsPageState& state, bool back, std::optional<std::filesystem::path> dropped);

// The catalogue side of the page.
void open_index(ModsPageState& state, std::size_t index);
// The text-input answer of "Add mod index".
void add_index(ModsPageState& state, const std::string& address);
void remove_index(ModsPageState& state, std::size_t index);
void choose_entry(ModsPageState& state, std::size_t index, const catalog::Entry& entry);
void poll_catalogue_tasks(ModsPageState& state);
// Draws the catalogue view; false when an action left it and the rest must wait a frame.
void draw_catalogue(ModsPageState& state, bool focus);
void draw_transfer(ModsPageState& state);
// Sets the catalogue task's cancel flag.
void cancel_transfer(ModsPageState& state);
// Review views opened from the catalogue return to it.
void choose_review_view(ModsPageState& state);
void go_to(ModsPageState& state, ModsPageView view);

// The page under the interface layer's run loop: true when left with Back, false when the
// window was closed. Tasks still running are waited for before it returns.
bool show_mods_page();

// Sizes as the page shows them: "1023 B", "1.5 KB", "3.0 MB", "1.0 GB".
std::string format_size(std::uint64_t bytes);

// The font folders of the enabled text mods that exist, in their order: the renderer's
// font-pack source.
std::vector<std::filesystem::path> mod_font_folders();

// What the page does to the renderer and the interface texts; tests count instead.
struct ModsPageSeams {
    std::function<void()> reload_texture_pack;
    std::function<void()> reload_host_text;
};
void set_mods_page_seams(ModsPageSeams seams);

}  // namespace varnel::tq
