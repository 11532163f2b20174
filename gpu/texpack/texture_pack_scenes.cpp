// The scene cache: which replacement images each scene drew, kept per pack in a small text file
// so that a scene entered again can have its images decoded before the draws reach them.

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>
#include <unordered_set>

#include <xxhash.h>

#include "gpu/texpack/texture_pack_state.h"
#include "platform/file_ops.h"
#include "platform/numbers.h"

namespace fs = std::filesystem;

namespace varnel::gpu {
namespace {

// The first line of a cache file must equal this text exactly; a file that starts otherwise is
// ignored as a whole.
constexpr std::string_view magic = "TQSCENES2";
// Total over all scenes of a pack. With 128 images per scene, 32 full scenes already reach it, so
// this limit can end the growth long before 256 scenes exist.
constexpr std::uint64_t max_images = 4096;
constexpr std::size_t max_scenes = 256;
constexpr std::size_t max_images_per_scene = 128;
constexpr std::uintmax_t max_file_size = 2097152;
// Bounds the width and height read from a cache file. The hashed sizes need no bound of their own,
// since a record is refused when they exceed the image's width or height.
constexpr std::uint32_t max_texture_size = 8192;

// The folder, then every entry and filter line sorted: any change of the pack names another file.
std::string pack_fingerprint(const fs::path& folder, const TexturePackEntries& entries,
                             const TexturePackFilters& filters) {
    std::vector<std::string> lines;
    lines.reserve(entries.size() + filters.size());
    for (const auto& [key, name] : entries) {
        lines.push_back(format_texture_pack_key(key) + "=" + name);
    }
    for (const auto& [key, filter] : filters) {
        lines.push_back("filter:" + format_texture_pack_key(key) + "=" +
                        std::to_string(static_cast<unsigned>(filter)));
    }
    // The maps give no fixed iteration order, so without the sort the same pack could hash to
    // another file name on its next opening.
    std::sort(lines.begin(), lines.end());
    std::string text = folder.generic_string();
    for (const std::string& line : lines) {
        text += '\n';
        text += line;
    }
    return text;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads records field by field over the whole text, white space of any kind between fields.
class RecordReader {
public:
    // Keeps only a view, so the text must outlive the reader.
    explicit RecordReader(std::string_view text) : text_(text) {}

    // Takes the digits at the current position and stops behind them. The parser gets the largest
    // T as its limit, so that the cast cannot cut off high bits. On failure the value stays as it
    // was.
    template <typename T>
    bool number(T& value) {
        skip_space();
        const char* begin = text_.data() + at_;
        const char* end = text_.data() + text_.size();
        const std::optional<platform::NumberPrefix> number = platform::parse_unsigned_prefix(
            std::string_view(begin, end), {}, std::numeric_limits<T>::max());
        if (!number) return false;
        value = static_cast<T>(number->value);
        at_ += number->length;
        return true;
    }

    // Reads a bare name up to the next white space, where backslashes are ordinary bytes, or a
    // quoted one, where a backslash makes the next byte literal: "a\"b" gives a"b. Fails at the
    // end of the text, without a closing quote, or when a backslash is the last byte.
    bool name(std::string& value) {
        skip_space();
        value.clear();
        if (at_ >= text_.size()) return false;
        if (text_[at_] != '"') {
            while (at_ < text_.size() && !is_space(text_[at_])) value += text_[at_++];
            return true;
        }
        ++at_;
        while (at_ < text_.size()) {
            char c = text_[at_++];
            if (c == '"') return true;
            if (c == '\\') {
                if (at_ >= text_.size()) return false;
                c = text_[at_++];
            }
            value += c;
        }
        return false;  // no closing quote
    }

private:
    void skip_space() {
        while (at_ < text_.size() && is_space(text_[at_])) ++at_;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// The inverse of the quoted branch of RecordReader::name. Only quotes and backslashes need
// escaping, because the reader takes spaces and line breaks inside quotes as part of the name.
std::string quote_name(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Whether a record may join the scene's list, given the limits shared by reading and remembering.
using Scenes = std::unordered_map<std::uint64_t, std::vector<TexturePack::SceneImage>>;

// A scene already listed may go on growing; a new one needs a free place among the 256. Ask before
// append_image, which creates the scene's list as soon as it looks it up.
bool scene_has_room(const Scenes& scenes, std::uint64_t scene) {
    return scenes.size() < max_scenes || scenes.count(scene) != 0;
}

// Adds an image unless the list is full or already holds that name, so the first record of a name
// wins. The remembered total rises only with a real addition; comparing it with max_images is left
// to the callers.
bool append_image(Scenes& scenes, std::uint64_t& remembered, std::uint64_t scene,
                  TexturePack::SceneImage image) {
    auto& list = scenes[scene];
    if (list.size() >= max_images_per_scene) return false;
    const bool known = std::any_of(list.begin(), list.end(),
                                   [&](const auto& held) { return held.name == image.name; });
    if (known) return false;
    list.push_back(std::move(image));
    ++remembered;
    return true;
}

}  // namespace

// Picks the cache file for the pack's present contents and loads it. The folder, entries and
// filters must be filled in before, since they decide the file name and which names are accepted.
// Each failure to read just leaves the cache without the file's records.
void TexturePack::set_scene_cache(const fs::path& folder) {
    Impl& pack = *impl_;
    const std::string fingerprint = pack_fingerprint(pack.folder, pack.entries, pack.filters);
    const XXH64_hash_t hash = XXH64(fingerprint.data(), fingerprint.size(), 0);
    // Set before the file is looked for, so that save_scenes has a target even when no cache
    // exists yet.
    pack.scene_cache_file = folder / (std::to_string(hash) + ".txt");

    std::error_code ec;
    if (!fs::is_regular_file(pack.scene_cache_file, ec)) return;
    const std::uintmax_t size = fs::file_size(pack.scene_cache_file, ec);
    if (ec || size > max_file_size) return;
    std::string text;
    try {
        std::ifstream in(pack.scene_cache_file, std::ios::binary);
        if (!in) return;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return;
    } catch (...) {
        return;
    }
    // The file may have grown since its size was read.
    if (text.size() > max_file_size) return;
    const std::size_t line_end = text.find('\n');
    if (std::string_view(text).substr(0, line_end) != magic) return;
    // Reached when the file is the magic alone without a line break. Going on would wrap npos + 1
    // round to 0 and read the magic as a record.
    if (line_end == std::string::npos) return;

    // The views point into the names held by pack.entries, which stay unchanged while this set is
    // in use.
    std::unordered_set<std::string_view> listed;
    for (const auto& [key, name] : pack.entries) {
        if (!name.empty()) listed.insert(name);
    }
    RecordReader reader(std::string_view(text).substr(line_end + 1));
    // A field that cannot be read ends the loading, and the records before it are kept. A record
    // that reads well but is unusable is merely skipped, since its seven fields are already
    // consumed and the reader stands at the next one.
    while (pack.remembered < max_images) {
        std::uint64_t scene = 0;
        SceneImage image;
        if (!reader.number(scene) || !reader.number(image.width) || !reader.number(image.height) ||
            !reader.number(image.hashed_width) || !reader.number(image.hashed_height) ||
            !reader.number(image.filter) || !reader.name(image.name)) {
            break;
        }
        // The name must still be one the pack lists, which also keeps out empty names. An image
        // 256 wide with a hashed width of 512 is refused. The filter is checked here because
        // enter_scene casts it to the enum unchecked.
        const bool usable = scene != 0 && listed.count(image.name) != 0 && image.width != 0 &&
                            image.height != 0 && image.width <= max_texture_size &&
                            image.height <= max_texture_size && image.width >= image.hashed_width &&
                            image.height >= image.hashed_height && image.filter <= 2 &&
                            scene_has_room(pack.scenes, scene);
        if (usable) append_image(pack.scenes, pack.remembered, scene, std::move(image));
    }
}

// Returns the replacements remembered for the scene, in the order they were first added. Entering
// the current scene again returns nothing and changes nothing. Scene 0 stands for no scene: the
// old one is still saved and its decoded texels discarded, but nothing is returned.
std::vector<std::shared_ptr<Replacement>> TexturePack::enter_scene(std::uint64_t scene) {
    Impl& pack = *impl_;
    std::vector<std::shared_ptr<Replacement>> images;
    if (scene == pack.current_scene) return images;
    save_scenes();
    pack.current_scene = scene;
    // Texels decoded for the scene being left and never uploaded would only hold the budget.
    for (auto& [name, replacement] : pack.by_name) discard_decoded(*replacement);
    if (scene == 0) return images;
    const auto found = pack.scenes.find(scene);
    if (found == pack.scenes.end()) return images;
    for (const SceneImage& image : found->second) {
        auto slot = pack.by_name.find(image.name);
        // The remembered sizes and filter only fill a replacement created here; one that by_name
        // already holds keeps its own values.
        if (slot == pack.by_name.end()) {
            auto replacement = make_replacement(pack.folder, image.name);
            replacement->width = image.width;
            replacement->height = image.height;
            replacement->hashed_width = image.hashed_width;
            replacement->hashed_height = image.hashed_height;
            replacement->filter = static_cast<ReplacementFilter>(image.filter);
            slot = pack.by_name.emplace(image.name, std::move(replacement)).first;
        }
        images.push_back(slot->second);
    }
    return images;
}

void TexturePack::remember(const Replacement& replacement) {
    Impl& pack = *impl_;
    // These checks come before append_image, so that a refused image does not leave an empty list
    // behind.
    if (pack.current_scene == 0 || pack.remembered >= max_images) return;
    if (!scene_has_room(pack.scenes, pack.current_scene)) return;
    SceneImage image{replacement.name,          replacement.width,
                     replacement.height,        replacement.hashed_width,
                     replacement.hashed_height, static_cast<std::uint32_t>(replacement.filter)};
    // A repeated image adds nothing, so it does not mark the cache as changed.
    if (append_image(pack.scenes, pack.remembered, pack.current_scene, std::move(image)))
        pack.scenes_dirty = true;
}

// Builds the whole file in memory and hands it over in one call. Does nothing while no change is
// marked or before set_scene_cache has chosen a file.
void TexturePack::save_scenes() {
    Impl& pack = *impl_;
    if (!pack.scenes_dirty || pack.scene_cache_file.empty()) return;
    std::error_code ec;
    fs::create_directories(pack.scene_cache_file.parent_path(), ec);
    if (ec) return;
    std::string text(magic);
    text += '\n';
    for (const auto& [scene, list] : pack.scenes) {
        for (const SceneImage& image : list) {
            // The field order must match the reads in set_scene_cache. A line looks like: 7 256
            // 128 64 32 1 "a b.png". Each line carries its scene number, so the map's order does
            // not matter.
            text += std::to_string(scene) + ' ' + std::to_string(image.width) + ' ' +
                    std::to_string(image.height) + ' ' + std::to_string(image.hashed_width) + ' ' +
                    std::to_string(image.hashed_height) + ' ' + std::to_string(image.filter) + ' ' +
                    quote_name(image.name) + '\n';
        }
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (!platform::replace_file(pack.scene_cache_file, {bytes, text.size()})) {
        pack.scenes_dirty = false;
    }
}

}  // namespace varnel::gpu
