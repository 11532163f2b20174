/*
 * Opens a shared library and hands out its registration function only after the exports, the
 * interface version and, on request, the source executable have been checked in that order.
 * Nothing is registered here: the caller calls register_function with its runtime.
 */
#include "app/corpus_library.h"

#include <cstring>

#include "platform/library.h"

namespace varnel {

std::optional<CorpusLibrary> open_corpus_library(const std::filesystem::path& path,
                                                 std::string_view expected_digest,
                                                 std::string& error) {
    const platform::LibraryLoad load = platform::load_library(path);
    if (load.handle == nullptr) {
        error = "dlopen failed (" +
                (load.detail.empty() ? std::string(std::strerror(load.error_code)) : load.detail) +
                ")";
        return std::nullopt;
    }
    using VersionFunction = int (*)();
    using ExecutableFunction = const char* (*)();
    // Symbols arrive as untyped addresses, so these casts must agree with the library's own
    // definitions; nothing checks the signatures.
    auto version = reinterpret_cast<VersionFunction>(
        platform::library_symbol(load.handle, "varnel_corpus_abi_version"));
    auto executable = reinterpret_cast<ExecutableFunction>(
        platform::library_symbol(load.handle, "varnel_corpus_executable"));
    auto registration = reinterpret_cast<CorpusRegister>(
        platform::library_symbol(load.handle, "varnel_corpus_register"));
    if (version == nullptr || executable == nullptr || registration == nullptr) {
        error = "not a corpus library";
        return std::nullopt;
    }
    // Asked before the digest, so a library of another interface version has only this one
    // function called.
    if (const int abi = version(); abi != corpus_abi_version) {
        error = "built for corpus ABI " + std::to_string(abi) + ", this program speaks " +
                std::to_string(corpus_abi_version);
        return std::nullopt;
    }
    if (!expected_digest.empty()) {
        const char* digest = executable();
        // A null digest becomes empty text, which cannot equal the non-empty expected one and is
        // refused.
        const std::string_view text = digest != nullptr ? digest : "";
        if (text != expected_digest) {
            error = "generated from another executable (" + std::string(text) + ")";
            return std::nullopt;
        }
    }
    return CorpusLibrary{path, registration, load.handle};
}

}  // namespace varnel
