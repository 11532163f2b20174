/*
 * Computes SHA-256 through OpenSSL's EVP interface and writes it as hex text. Byte spans, whole
 * files and the incremental stream share the same three steps: start a context, add data any
 * number of times, finish once. Each step turns a library failure into an exception, and the
 * owning pointers release the context and the file on those paths too.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <memory>

#include <stdexcept>

namespace varnel::platform {
namespace {

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

DigestContext start_digest() {
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available from the crypto library");
    return context;
}

void add(EVP_MD_CTX* context, const void* data, std::size_t size) {
    if (EVP_DigestUpdate(context, data, size) != 1)
        throw std::runtime_error("SHA-256 update failed");
}

// Ends the digest held by `context`; EVP accepts no further data on it until it is initialised
// again.
std::string finish(EVP_MD_CTX* context) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1 || length != 32)
        throw std::runtime_error("SHA-256 final step failed");
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(64, '0');
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first: a first byte of 0x3F puts '3' at index 0 and 'f'
        // at index 1.
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 0xF];
    }
    return text;
}

}  // namespace

struct Sha256Stream::Impl {
    DigestContext context = start_digest();
};

Sha256Stream::Sha256Stream() : impl_(std::make_unique<Impl>()) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add(const void* data, std::size_t size) {
    // The qualified name is needed: inside the class, plain `add` finds the member and hides the
    // free function.
    varnel::platform::add(impl_->context.get(), data, size);
}

std::string Sha256Stream::finish() { return varnel::platform::finish(impl_->context.get()); }

std::string sha256_bytes(std::span<const std::uint8_t> bytes) {
    DigestContext context = start_digest();
    add(context.get(), bytes.data(), bytes.size());
    return finish(context.get());
}

std::string sha256_file(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw std::runtime_error("Cannot open file for SHA-256: " + path.string());
    DigestContext context = start_digest();
    // Streamed in blocks: the same digest as hashing the file in one piece, without holding
    // all of it in memory.
    std::array<unsigned char, 1 << 16> block;
    for (;;) {
        std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
        if (got > 0) add(context.get(), block.data(), got);
        // A short read means end of file or an error, told apart after the loop. A file of exactly
        // 65536 bytes fills one block, then ends on a read of 0.
        if (got < block.size()) break;
    }
    // A read error must not pass off the digest of part of the file as the whole file's.
    if (std::ferror(file.get()))
        throw std::runtime_error("Failed reading file for SHA-256: " + path.string());
    return finish(context.get());
}

}  // namespace varnel::platform
