/*
 * Looks up interface texts in a table fixed at compile time and fills in their numbered
 * placeholders. `format` gets its text through `get`, so an unknown id is scanned for placeholders
 * just like a real text. Both functions return new strings that the caller owns.
 */
#include "ui/host_text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace varnel::ui::host_text {
namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// Sorted by id: looked up by binary search. The table never changes, so no lock is needed.
constexpr auto kEnglish = std::to_array<Entry>({
    {"dialog.no_message", "(no message)"},
    {"dialog.system_error", "A system error has occurred. ({0})"},
    {"dialog.title.delete", "Delete"},
    {"dialog.title.error", "Error"},
    {"dialog.title.load", "Load"},
    {"dialog.title.message", "Message"},
    {"dialog.title.save", "Save"},
    {"keyboard.title", "Enter a name"},
    {"launcher.home.game_data", "Game data"},
    {"launcher.save.error.already_in_use", "This is the save {0} already uses."},
    {"launcher.save.error.backup_in_way", "An earlier backup is in the way."},
    {"launcher.save.error.backup_is_save", "The backup would replace the save itself."},
    {"launcher.save.error.cannot_copy", "cannot copy {0}: {1}"},
    {"launcher.save.error.cannot_create", "cannot create {0}: {1}"},
    {"launcher.save.error.cannot_read", "cannot read {0}: {1}"},
    {"launcher.save.error.cannot_write", "cannot write {0}: {1}"},
    {"launcher.save.error.file_hash",
     "{0} is damaged or does not belong to this game: it does not match its hash."},
    {"launcher.save.error.file_missing", "{0} is missing."},
    {"launcher.save.error.file_short", "{0} is damaged: it is too short."},
    {"launcher.save.error.inside_save",
     "The folder {0} lies inside {1}: choose a folder outside it."},
    {"launcher.save.error.move_aside", "cannot move the current save aside: {0}"},
    {"launcher.save.error.move_into_place", "cannot move the imported save into place: {0}"},
    {"launcher.save.error.needs_keys",
     "The save is encrypted, as a PSP writes it. Importing it needs the console's keys: add a "
     "keys file."},
    {"launcher.save.error.no_data_file", "PARAM.SFO lists no data file."},
    {"launcher.save.error.no_folder", "The folder {0} does not exist."},
    {"launcher.save.error.no_game_key",
     "The save cannot be checked yet: the game has not read its own save. Try again at the "
     "title screen."},
    {"launcher.save.error.no_param_sfo", "This folder is not a save: it has no PARAM.SFO."},
    {"launcher.save.error.nothing_to_back_up", "There is no save to back up yet."},
    {"launcher.save.error.nothing_to_export", "There is no save to export yet."},
    {"launcher.save.error.other_game", "This save belongs to another game ({0})."},
    {"launcher.save.error.sfo_damaged", "PARAM.SFO is damaged."},
    {"launcher.save.error.sfo_hash", "PARAM.SFO is damaged: its hashes do not match."},
    {"launcher.save.error.sfo_no_protection", "PARAM.SFO is damaged: its protection is missing."},
    {"launcher.save.error.sfo_unnamed", "PARAM.SFO does not name the save."},
    {"launcher.save.error.unknown_protection", "The save is protected in a way {0} does not know."},
    {"save.no_data", "There is no data."},
    {"save.slot.empty", "Empty"},
    {"save.slot.size_kb", "{0} KB"},
    {"save.slot.untitled", "Save data"},
    {"saves.import_pre.problem.bad_sfo", "This save's PARAM.SFO is missing or damaged."},
    {"saves.import_pre.problem.no_data", "This save has no {1} data file, or it is empty."},
    {"saves.import_pre.problem.no_save",
     "No save of this game was found here. Choose the PSP/SAVEDATA/{0} folder."},
    {"saves.import_pre.problem.other_save", "This folder is not the game's main save ({0})."},
});

// The binary search in `get` depends on byte order, so an entry put in the wrong place stops the
// build instead of making ids impossible to find. In that order '.' comes before letters:
// "save.slot.untitled" belongs before "saves.import_pre.problem.bad_sfo".
static_assert(std::is_sorted(kEnglish.begin(), kEnglish.end(),
                             [](const Entry& a, const Entry& b) { return a.first < b.first; }));

}  // namespace

std::string get(std::string_view id) {
    // `lower_bound` gives the first entry whose id is not less than the one sought, which need not
    // be a match.
    const auto found = std::lower_bound(
        kEnglish.begin(), kEnglish.end(), id,
        [](const Entry& entry, std::string_view key) { return entry.first < key; });
    // Both tests are needed. An id after the last entry gives `end`, which must not be read, and
    // "dialog.title" lands on its neighbour "dialog.title.delete".
    if (found != kEnglish.end() && found->first == id) return std::string(found->second);
    return std::string(id);
}

// Builds the result in one pass from left to right. Arguments go straight to `out` and are not
// scanned again, so an argument that itself contains "{0}" appears literally.
std::string format(std::string_view id, std::span<const std::string> arguments) {
    const std::string text = get(id);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '{') {
            const std::size_t close = text.find('}', i + 1);
            // Accepts one to three characters between the braces: "{}" fails the second test and
            // "{1234}" the third. This also keeps `index` at 999 or less, so the sum below cannot
            // overflow.
            if (close != std::string::npos && close > i + 1 && close - i <= 4) {
                std::size_t index = 0;
                bool digits = true;
                for (std::size_t k = i + 1; k < close; ++k) {
                    if (text[k] < '0' || text[k] > '9') {
                        digits = false;
                        break;
                    }
                    index = index * 10 + static_cast<std::size_t>(text[k] - '0');
                }
                // With the single argument "32", "{0} KB" becomes "32 KB". A text that uses only
                // "{1}" still needs two arguments, because the number is a position in the span.
                if (digits && index < arguments.size()) {
                    out += arguments[index];
                    i = close + 1;
                    continue;
                }
            }
        }
        // Copies an ordinary character, or just the opening brace of something that is no
        // placeholder. The scan goes on right behind it, so in "{x{0}" the inner "{0}" is still
        // replaced.
        out += text[i++];
    }
    return out;
}

}  // namespace varnel::ui::host_text
