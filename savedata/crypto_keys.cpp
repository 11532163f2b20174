#include "savedata/crypto_keys.h"

#include <openssl/crypto.h>

#include <cctype>
#include <limits>
#include <mutex>
#include <set>

#include "platform/numbers.h"
#include "savedata/files.h"

namespace varnel {
namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool valid_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok =
            std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex digits with optional blanks between byte pairs; nothing for anything else.
std::optional<Bytes> parse_hex(std::string_view text) {
    Bytes out;
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (high >= 0) return {};
            continue;
        }
        const int digit = hex_digit(c);
        if (digit < 0) return {};
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0 || out.empty()) return {};
    return out;
}

enum class KeyKind { kirk, savedata, named };

struct KeyName {
    KeyKind kind = KeyKind::named;
    int number = 0;
};

KeyName classify(std::string_view name) {
    constexpr std::string_view kirk_prefix = "KIRK_";
    constexpr std::string_view savedata_prefix = "SAVEDATA_KEY_";
    if (name.starts_with(kirk_prefix) && name.size() == kirk_prefix.size() + 2) {
        const std::optional<std::uint64_t> slot = platform::parse_unsigned(
            name.substr(kirk_prefix.size()), {.base = platform::NumberBase::hexadecimal});
        if (slot) return {KeyKind::kirk, static_cast<int>(*slot)};
    }
    if (name.starts_with(savedata_prefix)) {
        const std::string_view digits = name.substr(savedata_prefix.size());
        using Limits = std::numeric_limits<std::int32_t>;
        const std::optional<std::int64_t> number =
            platform::parse_signed(digits, {.minus_sign = true}, Limits::min(), Limits::max());
        if (number) return {KeyKind::savedata, static_cast<int>(*number)};
    }
    return {};
}

void cleanse(void* data, std::size_t size) {
    if (size) OPENSSL_cleanse(data, size);
}

struct StoreState {
    std::mutex mutex;
    std::shared_ptr<const CryptoKeys> keys;
};

StoreState& store_state() {
    // The keys the player installed: the process's, shared by the launcher and every run.
    static StoreState state;
    return state;
}

// One line of the keys file into the store, or one problem text naming its line (never its value).
void read_line(std::string_view line, int number, std::set<std::string, std::less<>>& seen,
               DeclaredKeysFile& result) {
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) return;

    const std::string where = std::string(keys_file_name) + " line " + std::to_string(number);
    const auto equals = line.find('=');
    const std::string_view raw_name =
        equals == std::string_view::npos ? std::string_view{} : trim(line.substr(0, equals));
    if (!valid_name(raw_name)) {
        result.problems.push_back(where + ": expected NAME = hexadecimal bytes");
        return;
    }
    const std::string name = upper(raw_name);
    std::optional<Bytes> bytes = parse_hex(trim(line.substr(equals + 1)));
    if (!bytes) {
        result.problems.push_back(where + ": the value of " + name + " is not hexadecimal bytes");
        return;
    }
    const KeyName key = classify(name);
    if (key.kind != KeyKind::named && bytes->size() != 16) {
        result.problems.push_back(where + ": " + name + " needs 16 bytes, not " +
                                  std::to_string(bytes->size()));
        cleanse(bytes->data(), bytes->size());
        return;
    }
    if (!seen.insert(name).second) {
        result.problems.push_back(where + ": " + name + " is given again; this later line is used");
    }
    if (key.kind == KeyKind::named) {
        result.keys.set_named(name, std::move(*bytes));
        return;
    }
    Block16 block{};
    std::copy(bytes->begin(), bytes->end(), block.begin());
    if (key.kind == KeyKind::kirk) {
        result.keys.set_kirk(static_cast<std::uint8_t>(key.number), block);
    } else {
        result.keys.set_savedata_key(key.number, block);
    }
    cleanse(block.data(), block.size());
    cleanse(bytes->data(), bytes->size());
}

}  // namespace

CryptoKeys::~CryptoKeys() { wipe(); }

CryptoKeys& CryptoKeys::operator=(CryptoKeys&& other) noexcept {
    if (this != &other) {
        wipe();
        kirk_ = std::move(other.kirk_);
        savedata_ = std::move(other.savedata_);
        named_ = std::move(other.named_);
    }
    return *this;
}

void CryptoKeys::wipe() {
    for (auto& [slot, key] : kirk_) cleanse(key.data(), key.size());
    for (auto& [number, key] : savedata_) cleanse(key.data(), key.size());
    for (auto& [name, bytes] : named_) cleanse(bytes.data(), bytes.size());
}

std::optional<Block16> CryptoKeys::kirk(std::uint8_t slot) const {
    auto it = kirk_.find(slot);
    if (it == kirk_.end()) return {};
    return it->second;
}

std::optional<Block16> CryptoKeys::savedata_key(std::int32_t number) const {
    auto it = savedata_.find(number);
    if (it == savedata_.end()) return {};
    return it->second;
}

const Bytes* CryptoKeys::named(std::string_view name) const {
    auto it = named_.find(upper(name));
    return it == named_.end() ? nullptr : &it->second;
}

void CryptoKeys::set_kirk(std::uint8_t slot, const Block16& key) {
    Block16& stored = kirk_[slot];
    cleanse(stored.data(), stored.size());
    stored = key;
}

void CryptoKeys::set_savedata_key(std::int32_t number, const Block16& key) {
    Block16& stored = savedata_[number];
    cleanse(stored.data(), stored.size());
    stored = key;
}

void CryptoKeys::set_named(std::string_view name, Bytes bytes) {
    Bytes& stored = named_[upper(name)];
    cleanse(stored.data(), stored.size());
    stored = std::move(bytes);
}

std::optional<DeclaredKeysFile> read_keys_file(const std::filesystem::path& data_folder) {
    DeclaredKeysFile result;
    result.path = data_folder / keys_file_name;
    std::error_code ec;
    if (!std::filesystem::exists(result.path, ec)) return {};

    std::optional<Bytes> bytes = savedata::read_file_bytes(result.path);
    if (!bytes) {
        result.problems.push_back(std::string(keys_file_name) + ": cannot be read");
        return result;
    }
    std::string_view rest(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // An editor's byte-order mark is not part of the first name.
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    std::set<std::string, std::less<>> seen;
    for (int number = 1; !rest.empty(); ++number) {
        const auto newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
        read_line(line, number, seen, result);
    }
    cleanse(bytes->data(), bytes->size());
    return result;
}

void install_key_store(CryptoKeys keys) {
    auto store = std::make_shared<const CryptoKeys>(std::move(keys));
    StoreState& state = store_state();
    std::lock_guard lock(state.mutex);
    state.keys = std::move(store);
}

void remove_key_store() {
    StoreState& state = store_state();
    std::lock_guard lock(state.mutex);
    state.keys.reset();
}

std::shared_ptr<const CryptoKeys> key_store() {
    StoreState& state = store_state();
    std::lock_guard lock(state.mutex);
    return state.keys;
}

}  // namespace varnel
