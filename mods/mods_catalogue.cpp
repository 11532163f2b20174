// The catalogue side of the Mods page: the mod indexes with their mods, fetching, downloading
// with cancel, and the identity check of a downloaded ZIP before its review.
#include <imgui.h>

#include <array>
#include <chrono>
#include <exception>

#include "mods/mods_page.h"
#include "ui/settings_rows.h"
#include "ui/text_input.h"
#include "ui/widgets.h"
#include "uibase/text/host_text.h"

namespace varnel::tq {
namespace {

namespace fs = std::filesystem;
using View = ModsPageView;

// These are packed in Dear ImGui's default order, alpha in the top byte, then blue, green and red,
// so 0xFF6C74EB is an opaque red EB, green 74, blue 6C.
constexpr ImU32 plain_colour = 0xFFF8F6F0;
constexpr ImU32 muted_colour = 0xFFBFB4A1;
constexpr ImU32 warning_colour = 0xFF6C74EB;

std::string tr(const char* id) { return ui::host_text::get(id); }
std::string tr(const char* id, std::string first) {
    const std::array<std::string, 1> arguments{std::move(first)};
    return ui::host_text::format(id, arguments);
}
std::string tr(const char* id, std::string first, std::string second) {
    const std::array<std::string, 2> arguments{std::move(first), std::move(second)};
    return ui::host_text::format(id, arguments);
}

// Polls without blocking the frame. valid() comes first because waiting on a future with no shared
// state is undefined; get() also clears it, so a result is taken once.
template <typename T>
bool ready(const std::future<T>& task) {
    return task.valid() && task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The pointer goes into state.installed_mods and holds only until that list is replaced; null
// means no installed mod has the id.
const mods::InstalledMod* installed_with_id(const ModsPageState& state, const std::string& id) {
    for (const mods::InstalledMod& mod : state.installed_mods)
        if (mod.id == id) return &mod;
    return nullptr;
}

bool row(const std::string& label, bool focus, const std::string& help = {}) {
    if (focus) ui::focus_next_row();
    ui::RowOptions options;
    options.help = help;
    return ui::page_button(label.c_str(), options, plain_colour);
}

// The file is written before the state changes, so if saving throws, the page keeps its old list
// and the callers show the failure as index_error.
void save_and_replace(ModsPageState& state, std::vector<IndexView> list) {
    std::vector<catalog::Source> sources;
    for (const IndexView& index : list) sources.push_back(index.source);
    catalog::save_sources(state.index_list_file, sources);
    state.indexes = std::move(list);
    state.index_error.clear();
}

}  // namespace

// Starts a fetch on a worker and shows the transfer view; poll_catalogue_tasks later puts the
// listing into the slot that selected_index names. The index must be within state.indexes.
void open_index(ModsPageState& state, std::size_t index) {
    state.selected_index = index;
    const catalog::Source source = state.indexes[index].source;
    const fs::path folder = catalog::cache_directory(state.download_root, source);
    // A new progress object for each fetch has its own cancel flag, so an earlier cancel cannot
    // stop this one. The worker shares its ownership and takes copies of the rest, so it never
    // reads the page's state.
    state.catalogue_progress = std::make_shared<catalog::Progress>();
    auto progress = state.catalogue_progress;
    state.listing_task = std::async(std::launch::async, [folder, progress, source] {
        // A fetch that throws (a failed refresh with no cached copy) is a listing with its error.
        try {
            return catalog::fetch(folder, *progress, source);
        } catch (const std::exception& failure) {
            catalog::Listing listing;
            listing.error = failure.what();
            return listing;
        } catch (...) {
            catalog::Listing listing;
            listing.error = "Unknown error.";
            return listing;
        }
    });
    go_to(state, View::fetching_index);
}

void add_index(ModsPageState& state, const std::string& address) {
    try {
        const catalog::Source source = catalog::source_from_url(address);
        for (const IndexView& index : state.indexes) {
            // Duplicates are compared by the address source_from_url gives, not by the text as
            // typed.
            if (index.source.index_url == source.index_url) {
                state.index_error = tr("launcher.catalog.duplicate_index");
                return;
            }
        }
        std::vector<IndexView> list = state.indexes;
        list.push_back({source, {}, true, false});
        save_and_replace(state, std::move(list));
        // The new index is last, so after saving it is at size() - 1: added to two, it is opened
        // at 2.
        open_index(state, state.indexes.size() - 1);
    } catch (const std::exception& failure) {
        state.index_error = failure.what();
    }
}

void remove_index(ModsPageState& state, std::size_t index) {
    try {
        std::vector<IndexView> list = state.indexes;
        // The index must be in range; the page offers no removal for the first one.
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
        save_and_replace(state, std::move(list));
    } catch (const std::exception& failure) {
        state.index_error = failure.what();
    }
}

void choose_entry(ModsPageState& state, std::size_t index, const catalog::Entry& entry) {
    state.selected_entry = entry;
    state.selected_index = index;
    // Clears what an earlier failed download left under this index, since failures are shown
    // there.
    state.indexes[index].listing.error.clear();
    const mods::InstalledMod* mod = installed_with_id(state, entry.id);
    // The same version needs no download: a preview holding just the name is enough for the view
    // that says so. Any other version, older or newer, goes on to the download.
    if (mod != nullptr && mod->version == entry.version) {
        state.preview = mods::ModPreview{};
        state.preview->info.name = entry.name;
        state.from_catalogue = true;
        go_to(state, View::already_installed);
        return;
    }
    const fs::path folder =
        catalog::cache_directory(state.download_root, state.indexes[index].source);
    state.catalogue_progress = std::make_shared<catalog::Progress>();
    auto progress = state.catalogue_progress;
    state.download_task = std::async(std::launch::async, [entry, folder, progress] {
        try {
            return catalog::download(entry, folder, *progress);
        } catch (const std::exception& failure) {
            // A failure comes back as a Download with an empty path, which poll_catalogue_tasks
            // takes as the sign to show the error.
            return catalog::Download{{}, failure.what()};
        } catch (...) {
            return catalog::Download{{}, "Unknown error."};
        }
    });
    go_to(state, View::downloading);
}

// Only raises the flag and does not wait; the view stays until the task ends and
// poll_catalogue_tasks takes its result.
void cancel_transfer(ModsPageState& state) { state.catalogue_progress->cancel.exchange(true); }

void poll_catalogue_tasks(ModsPageState& state) {
    if (state.view == View::fetching_index && ready(state.listing_task)) {
        IndexView& index = state.indexes[state.selected_index];
        index.listing = state.listing_task.get();
        // Set even when the listing holds an error, so expanding the index again does not fetch by
        // itself; the refresh row does.
        index.loaded = true;
        go_to(state, View::catalogue);
    }
    if (state.view == View::downloading && ready(state.download_task)) {
        const catalog::Download download = state.download_task.get();
        if (download.path.empty()) {
            state.indexes[state.selected_index].listing.error = download.error;
            go_to(state, View::catalogue);
            return;
        }
        state.preview = mods::inspect(download.path);
        const catalog::Entry& entry = *state.selected_entry;
        // The ZIP must carry a manifest with the same id and version as the chosen entry. If the
        // catalogue says 1.2 and the manifest 1.1, the problem set here makes the review a refusal
        // with no Install row.
        if (!state.preview->info.manifest_read || state.preview->info.id != entry.id ||
            state.preview->info.version != entry.version)
            state.preview->problem = tr("launcher.catalog.identity_mismatch");
        state.from_catalogue = true;
        choose_review_view(state);
    }
}

void draw_catalogue(ModsPageState& state, bool focus) {
    ui::heading(tr("launcher.catalog.title"));
    ui::paragraph(tr("launcher.catalog.index_help"), muted_colour);
    if (!state.index_error.empty()) ui::paragraph(state.index_error, warning_colour);
    if (row(tr("launcher.catalog.add_index"), focus)) {
        ui::TextInputRequest request;
        request.title = tr("launcher.catalog.add_index");
        request.description = tr("launcher.catalog.index_address_help");
        request.max_length = 2048;
        // The page outlives the input: it cancels an open input before it ends.
        ui::open_text_input(request, [&state](std::optional<std::string> answer) {
            if (answer) add_index(state, *answer);
        });
    }
    const float indent = ImGui::GetFontSize();
    for (std::size_t i = 0; i < state.indexes.size(); ++i) {
        IndexView& index = state.indexes[i];
        // The part after ## is not shown but counts in Dear ImGui's id, which keeps two indexes of
        // the same name apart.
        const std::string label = std::string(index.expanded ? "-  " : "+  ") + index.source.name +
                                  "##index-" + index.source.index_url;
        const std::string value = index.loaded ? tr("launcher.catalog.mod_count",
                                                    std::to_string(index.listing.entries.size()))
                                               : tr("launcher.catalog.open_index");
        if (ui::page_value(label.c_str(), value, ui::RowOptions{})) {
            index.expanded = !index.expanded;
            // The first expansion fetches the listing; later ones reuse it. The loop is left at
            // once because the view has just changed.
            if (index.expanded && !index.loaded) {
                open_index(state, i);
                break;
            }
        }
        if (!index.expanded) continue;
        ImGui::Indent(indent);
        ui::paragraph(index.source.index_url, muted_colour);
        if (index.listing.from_cache) ui::paragraph(tr("launcher.catalog.cached"), muted_colour);
        if (!index.listing.error.empty()) ui::paragraph(index.listing.error, warning_colour);
        // Set once a row has changed the view or the indexes. remove_index replaces the vector
        // that index refers into, so the conditions below test left before they read index, and
        // the loop ends only after Unindent has balanced Indent.
        bool left = false;
        if (row(tr("launcher.catalog.refresh_index") + "##refresh-" + index.source.index_url,
                false)) {
            open_index(state, i);
            left = true;
        } else if (i > 0 &&
                   row(tr("launcher.catalog.remove_index") + "##remove-" + index.source.index_url,
                       false)) {
            remove_index(state, i);
            left = true;
        }
        if (!left && index.listing.entries.empty() && index.listing.error.empty())
            ui::paragraph(tr("launcher.catalog.empty"), muted_colour);
        for (std::size_t e = 0; !left && e < index.listing.entries.size(); ++e) {
            const catalog::Entry& entry = index.listing.entries[e];
            const std::string entry_label = entry.name + "  v" + entry.version + "##catalog-" +
                                            index.source.index_url + "-" + entry.id;
            const mods::InstalledMod* mod = installed_with_id(state, entry.id);
            ui::RowOptions options;
            options.help = tr("launcher.catalog.review_help");
            const std::string entry_value = mod != nullptr
                                                ? tr("launcher.catalog.installed", mod->version)
                                                : format_size(entry.bytes);
            if (ui::page_value(entry_label.c_str(), entry_value, options)) {
                const catalog::Entry chosen = entry;
                choose_entry(state, i, chosen);
                left = true;
            }
        }
        ImGui::Unindent(indent);
        if (left) break;
    }
    if (row(tr("launcher.mods.back"), false)) go_to(state, View::installed_list);
}

void draw_transfer(ModsPageState& state) {
    if (state.view == View::fetching_index)
        ui::heading(tr("launcher.catalog.fetching"));
    else
        ui::heading(tr("launcher.catalog.downloading",
                       state.selected_entry ? state.selected_entry->name : std::string()));
    const catalog::Progress& progress = *state.catalogue_progress;
    const std::int64_t done = progress.done;
    const std::int64_t total = progress.total;
    // With a total of zero or less the bar stays at 0 and the shown total is clamped to 0, since
    // -1 cast to unsigned would read as a huge size. With 512 of 2048 the bar is at 0.25.
    ui::progress_bar(total <= 0 ? 0.0f : static_cast<float>(done) / static_cast<float>(total),
                     tr("launcher.mods.progress", format_size(static_cast<std::uint64_t>(done)),
                        format_size(static_cast<std::uint64_t>(std::max<std::int64_t>(total, 0)))));
    // Once cancelled, the row gives way to a note and the view waits for the worker.
    if (progress.cancel)
        ui::paragraph(tr("launcher.catalog.cancelling"), muted_colour);
    else if (row(tr("launcher.mods.cancel"), false))
        cancel_transfer(state);
}

}  // namespace varnel::tq
