#pragma once
// Corpus libraries: shared libraries holding the translated code of one edition of the game's
// executable, loaded at start-up in place of the units linked into the program. A loaded
// library is never unloaded, also when it fails its checks.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {
class Runtime;
}

namespace varnel {

// The interface version this program speaks.
inline constexpr int corpus_abi_version = 1;

using CorpusRegister = void (*)(quorvex::Runtime& runtime);

struct CorpusLibrary {
    std::filesystem::path path;
    CorpusRegister register_function = nullptr;
    void* module = nullptr;
};

// Loads the library and checks its exports, its version and, when `expected_digest` is not
// empty, the executable it was generated from; on failure `error` says why.
std::optional<CorpusLibrary> open_corpus_library(const std::filesystem::path& path,
                                                 std::string_view expected_digest,
                                                 std::string& error);

}  // namespace varnel
