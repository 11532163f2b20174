/*
 * Holds the pinned recipes, notices when their materials have been gathered, and converts the list
 * to and from text. Recipes pinned at run time and those read from a file both pass through pin,
 * which normalizes them and refuses duplicates, so the code after it relies on unique keys and
 * item ids that fit the counts array. Each observe compares new counts with the stored ones,
 * queues notices and only then stores the new counts; take_notices empties that queue.
 */
#include "game/wishlist_list.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "platform/numbers.h"

namespace varnel::tq::wishlist {

namespace {

constexpr std::string_view kMagic = "TQWISHLIST";

// Accepts 1 to 256 bytes without control characters. The cast matters: where char is signed, bytes
// from 0x80 up would be negative, compare below 0x20 and make UTF-8 names fail.
bool name_ok(const std::string& name) {
    if (name.empty() || name.size() > 256) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Tokens of the pin file: fields separated by any run of spaces, tabs, CR and LF.
class Tokens {
public:
    // Keeps only a view, so the text must outlive this object and the words taken from it.
    explicit Tokens(std::string_view text) : text_(text) {}

    bool at_end() {
        skip_space();
        return pos_ == text_.size();
    }

    std::optional<std::string_view> word() {
        skip_space();
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !is_space(text_[pos_])) ++pos_;
        if (pos_ == start) return std::nullopt;
        return text_.substr(start, pos_ - start);
    }

    std::optional<std::uint32_t> number() {
        const auto token = word();
        if (!token) return std::nullopt;
        const std::optional<std::uint64_t> value = platform::parse_unsigned(*token, {}, 0xFFFFFFFF);
        if (!value) return std::nullopt;
        return static_cast<std::uint32_t>(*value);
    }

    // A quoted name with backslash escapes, or a bare token up to the next separator.
    std::optional<std::string> name() {
        skip_space();
        if (pos_ >= text_.size()) return std::nullopt;
        if (text_[pos_] != '"') {
            const auto token = word();
            if (!token) return std::nullopt;
            return std::string(*token);
        }
        ++pos_;
        std::string out;
        while (pos_ < text_.size()) {
            char c = text_[pos_++];
            if (c == '"') return out;
            // A backslash makes the next byte literal, so "a\"b" in the file reads as a"b. A
            // backslash at the very end, like a missing closing quote, makes the name invalid.
            if (c == '\\') {
                if (pos_ >= text_.size()) return std::nullopt;
                c = text_[pos_++];
            }
            out.push_back(c);
        }
        return std::nullopt;
    }

private:
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    void skip_space() {
        while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Reads five key fields, a name, a count of at most 4 and that many pairs of item and amount. Only
// the shape is checked here; value ranges, and a count of 0, are left to normalize_recipe by way
// of pin.
std::optional<Recipe> read_entry(Tokens& tokens) {
    Recipe recipe;
    // These pointers follow the order in which List::write prints the fields, so the two must
    // change together.
    std::uint32_t* fields[] = {&recipe.key.operation, &recipe.key.weapon, &recipe.key.index,
                               &recipe.key.type, &recipe.key.equipment};
    for (std::uint32_t* field : fields) {
        const auto value = tokens.number();
        if (!value) return std::nullopt;
        *field = *value;
    }
    auto name = tokens.name();
    const auto count = tokens.number();
    if (!name || !count || *count > 4) return std::nullopt;
    recipe.name = std::move(*name);
    for (std::uint32_t m = 0; m < *count; ++m) {
        const auto item = tokens.number();
        const auto needed = tokens.number();
        if (!item || !needed) return std::nullopt;
        recipe.materials.push_back({*item, *needed});
    }
    return recipe;
}

}  // namespace

// Sorts the materials by item and adds up equal items: {5,2}, {3,1}, {5,4} becomes {3,1}, {5,6}.
// The result is stored only at the end, so a refused recipe keeps its own materials.
bool normalize_recipe(Recipe& recipe) {
    const Key& k = recipe.key;
    if (!name_ok(recipe.name) || recipe.materials.empty() || recipe.materials.size() > 4 ||
        k.operation > 1 || k.weapon > 1 || k.type > 6 || k.equipment < 1 || k.equipment > 4095 ||
        k.index > 8191)
        return false;
    std::vector<Material> sorted = recipe.materials;
    std::stable_sort(sorted.begin(), sorted.end());
    std::vector<Material> merged;
    for (const Material& m : sorted) {
        if (m.item < 1 || m.item >= kItemIds || m.count < 1 || m.count > kMaxMaterialCount)
            return false;
        if (!merged.empty() && merged.back().item == m.item) {
            // Both amounts are at most kMaxMaterialCount, so the sum cannot overflow before the
            // next line checks it.
            merged.back().count += m.count;
            if (merged.back().count > kMaxMaterialCount) return false;
        } else {
            merged.push_back(m);
        }
    }
    recipe.materials = std::move(merged);
    return true;
}

// Indexes `owned` without a check, relying on normalize_recipe having kept item ids below
// kItemIds.
bool List::ready_with(const Entry& entry, const Counts& owned) const {
    return std::all_of(entry.materials.begin(), entry.materials.end(),
                       [&](const Material& m) { return owned[m.item] >= m.count; });
}

bool List::pin(Recipe recipe) {
    if (!normalize_recipe(recipe) || contains(recipe.key)) return false;
    Entry entry;
    static_cast<Recipe&>(entry) = std::move(recipe);
    // Judged against the present counts, so a recipe whose materials are already owned starts as
    // ready and observe does not announce it as newly ready.
    entry.ready = ready_with(entry, counts);
    entries.push_back(std::move(entry));
    return true;
}

bool List::unpin(const Key& key) {
    const auto removed = std::erase_if(entries, [&](const Entry& e) { return e.key == key; });
    return removed > 0;
}

bool List::contains(const Key& key) const {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry& e) { return e.key == key; });
}

bool List::contains_name(const std::string& name) const {
    if (name.empty()) return false;
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry& e) { return e.name == name; });
}

