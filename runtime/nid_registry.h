#pragma once
// Names of the console's system functions by (module, NID), and back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvex {

struct NidSymbol {
    std::string module;
    std::uint32_t nid = 0;
    std::string name;
};

class NidRegistry {
public:
    // Starts with the built-in core rows.
    NidRegistry();

    // Inserts or replaces the row of (module, nid); module names are case-sensitive.
    void add(std::string module, std::uint32_t nid, std::string name);
    std::optional<std::string> resolve(std::string_view module, std::uint32_t nid) const;
    // Every row, by module (byte-wise) and then by rising NID.
    std::vector<NidSymbol> all() const;
    // Adds the rows of a "module,NID,name" file over those present. Rows read before an error
    // stay added.
    void load_csv(const std::filesystem::path& path);

    std::size_t size() const noexcept { return rows.size(); }

private:
    static std::string key(std::string_view module, std::uint32_t nid);

    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unordered_map<std::string, NidSymbol, KeyHash, std::equal_to<>> rows;
};

// One row of the NID table compiled into the program (configs/nids.csv).
struct CompiledNidRow {
    const char* module;
    std::uint32_t nid;
    const char* name;
};

// Generated at build time from configs/nids.csv.
extern const std::span<const CompiledNidRow> compiled_nid_table;

}  // namespace quorvex
