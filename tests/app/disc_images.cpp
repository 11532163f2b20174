#include "disc_images.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "child_process.h"

namespace varnel::testing_support {
namespace {

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

std::vector<std::uint8_t> make_param_sfo(const std::vector<SfoEntry>& entries) {
    std::vector<std::uint8_t> keys;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> sfo(20 + 16 * entries.size());
    put32(sfo, 0, 0x46535000);
    put32(sfo, 4, 0x101);
    put32(sfo, 16, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t entry = 20 + 16 * i;
        put16(sfo, entry, static_cast<std::uint16_t>(keys.size()));
        put16(sfo, entry + 2, entries[i].format);
        put32(sfo, entry + 4, static_cast<std::uint32_t>(entries[i].value.size() + 1));
        put32(sfo, entry + 8, static_cast<std::uint32_t>(entries[i].value.size() + 1));
        put32(sfo, entry + 12, static_cast<std::uint32_t>(data.size()));
        keys.insert(keys.end(), entries[i].key.begin(), entries[i].key.end());
        keys.push_back(0);
        data.insert(data.end(), entries[i].value.begin(), entries[i].value.end());
        data.push_back(0);
    }
    put32(sfo, 8, static_cast<std::uint32_t>(sfo.size()));
    put32(sfo, 12, static_cast<std::uint32_t>(sfo.size() + keys.size()));
    sfo.insert(sfo.end(), keys.begin(), keys.end());
    sfo.insert(sfo.end(), data.begin(), data.end());
    return sfo;
}

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "skrq-setup-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void lay_out_disc(const std::filesystem::path& tree, const std::string& disc_id,
                  const std::string& title, const std::vector<std::uint8_t>& boot) {
    std::vector<SfoEntry> entries{{"CATEGORY", "UG"}, {"DISC_ID", disc_id}};
    if (!title.empty()) entries.push_back({"TITLE", title});
    write_file(tree / "PSP_GAME/PARAM.SFO", make_param_sfo(entries));
    if (!boot.empty()) write_file(tree / "PSP_GAME/SYSDIR/BOOT.BIN", boot);
    std::filesystem::create_directories(tree / "PSP_GAME/SYSDIR");
}

void make_iso(const std::filesystem::path& tree, const std::filesystem::path& image) {
    const ChildResult r = run_child(
        "/usr/bin/xorriso", {"-as", "mkisofs", "-quiet", "-o", image.string(), tree.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace varnel::testing_support