std::vector<Requirement> List::checklist(const Key& key) const {
    std::vector<Requirement> out;
    for (const Entry& e : entries) {
        if (!(e.key == key)) continue;
        for (const Material& m : e.materials) {
            const std::uint32_t have = counts[m.item];
            // Needed 5 with 3 owned gives 2 missing; the condition keeps a surplus from wrapping
            // the unsigned subtraction.
            out.push_back({m.item, m.count, have, have < m.count ? m.count - have : 0});
        }
        break;
    }
    return out;
}

// Copying into the base type leaves the ready flags behind.
std::vector<Recipe> List::recipes() const {
    return std::vector<Recipe>(entries.begin(), entries.end());
}

void List::observe(const Counts& owned, bool quest) {
    // Notices need two observations in a row with `quest` set. The first counts after a load, and
    // changes made outside a quest, only move the baseline.
    const bool live = observed && last_quest && quest;
    std::array<bool, kItemIds> risen{};
    if (live) {
        std::array<bool, kItemIds> wanted{};
        for (const Entry& e : entries)
            for (const Material& m : e.materials) wanted[m.item] = true;
        for (std::uint32_t i = 1; i < kItemIds; ++i) {
            // A wanted material that goes from 3 to 5 queues a gain of 2; losses and unpinned
            // items queue nothing.
            if (!wanted[i] || owned[i] <= counts[i]) continue;
            risen[i] = true;
            pending.push_back({Notice::kGained, i, owned[i] - counts[i], {}});
        }
    }
    for (Entry& e : entries) {
        const bool now = ready_with(e, owned);
        // Being ready is news only if the recipe was not ready before and one of its own materials
        // rose in this same call.
        if (live && now && !e.ready &&
            std::any_of(e.materials.begin(), e.materials.end(),
                        [&](const Material& m) { return risen[m.item]; }))
            pending.push_back({Notice::kReady, 0, 0, e.name});
        // Updated even when nothing is announced, so a recipe that became ready outside a quest is
        // not reported late.
        e.ready = now;
    }
    // Must follow both loops, which still compare against the previous counts or flags.
    counts = owned;
    observed = true;
    last_quest = quest;
}

// Queues every entry that is ready now, whether or not it was announced before.
void List::announce_ready() {
    for (const Entry& e : entries)
        if (e.ready) pending.push_back({Notice::kReady, 0, 0, e.name});
}

std::vector<Notice> List::take_notices() { return std::exchange(pending, {}); }

bool List::read(std::istream& in) {
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Tokens tokens(text);
    const auto magic = tokens.word();
    if (!magic || *magic != kMagic) return false;
    const auto version = tokens.number();
    const auto count = tokens.number();
    // A missing version is an empty optional and compares unequal to 1, so it fails here as well.
    if (version != 1u || !count || *count > kMaxFileEntries) return false;
    List fresh;
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto recipe = read_entry(tokens);
        // pin applies the same rules as at run time, so one bad value or one repeated key rejects
        // the whole file.
        if (!recipe || !fresh.pin(std::move(*recipe))) return false;
    }
    if (!tokens.at_end()) return false;
    entries = std::move(fresh.entries);
    for (Entry& e : entries) e.ready = false;
    counts.fill(0);
    // Makes the next observe a silent baseline; otherwise everything the save already owns would
    // count as gained.
    observed = false;
    last_quest = false;
    pending.clear();
    return true;
}

// An entry takes one line, such as: 0 1 12 5 300 "Name" 2 3 1 5 6. That is the five key fields,
// the name, two materials, then item 3 once and item 5 six times.
void List::write(std::ostream& out) const {
    out << kMagic << " 1\n" << entries.size() << '\n';
    for (const Entry& e : entries) {
        out << e.key.operation << ' ' << e.key.weapon << ' ' << e.key.index << ' ' << e.key.type
            << ' ' << e.key.equipment << " \"";
        for (char c : e.name) {
            // Escapes exactly the two characters that Tokens::name treats specially inside quotes.
            if (c == '"' || c == '\\') out << '\\';
            out << c;
        }
        out << "\" " << e.materials.size();
        for (const Material& m : e.materials) out << ' ' << m.item << ' ' << m.count;
        out << '\n';
    }
}

}  // namespace varnel::tq::wishlist
