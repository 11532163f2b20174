#pragma once
// Mod catalogues ("mod indexes"): the records, index addresses and the saved list of them, the
// per-index cache, fetching and checking an index, and the verified download of one mod ZIP.
// Failures are runtime errors whose message is the user-facing text.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace varnel::tq::catalog {

// One running download, shared between its worker and the page that shows it.
struct Progress {
    std::atomic<std::int64_t> done{0};
    std::atomic<std::int64_t> total{0};  // 0 while unknown
    std::atomic<bool> cancel{false};
};

struct Source {
    std::string name;
    std::string index_url;
    std::string repository;
};

struct Entry {
    std::string id;
    std::string name;
    std::string version;
    std::string file;
    std::string sha256;
    std::string url;
    std::string guide;
    std::string source;
    std::string release;
    std::uint64_t bytes = 0;
};

struct Index {
    std::string release;
    std::vector<Entry> entries;
};

struct Listing {
    std::string release;
    std::vector<Entry> entries;
    std::string error;
    bool from_cache = false;
};

struct Download {
    std::filesystem::path path;
    std::string error;
};

inline constexpr std::uint64_t index_cap = 2097152;

// Transport. `download_to_file` streams an HTTPS address on one of the download hosts into the
// file (replacing it), refusing more than `cap` bytes; a failure leaves the file as far as it
// was written.
void download_to_file(std::string address, const std::filesystem::path& destination,
                      std::uint64_t cap, Progress& progress);
std::string read_catalogue_file(const std::filesystem::path& path);
std::string sha256_file_hex(const std::filesystem::path& path, Progress* progress);

// Index addresses and the saved list.
Source default_source();
Source source_from_url(std::string text);
std::vector<Source> load_sources(const std::filesystem::path& path, std::string& error);
void save_sources(const std::filesystem::path& path, const std::vector<Source>& sources);
std::filesystem::path cache_directory(const std::filesystem::path& base, const Source& source);

// Indexes and mods.
Index parse(const std::string& text, const Source& source);
Listing fetch(const std::filesystem::path& folder, Progress& progress, const Source& source);
Download download(const Entry& entry, const std::filesystem::path& folder, Progress& progress);
bool matches(const Entry& entry, const std::filesystem::path& path);

}  // namespace varnel::tq::catalog
