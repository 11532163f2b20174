/*
 * Reads ZIP archives through libzip, with the one open handle kept in a hidden Impl. On a closed
 * reader count() answers zero and entry() false, and both read() and extract() go through entry()
 * before they touch the handle. read() is a size limit and a string sink around extract(), which
 * holds the bytes that come out against the declared size.
 */
#include "mods/zip_archive.h"

#include <zip.h>

#include <vector>

namespace varnel::tq::mods {

struct ZipArchive::Impl {
    zip_t* archive = nullptr;
};

ZipArchive::ZipArchive() : impl_(std::make_unique<Impl>()) {}
ZipArchive::~ZipArchive() { close(); }

bool ZipArchive::open(const std::filesystem::path& file) {
    close();
    int error = 0;
    impl_->archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
    return impl_->archive != nullptr;
}

void ZipArchive::close() {
    // zip_discard frees the handle without the write-back of zip_close. The null set after it lets
    // open() and the destructor call close() again.
    if (impl_->archive) zip_discard(impl_->archive);
    impl_->archive = nullptr;
}

std::uint64_t ZipArchive::count() const {
    if (!impl_->archive) return 0;
    zip_int64_t n = zip_get_num_entries(impl_->archive, 0);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

bool ZipArchive::entry(std::uint64_t index, ZipEntry& out) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (!impl_->archive || zip_stat_index(impl_->archive, index, ZIP_FL_ENC_GUESS, &st) != 0)
        return false;
    if (!(st.valid & ZIP_STAT_NAME) || !st.name) return false;
    out.name = st.name;
    out.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    out.folder = !out.name.empty() && out.name.back() == '/';
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    constexpr zip_uint32_t type_bits = 0170000;
    constexpr zip_uint32_t link_type = 0120000;
    // The upper 16 bits are a Unix mode only if the entry was made on Unix: 0120777 masked with
    // 0170000 gives 0120000, a link.
    out.link =
        zip_file_get_external_attributes(impl_->archive, index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX && ((attributes >> 16) & type_bits) == link_type;
    return true;
}

bool ZipArchive::read(std::uint64_t index, std::size_t max_bytes, std::string& out) const {
    ZipEntry info;
    if (!entry(index, info) || info.size > max_bytes) return false;
    std::string text;
    bool ok = extract(index, [&](const char* data, std::size_t size) {
        text.append(data, size);
        return true;
    });
    if (!ok) return false;
    out = std::move(text);
    return true;
}

bool ZipArchive::extract(
    std::uint64_t index,
    const std::function<bool(const char* data, std::size_t size)>& sink) const {
    ZipEntry info;
    if (!entry(index, info)) return false;
    zip_file_t* file = zip_fopen_index(impl_->archive, index, 0);
    if (!file) return false;
    std::vector<char> buffer(1 << 20);
    // For a 10-byte entry the first read asks for 11; if it gets 10, left is 0, and the next read
    // asks for 1 and must get 0. The sink never sees a chunk that overruns, but it may already
    // hold earlier chunks when extract() fails.
    std::uint64_t left = info.size;
    bool ok = true;
    while (ok) {
        // One byte more than declared is asked for, so that an entry yielding more is caught.
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left + 1));
        zip_int64_t got = zip_fread(file, buffer.data(), want);
        if (got < 0) {
            ok = false;
        } else if (got == 0) {
            ok = left == 0;
            break;
        } else if (static_cast<std::uint64_t>(got) > left) {
            ok = false;
        } else {
            left -= static_cast<std::uint64_t>(got);
            ok = sink(buffer.data(), static_cast<std::size_t>(got));
        }
    }
    zip_fclose(file);
    return ok;
}

}  // namespace varnel::tq::mods
