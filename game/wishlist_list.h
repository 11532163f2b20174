#pragma once
// The wishlist's pinned recipes of one save: the recipe key, the list with its bookkeeping of
// owned quantities and pending notices, and the text form of the pin file. No locking here: the
// callers hold the wishlist mutex (wishlist_files.h).

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace varnel::tq::wishlist {

constexpr std::uint32_t kItemIds = 2048;  // item ids 1..2047; 0 is never counted
constexpr std::uint32_t kMaxMaterialCount = 3996;
constexpr std::uint32_t kMaxFileEntries = 10000;

// One recipe of the game; compared field by field, without an order.
struct Key {
    std::uint32_t operation = 0;  // 0 craft, 1 upgrade
    std::uint32_t weapon = 0;     // 1 for equipment types 5 and 6
    std::uint32_t index = 0;      // crafting row (craft) or equipment id (upgrade)
    std::uint32_t type = 0;
    std::uint32_t equipment = 0;
    bool operator==(const Key&) const = default;
};

struct Material {
    std::uint32_t item = 0;
    std::uint32_t count = 0;
    std::uint64_t word() const { return std::uint64_t{count} << 32 | item; }
    static Material from_word(std::uint64_t word) {
        return {static_cast<std::uint32_t>(word), static_cast<std::uint32_t>(word >> 32)};
    }
    bool operator==(const Material&) const = default;
    bool operator<(const Material& other) const { return item < other.item; }
};

struct Recipe {
    Key key;
    std::string name;  // the bytes the game shows, unchanged
    std::vector<Material> materials;
    bool operator==(const Recipe&) const = default;
};

struct Requirement {
    std::uint32_t item = 0;
    std::uint32_t needed = 0;
    std::uint32_t have = 0;
    std::uint32_t missing = 0;
    bool operator==(const Requirement&) const = default;
};

struct Notice {
    enum : std::uint8_t { kGained = 0, kReady = 1 };
    std::uint8_t kind = kGained;
    std::uint32_t item = 0;    // kGained: the material
    std::uint32_t amount = 0;  // kGained: how many were gained
    std::string text;          // kReady: the recipe's name
    bool operator==(const Notice&) const = default;
};

using Counts = std::array<std::uint32_t, kItemIds>;

// Checks the recipe and merges materials of one item; false leaves it unusable.
bool normalize_recipe(Recipe& recipe);

class List {
public:
    struct Entry : Recipe {
        bool ready = false;
    };

    bool pin(Recipe recipe);
    bool unpin(const Key& key);
    bool contains(const Key& key) const;
    bool contains_name(const std::string& name) const;
    std::vector<Requirement> checklist(const Key& key) const;
    std::vector<Recipe> recipes() const;
    void observe(const Counts& counts, bool quest);
    void announce_ready();
    std::vector<Notice> take_notices();

    // The pin file; `read` leaves the list untouched unless the whole stream is valid.
    bool read(std::istream& in);
    void write(std::ostream& out) const;

    std::vector<Entry> entries;
    Counts counts{};
    bool observed = false;
    bool last_quest = false;
    std::vector<Notice> pending;

private:
    bool ready_with(const Entry& entry, const Counts& owned) const;
};

}  // namespace varnel::tq::wishlist
