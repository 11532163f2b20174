// Replacement lookup: a guest texture's key under the wildcard forms, one shared replacement per
// image name, and the filter the pack asks for.

#include <cinttypes>
#include <cstdio>

#include "gpu/texpack/texture_pack_state.h"

namespace varnel::gpu {
namespace {

enum class Outcome { replace, kept, absent };

// Returns the first form found in the map, so the order of texture_pack_key_forms is the order of
// precedence: an exact entry beats a wildcard one. It works on the entries and the filters alike,
// and a miss gives the map's own end().
template <typename Map>
typename Map::const_iterator lookup(const Map& map, const TexturePackKey& key,
                                    bool ignore_address) {
    for (const TexturePackKey& form : texture_pack_key_forms(key, ignore_address)) {
        if (auto found = map.find(form); found != map.end()) return found;
    }
    return map.end();
}

// The name is dereferenced for the replace outcome alone, so the caller may pass null for the
// other two.
void trace_lookup(const TextureDescription& texture, const TexturePackKey& key, Outcome outcome,
                  const std::string* name) {
    std::string line(96, '\0');
    const int length = std::snprintf(
        line.data(), line.size(), "[texpack] 0x%" PRIx32 " %ux%u fmt=%u key ", texture.address,
        unsigned{texture.width}, unsigned{texture.height}, unsigned{texture.format});
    // The return value leaves out the terminating zero, so this cuts the padding before the key is
    // appended. With 5-digit sizes and a 3-digit format the text is at most 45 characters, well
    // inside the 96.
    line.resize(static_cast<std::size_t>(length));
    line += format_texture_pack_key(key);
    switch (outcome) {
    case Outcome::replace: line += " -> " + *name; break;
    case Outcome::kept: line += " (kept by the pack)"; break;
    case Outcome::absent: line += " (not in the pack)"; break;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

// Fills in just the name and the path, without touching the disk. The sizes and the filter are
// left to the caller.
std::shared_ptr<Replacement> make_replacement(const std::filesystem::path& folder,
                                              const std::string& name) {
    auto replacement = std::make_shared<Replacement>();
    replacement->name = name;
    replacement->file = folder / name;
    return replacement;
}

std::shared_ptr<Replacement> TexturePack::find(const quorvex::GuestMemory& memory,
                                               const TextureDescription& texture,
                                               std::uint16_t max_rows) {
    Impl& pack = *impl_;
    TexturePackKey key;
    HashedSize hashed;
    // A texture without a key stops here, before the trace, so it leaves no trace line.
    if (!compute_texture_pack_key(memory, texture, max_rows, pack.options, key, hashed)) return {};

    // An entry with an empty name keeps the game's texture and ends the search.
    const auto entry = lookup(pack.entries, key, pack.options.ignore_address);
    const Outcome outcome = entry == pack.entries.end() ? Outcome::absent
                            : entry->second.empty()     ? Outcome::kept
                                                        : Outcome::replace;
    if (texture_pack_trace()) {
        trace_lookup(texture, key, outcome, outcome == Outcome::replace ? &entry->second : nullptr);
    }
    if (outcome != Outcome::replace) return {};

    const std::string& name = entry->second;
    // Keys that name the same image share one record. Its sizes come from the texture that first
    // asked for the name; later hits reuse it and leave them as they are.
    auto slot = pack.by_name.find(name);
    if (slot == pack.by_name.end()) {
        auto replacement = make_replacement(pack.folder, name);
        replacement->width = texture.width;
        replacement->height = texture.height;
        replacement->hashed_width = hashed.width;
        replacement->hashed_height = hashed.height;
        slot = pack.by_name.emplace(name, std::move(replacement)).first;
    }
    Replacement& replacement = *slot->second;

    // The all-zero key holds the pack's default filter.
    auto filter = lookup(pack.filters, key, pack.options.ignore_address);
    if (filter == pack.filters.end()) filter = pack.filters.find(TexturePackKey{});
    // Set again on each successful find, so when two keys share an image the latest lookup that
    // has a filter decides. With neither a matching filter nor a default, the record keeps the
    // filter it had.
    if (filter != pack.filters.end()) replacement.filter = filter->second;
    return slot->second;
}

}  // namespace varnel::gpu
