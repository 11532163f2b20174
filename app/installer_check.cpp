// The check of a disc image: a plain ISO 9660 file of the console's game disc, of this game,
// holding the executable this build supports.

#include <algorithm>
#include <exception>
#include <fstream>
#include <iostream>
#include <system_error>

#include "app/installer.h"
#include "hle/io/iso_image.h"
#include "platform/sha256.h"
#include "profile/editions.h"
#include "profile/game_profile.h"
#include "savedata/param_sfo.h"
#include "settings/data_folder.h"

namespace varnel::install {
namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A path that leads to a directory is as useless to the check as one that is not there.
bool usable_file(const std::optional<IsoImage::Entry>& entry) {
    return entry && !entry->is_directory;
}

[[noreturn]] void refuse_damaged() {
    throw InstallError(
        "The disc image is incomplete: it ends before the files it lists. The file may be "
        "truncated or damaged; make the image again.");
}

// The buffer is allocated from the size the image claims, so callers bound entry.size first: the
// parameter file by param_sfo_limit, the executable by the guest's memory size.
std::vector<std::uint8_t> read_image_file(IsoImage& iso, const IsoImage::Entry& entry) {
    std::vector<std::uint8_t> bytes(entry.size);
    // Sectors are 2048 bytes. The number is widened before multiplying, as sector 2097152 starts
    // at byte 4294967296, just past the 32-bit range. A read that comes up short means the image
    // is cut.
    if (iso.read(std::uint64_t{entry.lba} * 2048, bytes) < bytes.size()) refuse_damaged();
    return bytes;
}

bool is_elf(std::span<const std::uint8_t> bytes) {
    return bytes.size() > 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' &&
           bytes[3] == 'F';
}

[[noreturn]] void refuse_other_disc(const std::string& name, const std::string& disc,
                                    const std::map<std::string, std::string>& sfo) {
    const GameProfile& p = game();
    const auto title = sfo.find("TITLE");
    // Names the disc by its own title when the parameter file has one, otherwise by its id alone.
    const std::string what = title != sfo.end() && !title->second.empty()
                                 ? title->second + " (" + disc + ")"
                                 : "disc " + disc;
    const std::string release = p.release_name != nullptr
                                    ? ", " + std::string(p.release_name) + " with disc id "
                                    : std::string(", disc id ");
    std::string note = " Other releases and regions are not supported.";
    // A release listed in the profile replaces the general note with its own; a null note leaves
    // only a space after the sentence.
    for (const OtherRelease& other : p.other_releases) {
        if (other.disc_id != nullptr && disc == other.disc_id) {
            note = " " + std::string(other.note != nullptr ? other.note : "");
            break;
        }
    }
    throw InstallError(quoted(name) + " is " + what + ". " + p.display_name + " supports only " +
                       p.game_title + release + p.disc_id + "." + note);
}

// Whether the image's executable is one this build can run.
bool accepted_executable(std::span<const std::uint8_t> executable, const std::string& name) {
    // The tests run from the most specific to the loosest. A digest that matches the profile or a
    // variant is accepted whatever its first bytes are; after that the file must be an ELF, and be
    // either known or allowed by accept_unknown_executables.
    const GameProfile& p = game();
    const std::string digest = platform::sha256_bytes(executable);
    if (p.image_executable_sha256 != nullptr && digest == p.image_executable_sha256) return true;
    if (find_variant_by_image_executable(digest) != nullptr) return true;
    if (!is_elf(executable)) return false;
    if (is_known_executable(digest)) return true;
    if (!p.accept_unknown_executables) return false;
    // The digest is printed so that the user can tell which edition the image holds; the setup
    // itself goes on.
    std::cerr << "warning: " << name << " holds an edition of " << p.game_title
              << " this build does not know (executable SHA-256 " << digest
              << "); it will run under the interpreter\n";
    return true;
}

}  // namespace

std::map<std::string, std::string> parse_param_sfo(std::span<const std::uint8_t> bytes) {
    std::map<std::string, std::string> values;
    savedata::ParamSfo::read_damaged(
        bytes, [&](std::string_view key, const savedata::ParamSfo::Entry& entry) {
            // Numbers and other kinds are passed over, so a key stored with another kind looks the
            // same to the caller as a missing one.
            if (entry.kind != savedata::ParamSfo::kind_string) return;
            // The text ends at its first NUL, or with the value.
            const auto end = std::find(entry.value.begin(), entry.value.end(), std::uint8_t{0});
            // If a damaged file repeats a key, the last value read wins.
            values[std::string(key)] = std::string(entry.value.begin(), end);
        });
    return values;
}

