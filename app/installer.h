#pragma once
// The check of a disc image and the installation of the game from it into a folder: the
// executable as "EBOOT.ELF", the image copied as "disc.iso" or used in place, and the
// "disc_image" key of "settings.ini". Every failure is an InstallError meant for the user.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "settings/setup_interface.h"

namespace varnel::install {

// (step text, done, total); may throw InstallCancelled.
using Progress = std::function<void(const std::string&, std::uint64_t, std::uint64_t)>;

// Largest PARAM.SFO the check reads; real ones are a few hundred bytes.
inline constexpr std::uint64_t param_sfo_limit = 0x10000;

struct CheckedImage {
    std::uint64_t size = 0;
    std::vector<std::uint8_t> executable;  // the image's executable, as installed
};

// Key to UTF-8 text of a PARAM.SFO; damaged files give what can be read safely, never fail.
std::map<std::string, std::string> parse_param_sfo(std::span<const std::uint8_t> bytes);

CheckedImage check_image_fully(const std::filesystem::path& image);
ImageInfo check_image(const std::filesystem::path& image);

std::uint64_t space_needed_to_copy(const ImageInfo& info);
// Bytes available to the user on the volume of the path or of its nearest existing parent.
std::optional<std::uint64_t> available_space(const std::filesystem::path& path);

// Whole MiB, rounded to nearest, and " MB".
std::string megabytes(std::uint64_t bytes);

// Copies the image to `destination` reporting "Copying the disc image" as it goes.
void copy_image(const std::filesystem::path& source, const std::filesystem::path& destination,
                std::uint64_t size, const Progress& progress);

void install(const std::filesystem::path& image, ImageStorage storage,
             const std::filesystem::path& destination, const Progress& progress);

// The console progress printer: one line per step and 5 % bucket.
void print_progress(const std::string& step, std::uint64_t done, std::uint64_t total);

}  // namespace varnel::install
