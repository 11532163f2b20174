#pragma once
// Disc images in the console's layout, made with xorriso from a folder the test fills.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace varnel::testing_support {

struct SfoEntry {
    std::string key;
    std::string value;
    std::uint16_t format = 0x0204;  // UTF-8 text
};

std::vector<std::uint8_t> make_param_sfo(const std::vector<SfoEntry>& entries);

// A fresh folder under the temporary folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

// The tree of a game disc: PSP_GAME/PARAM.SFO with the disc id (and title when not empty) and
// PSP_GAME/SYSDIR/BOOT.BIN holding `boot` (left out when empty).
void lay_out_disc(const std::filesystem::path& tree, const std::string& disc_id,
                  const std::string& title, const std::vector<std::uint8_t>& boot);

// Makes the image of `tree`; fails the test when xorriso does.
void make_iso(const std::filesystem::path& tree, const std::filesystem::path& image);

struct BadImage {
    std::filesystem::path image;
    std::string message;  // why the check refuses it
};

// In `root`, one of each kind of file the check refuses, with the check's text: a folder, a
// short file, a compressed image, random bytes, a disc of another console, discs without a
// parameter file or with one of the wrong kind or size, another game's disc, discs without or
// with a changed or oversized executable, and `good` cut short inside its executable, cut after
// its files, or with a volume descriptor claiming far more than the file holds.
std::vector<BadImage> make_bad_images(const std::filesystem::path& root,
                                      const std::vector<std::uint8_t>& executable,
                                      const std::filesystem::path& good);

}  // namespace varnel::testing_support
