/*
 * Turns a decoded save into a small text file and that text back into slots. Recording decodes the
 * save bytes, stamps the result with the save file's write time and renames the finished text into
 * place. Reading checks the size limit, the magic line and the stamp line, then parses three slot
 * lines and the optional lines, reporting bad text as a state. The writer and the parsers share
 * one layout, so a change to a field or to the line order has to be made on both sides.
 */
#include "game/preview_file.h"

#include <chrono>
#include <climits>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "platform/numbers.h"

namespace varnel::tq {

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t max_preview_size = 4096;
constexpr std::string_view magic = "TQPREVIEW 1";
constexpr std::string_view stamp_prefix = "stamp ";

fs::path save_file_path(const fs::path& root) {
    return root / "PSP" / "SAVEDATA" / main_save_folder / main_save_file;
}

// The save's last-write time as 100-ns ticks since 1601-01-01 UTC.
std::optional<std::string> save_stamp(const fs::path& save) {
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(save, ec);
    if (ec) return {};
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    // The epoch of file_clock depends on the library, so the time goes through the system clock to
    // 1970 and is then shifted. A save written at 1970-01-01 00:00 UTC gets the stamp
    // 116444736000000000.
    constexpr std::chrono::seconds from_1601_to_1970{11'644'473'600};
    const auto since_1970 = std::chrono::file_clock::to_sys(written).time_since_epoch();
    // In ticks before adding: nanoseconds since 1601 do not fit 64 bits.
    return std::to_string(
        (std::chrono::duration_cast<Ticks>(since_1970) + Ticks(from_1601_to_1970)).count());
}

// A trailing slash has to go first: for "/data/ms/" the parent_path call in preview_file would
// answer "/data/ms", the root itself. Stripped to "/data/ms", its parent is "/data", where the
// preview folder belongs.
fs::path normalized_root(const fs::path& root) {
    fs::path normal = root.lexically_normal();
    if (!normal.empty() && normal.filename().empty()) normal = normal.parent_path();
    return normal;
}

// Drops one '\r' so that a file with CRLF line ends still matches the magic and the stamp; false
// at the end of the text.
bool read_line(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Whitespace-separated fields of one line, each number read strictly (digits only).
class Fields {
public:
    explicit Fields(std::string_view line) : rest_(line) {}

    std::optional<std::string_view> word() {
        skip_space();
        std::size_t end = 0;
        while (end < rest_.size() && !space(rest_[end])) ++end;
        if (end == 0) return {};
        const std::string_view token = rest_.substr(0, end);
        rest_.remove_prefix(end);
        return token;
    }
    template <typename T>
    std::optional<T> number() {
        // The word is consumed even when it is not a number, so the next call reads the following
        // field. An out-of-range word gives nothing, such as 4294967296 for an unsigned 32-bit
        // type.
        const std::optional<std::string_view> token = word();
        if (!token) return {};
        // Digits, with a '-' where the type has a sign; the whole word, within the type.
        if constexpr (std::is_signed_v<T>) {
            const auto value = platform::parse_signed(
                *token, platform::NumberSyntax{.minus_sign = true}, std::numeric_limits<T>::min(),
                std::numeric_limits<T>::max());
            if (!value) return {};
            return static_cast<T>(*value);
        } else {
            const auto value = platform::parse_unsigned(*token, {}, std::numeric_limits<T>::max());
            if (!value) return {};
            return static_cast<T>(*value);
        }
    }
    std::string_view rest() const { return rest_; }

private:
    static bool space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
    void skip_space() {
        while (!rest_.empty() && space(rest_.front())) rest_.remove_prefix(1);
    }
    std::string_view rest_;
};

// Fills the slot only after the whole line has passed, so false leaves it as it was. "slot 0 1 5
// 1200 3600 Ana Lee" gives rank 5, money 1200, 3600 seconds and the name "Ana Lee".
bool read_slot_line(const std::string& line, unsigned k, DrovanSummary& slot) {
    Fields f(line);
    const auto word = f.word();
    const auto index = f.number<std::uint64_t>();
    const auto present = f.number<std::int64_t>();
    const auto rank = f.number<std::uint32_t>();
    const auto money = f.number<std::uint32_t>();
    const auto seconds = f.number<std::uint32_t>();
    if (!word || *word != "slot" || !index || *index != k || !present || !rank || !money ||
        !seconds || (*present != 0 && *present != 1) || *rank > 9)
        return false;
    if (*present == 0) return true;
    std::string_view name = f.rest();
    // One space separates the name from the numbers; further ones belong to the name. A present
    // slot needs a name and a rank from 1 to 9.
    if (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    if (name.empty() || *rank == 0) return false;
    slot.present = true;
    slot.name = std::string(name);
    slot.rank = *rank;
    slot.money = *money;
    slot.play_seconds = *seconds;
    return true;
}

bool lower_hex_key(std::string_view token) {
    return token.size() == 64 && token.find_first_not_of("0123456789abcdef") == token.npos;
}

// These lines cannot fail the preview: an unknown word, a bad number or a value out of range
// leaves the slot alone, and a repeated line overwrites the earlier one. "gear 0 2 1 3 57" sets
// position 2 of slot 0 to present, kind 3, id 57.
void read_extra_line(const std::string& line, SavePreview& preview) {
    Fields f(line);
    const auto word = f.word();
    const auto k = f.number<std::uint32_t>();
    if (!word || !k || *k >= 3) return;
    DrovanSummary& slot = preview.slots[*k];
    if (*word == "appearance") {
        const auto token = f.word();
        if (token && lower_hex_key(*token)) slot.appearance = std::string(*token);
    } else if (*word == "details") {
        const auto village = f.number<std::uint32_t>();
        const auto guild = f.number<std::uint32_t>();
        if (!village || !guild) return;
        slot.village_points = *village;
        slot.guild_points = *guild;
        slot.details = true;
    } else if (*word == "gear") {
        const auto position = f.number<std::uint32_t>();
        const auto present = f.number<std::uint32_t>();
        const auto kind = f.number<std::uint32_t>();
        const auto id = f.number<std::uint32_t>();
        if (!position || !present || !kind || !id || *position >= 6 || *present >= 2 || *kind > 6 ||
            *id > 4095)
            return;
        slot.gear[*position] = {*present != 0, *kind, *id};
    }
}

SavePreview with_state(std::uint32_t state) {
    SavePreview preview;
    preview.state = state;
    return preview;
}

// The file's bytes when its size can be read and is at most 4096 bytes.
std::optional<std::string> small_file(const fs::path& path, bool& too_large) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    // A missing file and an oversized one both give no text; the flag lets read_save_preview
    // answer pending for the first and unavailable for the second.
    too_large = !ec && size > max_preview_size;
    if (ec || too_large) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    // One byte more than the limit, so a file that grew after its size was taken shows up as 4097
    // bytes read and is refused, not cut short.
    std::string text(max_preview_size + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > max_preview_size) {
        too_large = true;
        return {};
    }
    return text;
}

// All three slot lines come first, absent slots included, since read_slots expects them right
// after the stamp; the other lines are for present slots only.
void write_preview(std::ostream& out, const std::string& stamp, const SavePreview& preview) {
    out << magic << '\n' << stamp_prefix << stamp << '\n';
    for (unsigned k = 0; k < 3; ++k) {
        const DrovanSummary& s = preview.slots[k];
        out << "slot " << k << ' ' << (s.present ? 1 : 0) << ' ' << s.rank << ' ' << s.money << ' '
            << s.play_seconds << ' ' << s.name << '\n';
    }
    for (unsigned k = 0; k < 3; ++k)
        if (preview.slots[k].present)
            out << "appearance " << k << ' ' << preview.slots[k].appearance << '\n';
    for (unsigned k = 0; k < 3; ++k) {
        const DrovanSummary& s = preview.slots[k];
        if (!s.present) continue;
        out << "details " << k << ' ' << s.village_points << ' ' << s.guild_points << '\n';
        for (unsigned g = 0; g < 6; ++g)
            out << "gear " << k << ' ' << g << ' ' << (s.gear[g].present ? 1 : 0) << ' '
                << s.gear[g].kind << ' ' << s.gear[g].id << '\n';
    }
}

}  // namespace

fs::path preview_file(const fs::path& memory_stick_root) {
    return normalized_root(memory_stick_root).parent_path() / "save-preview" /
           (std::string(main_save_folder) + ".txt");
}

void record_save_preview(const SaveTable& table, const fs::path& memory_stick_root,
                         const std::string& save_folder, const std::string& file_name,
                         std::span<const std::uint8_t> bytes) {
    if (save_folder != main_save_folder || file_name != main_save_file) return;
    const SavePreview preview = decode_save_preview(bytes, table);
    if (preview.state != SavePreview::ready) return;
    // The time comes from the save file on disk, so the save has to be written before this call; a
    // later write makes the preview stale.
    const std::optional<std::string> stamp = save_stamp(save_file_path(memory_stick_root));
    if (!stamp) return;
    const fs::path target = preview_file(memory_stick_root);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return;
    // Written beside the target so that the rename stays within one folder and the target itself
    // never holds half-written text.
    fs::path temporary = target;
    temporary += ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return;
    write_preview(out, *stamp, preview);
    // Flushing brings out errors of buffered output before the state is sampled; the state is
    // tested again after the close, as either failure must keep the old preview.
    out.flush();
    const bool written = static_cast<bool>(out);
    out.close();
    if (written && !out.fail()) {
        fs::rename(temporary, target, ec);
        if (!ec) return;
    }
    fs::remove(temporary, ec);
}

SavePreview read_save_preview(const fs::path& memory_stick_root) {
    std::error_code ec;
    const fs::path save = save_file_path(memory_stick_root);
    const fs::file_status status = fs::status(save, ec);
    // A missing path can set the error code too, so the type is tested first; otherwise a stick
    // without a save would read as unavailable.
    if (status.type() == fs::file_type::not_found || (!ec && status.type() == fs::file_type::none))
        return with_state(SavePreview::no_save);
    if (ec) return with_state(SavePreview::unavailable);
    const std::optional<std::string> stamp = save_stamp(save);
    if (!stamp) return with_state(SavePreview::unavailable);

    bool too_large = false;
    const std::optional<std::string> text = small_file(preview_file(memory_stick_root), too_large);
    if (!text) return with_state(too_large ? SavePreview::unavailable : SavePreview::pending);
    std::istringstream in(*text);
    std::string line;
    if (!read_line(in, line) || line != magic) return with_state(SavePreview::unavailable);
    if (!read_line(in, line) || line != std::string(stamp_prefix) + *stamp)
        return with_state(SavePreview::pending);
    return read_slots(in);
}

SavePreview read_preview_file(const fs::path& path) {
    bool too_large = false;
    const std::optional<std::string> text = small_file(path, too_large);
    if (!text) return with_state(SavePreview::unavailable);
    std::istringstream in(*text);
    std::string line;
    if (!read_line(in, line) || line != magic) return with_state(SavePreview::unavailable);
    if (!read_line(in, line) || line.size() <= stamp_prefix.size() ||
        line.compare(0, stamp_prefix.size(), stamp_prefix) != 0)
        return with_state(SavePreview::unavailable);
    return read_slots(in);
}

// All or nothing for the three slot lines: a bad one returns a fresh preview, dropping the slots
// already filled. Lines after them are optional, and a fourth slot line is ignored.
SavePreview read_slots(std::istream& in) {
    SavePreview preview;
    std::string line;
    for (unsigned k = 0; k < 3; ++k)
        if (!read_line(in, line) || !read_slot_line(line, k, preview.slots[k]))
            return with_state(SavePreview::unavailable);
    while (read_line(in, line)) read_extra_line(line, preview);
    preview.state = SavePreview::ready;
    return preview;
}

}  // namespace varnel::tq
