/*
 * Builds the sorted list of usable host fonts behind a lock. `start_catalog` launches `run_scan`
 * on its own thread; there `scan_font_folders` lets a `Scan` walk the folders, open the faces of
 * the font files and keep those that pass its filters. The finished list and its `complete` flag
 * are published together, and `catalog` hands out copies. Folder order matters: a display name
 * belongs to the first accepted face that carries it.
 */
#include "fonts/font_catalog.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "fonts/font_file.h"
#include "fonts/font_settings.h"
#include "platform/font_folders.h"

namespace varnel::fonts {
namespace {

// Counts every directory entry visited, fonts or not, so a huge folder cannot hold the scan up for
// long.
constexpr std::size_t kMaxEntriesPerFolder = 20000;
constexpr long kMaxFacesPerFile = 64;

constexpr std::array<std::uint32_t, 18> kJapaneseTestSet = {
    0x3042, 0x3044, 0x3046, 0x30A2, 0x30A4, 0x30A6, 0x30FC, 0x3001, 0x3002,
    0x3010, 0x3011, 0x88C5, 0x5099, 0x5263, 0x7ADC, 0x9F8D, 0x7D20, 0x6750};

// `lock` guards the other three fields. `started` is set before the scan's thread exists,
// `complete` only together with the finished list.
struct Catalog {
    std::mutex lock;
    std::vector<FontChoice> list;
    bool started = false;
    bool complete = false;
};

// A cache of the host's installed fonts, scanned once per process. The scan's thread is
// detached and may still run at exit, so the catalogue it publishes into is never destroyed.
Catalog& the_catalog() {
    static Catalog* catalog = new Catalog;
    return *catalog;
}

// Glyph index 0 is FreeType's answer for a character the face does not map, so a single 0 fails
// the set.
bool has_all(FT_Face face, const std::uint32_t* codes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (glyph_index(face, codes[i]) == 0) return false;
    }
    return true;
}

bool has_printable_ascii(FT_Face face) {
    for (std::uint32_t code = 0x21; code <= 0x7E; ++code) {
        if (glyph_index(face, code) == 0) return false;
    }
    return true;
}

bool font_extension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // `std::tolower` is undefined for negative values other than EOF, hence the cast; bytes of
    // UTF-8 names can be negative as `char`.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".ttf" || extension == ".otf" || extension == ".ttc" || extension == ".otc";
}

// Owns a FreeType library of its own, so the background scan shares no FreeType state with the
// font engine.
struct Scan {
    FreeType freetype;
    std::set<std::string> taken;
    std::vector<FontChoice> list;

    // The mapping must outlive its faces, because FreeType reads a memory face from the caller's
    // bytes; each face is therefore closed inside the loop.
    void file(const std::string& path, bool user) {
        std::optional<platform::MappedFile> mapped = platform::MappedFile::open(path);
        if (!mapped) return;
        const long faces = std::min(face_count(freetype.get(), *mapped), kMaxFacesPerFile);
        for (long index = 0; index < faces; ++index) {
            FT_Face face = open_face(freetype.get(), *mapped, index);
            if (face == nullptr) continue;
            consider(face, path, static_cast<std::int32_t>(index), user);
            FT_Done_Face(face);
        }
    }

    void consider(FT_Face face, const std::string& path, std::int32_t index, bool user) {
        if (!has_printable_ascii(face)) return;
        std::string name = display_name(face);
        if (name.empty() || name.front() == '.' || name == "LastResort") return;
        if (!user &&
            (name.find("Italic") != std::string::npos || name.find("Oblique") != std::string::npos))
            return;
        // The name is claimed after the filters above, so a rejected face does not block a later
        // one of the same name.
        if (!taken.insert(name).second) return;
        FontChoice choice;
        // Has the form `parse_value` splits again: face 2 of "/f/a.ttc" becomes "/f/a.ttc#2", face
        // 0 stays "/f/a.ttc".
        choice.value = index == 0 ? path : path + "#" + std::to_string(index);
        choice.name = std::move(name);
        choice.path = path;
        choice.face = index;
        choice.japanese = has_all(face, kJapaneseTestSet.data(), kJapaneseTestSet.size());
        choice.user = user;
        list.push_back(std::move(choice));
    }

    // Looks at the folder's direct entries, not at subfolders. A missing or unreadable folder adds
    // nothing and raises no error.
    void folder(const std::string& path, bool user) {
        namespace fs = std::filesystem;
        if (path.empty()) return;
        std::error_code error;
        if (!fs::is_directory(path, error)) return;
        std::size_t visited = 0;
        for (fs::directory_iterator it(path, error), end;
             !error && it != end && visited < kMaxEntriesPerFolder; it.increment(error)) {
            ++visited;
            // Kept apart from `error`, which the loop condition tests: an entry that cannot be
            // queried is skipped without ending the walk.
            std::error_code kind_error;
            if (!it->is_regular_file(kind_error) || !font_extension(it->path())) continue;
            file(it->path().string(), user);
        }
    }
};

void run_scan() {
    // The slow scan runs before the lock is taken, so `catalog` callers are not held up meanwhile.
    std::vector<FontChoice> list =
        scan_font_folders(user_font_folder(), platform::system_font_folders());
    Catalog& catalog = the_catalog();
    std::lock_guard<std::mutex> guard(catalog.lock);
    catalog.list = std::move(list);
    catalog.complete = true;
}

}  // namespace

std::vector<FontChoice> scan_font_folders(const std::string& user_folder,
                                          const std::vector<std::string>& system_folders) {
    Scan scan;
    scan.folder(user_folder, true);
    for (const std::string& folder : system_folders) scan.folder(folder, false);
    std::stable_sort(scan.list.begin(), scan.list.end(),
                     [](const FontChoice& a, const FontChoice& b) {
                         if (a.user != b.user) return a.user;
                         if (a.japanese != b.japanese) return a.japanese;
                         return a.name < b.name;
                     });
    // A member is not moved implicitly on return; without the move the whole list would be copied.
    return std::move(scan.list);
}

void start_catalog() {
    Catalog& catalog = the_catalog();
    {
        std::lock_guard<std::mutex> guard(catalog.lock);
        if (catalog.started) return;
        // Test and set happen under one lock, so two simultaneous callers cannot both start a
        // thread.
        catalog.started = true;
    }
    std::thread(run_scan).detach();
}

std::vector<FontChoice> catalog(bool& complete) {
    Catalog& catalog = the_catalog();
    std::lock_guard<std::mutex> guard(catalog.lock);
    complete = catalog.complete;
    return catalog.list;
}

std::string user_font_folder() {
    const std::string data = user_data_folder();
    return data.empty() ? std::string() : data + "/fonts";
}

}  // namespace varnel::fonts