// Works from cheap tests to costly ones, and each failure has its own text, so the user learns the
// first thing that is wrong. The executable's bytes come back with the result, which spares the
// installation a second read.
CheckedImage check_image_fully(const fs::path& image) {
    const GameProfile& p = game();
    const std::string name = path_to_utf8(image.filename());
    std::error_code error;
    if (!fs::is_regular_file(image, error)) {
        throw InstallError(quoted(path_to_utf8(image)) + " is not a file " + p.display_name +
                           " can open.");
    }
    {
        std::ifstream file(image, std::ios::binary);
        char magic[4] = {};
        // A file shorter than four bytes fails here as well and is reported as empty or
        // unreadable.
        if (!file || !file.read(magic, 4)) {
            throw InstallError(quoted(name) + " is empty or cannot be read.");
        }
        const std::string head(magic, 4);
        // Recognised by the first four bytes before the image is opened, so that the user is told
        // to decompress it and not merely that it cannot be read.
        if (head == "CISO" || head == "ZISO") {
            throw InstallError(quoted(name) + " is a compressed image. " + p.display_name +
                               " needs an uncompressed .iso image of the disc; decompress it "
                               "first.");
        }
    }
    std::unique_ptr<IsoImage> iso;
    try {
        // Whatever the reader reports is replaced by a text that says what to choose instead.
        iso = std::make_unique<IsoImage>(image.string());
    } catch (const std::exception&) {
        throw InstallError(quoted(name) + " is not a disc image " + p.display_name +
                           " can read. Choose an uncompressed .iso image of the game's PSP disc.");
    }

    // A cut image can still hold every file the check reads; its volume descriptor says how
    // long the whole volume is.
    if (iso->volume_size_bytes() > iso->size_bytes()) refuse_damaged();

    const std::optional<IsoImage::Entry> sfo_entry = iso->find(p.param_sfo_path);
    if (!usable_file(sfo_entry)) {
        // This lookup only picks a better message; the image is refused either way.
        if (iso->find("PS3_GAME/PARAM.SFO")) {
            throw InstallError(quoted(name) + " is a PlayStation 3 disc image. " + p.display_name +
                               " needs the PSP disc image of " + p.game_title +
                               ": an .iso whose top level holds a PSP_GAME folder.");
        }
        throw InstallError(quoted(name) +
                           " is not a PSP game disc image: it has no PSP_GAME/PARAM.SFO.");
    }
    // An oversized parameter file is damaged: it is not read, so it names no disc id.
    std::map<std::string, std::string> sfo;
    if (sfo_entry->size <= param_sfo_limit)
        sfo = parse_param_sfo(read_image_file(*iso, *sfo_entry));
    const auto disc = sfo.find("DISC_ID");
    // Also reached when the parameter file was too large to read or too damaged to give up its id.
    if (disc == sfo.end()) {
        throw InstallError(quoted(name) +
                           " has no disc id in PSP_GAME/PARAM.SFO, so it is not an "
                           "image " +
                           p.display_name + " supports.");
    }
    // The comparison uses game_id and must match exactly, while the messages print disc_id.
    if (disc->second != p.game_id) refuse_other_disc(name, disc->second, sfo);

    // Looked up only after the id matched, so the message can say that the disc is right and the
    // image is not.
    const std::optional<IsoImage::Entry> boot = iso->find(p.image_executable_path);
    if (!usable_file(boot)) {
        throw InstallError(quoted(name) + " has the right disc id but no " +
                           p.image_executable_path +
                           ". The image is incomplete or modified; make it again from your disc.");
    }
    // Built once for two refusals: an executable too large for the guest's memory and one that
    // accepted_executable turns down.
    const std::string wrong_version =
        quoted(name) + " is " + p.game_title + " (" + p.disc_id + "), but its executable is not " +
        "the version " + p.display_name +
        " supports. The image may be patched, modified or damaged; make it again from an "
        "unmodified disc.";
    // No executable this build runs is larger than the guest memory it is loaded into.
    if (boot->size > p.ram_size) throw InstallError(wrong_version);
    CheckedImage checked;
    checked.executable = read_image_file(*iso, *boot);
    if (!accepted_executable(checked.executable, name)) throw InstallError(wrong_version);
    // copy_image later demands exactly this many bytes. If the file system cannot tell the size,
    // the reader's own figure is used.
    checked.size = fs::file_size(image, error);
    if (error) checked.size = iso->size_bytes();
    return checked;
}

// Costs as much as the full check, since the executable is read and hashed and then dropped.
ImageInfo check_image(const fs::path& image) { return ImageInfo{check_image_fully(image).size}; }

}  // namespace varnel::install
