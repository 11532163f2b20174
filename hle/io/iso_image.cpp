/*
 * Opens a disc image, checks its volume descriptor and walks the folder tree once, filling a map
 * from normalized path to extent. Path queries then touch only that map, while reads go to the
 * stream by byte offset, so a caller turns an entry's lba into an offset by multiplying it by
 * 2048. The constructor must set the image size before its first read, because both reads and the
 * folder walk are bounded by it. The map stays unchanged after construction, but reading moves the
 * shared stream position.
 */
#include "hle/io/iso_image.h"

#include "platform/byte_order.h"
#include "runtime/base/error.h"

#include <filesystem>
#include <fstream>
#include <set>

namespace varnel {

namespace {

constexpr uint64_t kSectorSize = 2048;
constexpr uint64_t kDescriptorOffset = 16 * kSectorSize;
constexpr uint32_t kRecordHeaderSize = 33;
constexpr uint32_t kMinRecordLength = 34;
constexpr int kMaxDepth = 16;

}  // namespace

struct IsoImage::Impl {
    std::ifstream file;
    uint64_t image_size = 0;
    uint64_t volume_size = 0;
    std::map<std::string, Entry> index;
    // Extents already walked: a crafted image whose folders point at each other would otherwise
    // be walked again at every level down to the depth limit, which grows exponentially.
    std::set<uint32_t> visited;
};

IsoImage::IsoImage(const std::string& path) : impl_(std::make_unique<Impl>()) {
    impl_->file.open(path, std::ios::binary);
    if (!impl_->file) throw quorvex::Error("Cannot open disc image: " + path);
    impl_->image_size = std::filesystem::file_size(path);
    // Rules out an image with nothing at the descriptor's offset; the read below still has to
    // deliver the full sector.
    if (impl_->image_size <= kDescriptorOffset)
        throw quorvex::Error("Not an ISO9660 image: " + path);

    std::vector<uint8_t> sector(kSectorSize);
    // Byte 0 holds the descriptor's type, so the five identifier characters start at byte 1.
    if (read(kDescriptorOffset, sector) != kSectorSize ||
        std::string(reinterpret_cast<const char*>(sector.data()) + 1, 5) != "CD001") {
        throw quorvex::Error("Not an ISO9660 image: " + path);
    }
    impl_->volume_size =
        uint64_t(platform::load_le32(&sector[80])) * platform::load_le16(&sector[128]);
    // The root's directory record is embedded at byte 156 of the descriptor, so its extent and
    // size lie at 156 + 2 and 156 + 10, the same offsets scan_directory uses within a record.
    const uint32_t root_lba = platform::load_le32(&sector[158]);
    const uint32_t root_size = platform::load_le32(&sector[166]);
    impl_->index[""] = Entry{root_lba, root_size, true, {}};
    scan_directory(root_lba, root_size, "", 0);
    impl_->visited.clear();
}

IsoImage::~IsoImage() = default;

std::optional<IsoImage::Entry> IsoImage::find(const std::string& path) const {
    auto it = impl_->index.find(normalize(path));
    if (it == impl_->index.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> IsoImage::list(const std::string& folder) const {
    const std::string prefix = normalize(folder);
    std::vector<std::string> names;
    auto it = impl_->index.begin();
    // Starting at the slash skips siblings that sort between a folder and its children: with keys
    // A, A-B and A/C, a scan from A would stop before reaching A/C.
    if (!prefix.empty()) it = impl_->index.lower_bound(prefix + "/");
    for (; it != impl_->index.end(); ++it) {
        const std::string& key = it->first;
        if (key.empty()) continue;
        std::string relative;
        if (prefix.empty()) {
            relative = key;
        } else {
            if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0 ||
                key[prefix.size()] != '/') {
                break;  // keys are ordered: past the folder's children
            }
            relative = key.substr(prefix.size() + 1);
        }
        if (relative.find('/') != std::string::npos) continue;
        names.push_back(it->second.name.empty() ? relative : it->second.name);
    }
    return names;
}

uint64_t IsoImage::read(uint64_t offset, std::span<uint8_t> destination) {
    if (offset >= impl_->image_size) return 0;
    const uint64_t count = std::min<uint64_t>(impl_->image_size - offset, destination.size());
    // A failed earlier read leaves the stream's fail bit set, and seekg would then do nothing.
    impl_->file.clear();
    impl_->file.seekg(static_cast<std::streamoff>(offset));
    impl_->file.read(reinterpret_cast<char*>(destination.data()),
                     static_cast<std::streamsize>(count));
    return static_cast<uint64_t>(impl_->file.gcount());
}

uint64_t IsoImage::size_bytes() const { return impl_->image_size; }

uint64_t IsoImage::volume_size_bytes() const { return impl_->volume_size; }

std::string IsoImage::normalize(const std::string& path) {
    std::string key;
    key.reserve(path.size());
    // Folds case for ASCII letters alone and drops leading, repeated and trailing slashes:
    // \psp_game//usrdir/ becomes PSP_GAME/USRDIR.
    for (char c : path) {
        if (c == '\\') c = '/';
        if (c == '/') {
            if (key.empty() || key.back() == '/') continue;
        } else if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        key.push_back(c);
    }
    while (!key.empty() && key.back() == '/') key.pop_back();
    return key;
}

void IsoImage::scan_directory(uint32_t lba, uint32_t size, const std::string& parent_key,
                              int depth) {
    if (depth > kMaxDepth || size == 0) return;
    // An extent that reaches past the image could not be read in full anyway; checking first keeps
    // a forged length from sizing the buffer.
    const uint64_t start = uint64_t(lba) * kSectorSize;
    if (start >= impl_->image_size || size > impl_->image_size - start) return;
    // A folder whose extent was already walked keeps its own index entry but gets no children
    // under the second path.
    if (!impl_->visited.insert(lba).second) return;

    std::vector<uint8_t> buffer(size, 0);
    if (read(start, buffer) < size) return;

    uint32_t offset = 0;
    while (offset < size) {
        const uint32_t length = buffer[offset];
        if (length == 0) {
            // Records do not cross sectors, so a zero length means padding up to the next one:
            // offset 2000 moves to 2048.
            offset = static_cast<uint32_t>((uint64_t(offset) / kSectorSize + 1) * kSectorSize);
            continue;
        }
        // The minimum of 34 is the fixed 33 bytes plus one name byte, so record[32] below stays
        // inside the buffer.
        if (length < kMinRecordLength || uint64_t(offset) + length > size) return;
        const uint8_t* record = &buffer[offset];
        const uint32_t name_length = record[32];
        // A name reaching past its record is a damaged record: the folder ends there.
        if (kRecordHeaderSize + name_length > length) return;
        std::string name(reinterpret_cast<const char*>(record + kRecordHeaderSize), name_length);
        offset += length;
        // These one-byte names stand for the folder itself and its parent, which are already
        // indexed under their own paths.
        if (name_length == 1 && (name[0] == '\0' || name[0] == '\1')) continue;
        if (auto semicolon = name.find(';'); semicolon != std::string::npos) name.resize(semicolon);

        const std::string key =
            parent_key.empty() ? normalize(name) : normalize(parent_key + "/" + name);
        const bool is_directory = (record[25] & 0x02) != 0;
        const uint32_t child_lba = platform::load_le32(record + 2);
        const uint32_t child_size = platform::load_le32(record + 10);
        // Records whose names normalize to the same key overwrite each other, the last one
        // winning.
        impl_->index[key] = Entry{child_lba, child_size, is_directory, name};
        if (is_directory) scan_directory(child_lba, child_size, key, depth + 1);
    }
}

}  // namespace varnel
