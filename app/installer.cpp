// The installation into a folder: the copy of the image and its verification, the executable
// written last so that only a finished installation counts, and the console progress printer.

#include "app/installer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <memory>
#include <system_error>

#include "settings/data_folder.h"

namespace varnel::install {
namespace {

namespace fs = std::filesystem;

// 8 MiB at most per step, so that progress is reported, and a cancellation can be thrown, between
// the pieces of a large image.
constexpr std::uint64_t copy_chunk = 0x800000;
// 64 MiB asked for on top of the image's own size.
constexpr std::uint64_t copy_headroom = 0x4000000;
constexpr const char* copy_step = "Copying the disc image";

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Owns one file descriptor and closes it on every way out, exceptions included. It cannot be
// copied, as two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // The result of the close, which is where some file systems report a failed write.
    bool close() {
        // The descriptor is given up before the close, so the destructor does not close it again
        // even when this close fails.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Errors of the writing side: disk full, quota used up, or file too large for the file system.
bool out_of_space(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

[[noreturn]] void write_failed() {
    throw InstallError(
        "Writing the copy of the disc image failed. Check that the disk has free space.");
}

// Writes all of a buffer; false on a failed write.
bool write_all(int fd, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        // A write may take less than it was offered, so the loop moves on by what was taken. A
        // result of 0 counts as a failure, otherwise the loop might never end.
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// The kernel copies in place of a round trip through our buffer when both files allow it;
// answers nothing when it cannot be used for these files at all.
std::optional<std::uint64_t> copy_in_kernel(int in, int out, std::uint64_t size,
                                            const Progress& progress) {
    std::uint64_t copied = 0;
    for (;;) {
        // Null offsets make the kernel use and advance both files' own positions, so each call
        // goes on where the last one stopped.
        const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, copy_chunk, 0);
        if (moved < 0) {
            if (errno == EINTR) continue;
            // The fallback is offered only while nothing has been copied: both positions are then
            // still at the start, and copy_through_buffer can begin from there with its count at
            // 0.
            if (copied == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                                errno == EOPNOTSUPP || errno == EBADF || errno == EPERM))
                return std::nullopt;
            if (out_of_space(errno)) write_failed();
            return copied;  // a read error ends the copy short
        }
        if (moved == 0) return copied;
        copied += static_cast<std::uint64_t>(moved);
        progress(copy_step, copied, size);
    }
}

std::uint64_t copy_through_buffer(int in, int out, std::uint64_t size, const Progress& progress) {
    // Too large for the stack; plain new also leaves the bytes unset, where make_unique would
    // clear them all first.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[copy_chunk]);
    std::uint64_t copied = 0;
    for (;;) {
        const ssize_t got = ::read(in, buffer.get(), copy_chunk);
        if (got < 0 && errno == EINTR) continue;
        // The end of the file and a read error look alike here; copy_image tells them apart by
        // comparing the count with the expected size.
        if (got <= 0) return copied;
        if (!write_all(out, buffer.get(), static_cast<std::size_t>(got))) write_failed();
        copied += static_cast<std::uint64_t>(got);
        progress(copy_step, copied, size);
    }
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// A path that does not exist, or any error, counts as a different file. Two names for one file,
// such as a link, count as the same.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::exists(a, error) && fs::equivalent(a, b, error) && !error;
}

void install_steps(const fs::path& image, ImageStorage storage, const fs::path& destination,
                   const Progress& progress) {
    // The image is checked before anything is created, so a refused one leaves the destination
    // untouched.
    CheckedImage checked = check_image_fully(image);
    fs::create_directories(destination);
    const fs::path installed_image = destination / "disc.iso";
    const fs::path partial_image = destination / "disc.iso.part";
    bool copied = false;
    // An image that already is the installed disc.iso is not copied onto itself; copied then stays
    // false and the rename below is skipped.
    if (storage == ImageStorage::copy && !same_file(installed_image, image)) {
        const std::optional<std::uint64_t> free = available_space(destination);
        // An image of 1000 MB needs 1064 MB free. When the free space cannot be found out, the
        // copy is tried anyway.
        if (free && *free < checked.size + copy_headroom) {
            throw InstallError("Not enough free space to copy the disc image: it needs " +
                               megabytes(checked.size + copy_headroom) + " in " +
                               quoted(path_to_utf8(destination)) + " and " + megabytes(*free) +
                               " is free. Free up space, or choose to use the image where it is.");
        }
        // Catches everything, as a cancellation thrown by progress must remove the partial file
        // too.
        try {
            copy_image(image, partial_image, checked.size, progress);
        } catch (...) {
            remove_quietly(partial_image);
            throw;
        }
        try {
            // The copy goes through the same check as the source, and the executable installed
            // below is the one read back from the copy.
            checked = check_image_fully(partial_image);
        } catch (const InstallError&) {
            remove_quietly(partial_image);
            throw InstallError(
                "The copy of the disc image does not match the original. Check the disk and try "
                "again.");
        }
        copied = true;
    }

    progress("Preparing the executable", 0, 1);
    const fs::path partial_executable = destination / "EBOOT.ELF.part";
    {
        std::ofstream out(partial_executable, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(checked.executable.data()),
                  static_cast<std::streamsize>(checked.executable.size()));
        // Closed before the test, because buffered bytes may fail to reach the disk only at this
        // point.
        out.close();
        if (!out)
            throw InstallError("Cannot write " + quoted(path_to_utf8(partial_executable)) + ".");
    }

    UserSettings settings;
    if (storage == ImageStorage::in_place) {
        // Made absolute because a later run may start in another working directory.
        settings.disc_image = fs::absolute(image);
    } else {
        // The old disc.iso is replaced only now, after the new copy has passed its check and the
        // executable has been written.
        if (copied) fs::rename(partial_image, installed_image);
        settings.disc_image = "disc.iso";
    }
    // Saved before the executable gets its final name, so a first installation never shows an
    // EBOOT.ELF whose settings are still to be written.
    save_settings(destination, settings);
    fs::rename(partial_executable, destination / "EBOOT.ELF");
    // A copy left from an earlier setup must not outlive the choice to play in place.
    if (storage == ImageStorage::in_place && !same_file(installed_image, image)) {
        std::error_code error;
        if (fs::exists(installed_image, error)) remove_quietly(installed_image);
    }
}

}  // namespace

std::uint64_t space_needed_to_copy(const ImageInfo& info) { return info.size + copy_headroom; }

std::optional<std::uint64_t> available_space(const fs::path& path) {
    std::error_code error;
    fs::path probe = fs::absolute(path, error);
    if (error) return std::nullopt;
    // Climbs to the nearest folder that exists: for /data/games/new with only /data present, it
    // tries new, then games, then stops at /data. The root is its own parent, which ends the
    // climb.
    while (!fs::exists(probe, error)) {
        const fs::path parent = probe.parent_path();
        if (probe.empty() || parent == probe) break;
        probe = parent;
    }
    const fs::space_info space = fs::space(probe, error);
    if (error) return std::nullopt;
    return space.available;
}

std::string megabytes(std::uint64_t bytes) {
    // Adding half a MiB before the shift rounds to nearest: 1572864 bytes, exactly 1.5 MiB, give
    // 2, while 1500000 give 1.
    return std::to_string((bytes + 0x80000) >> 20) + " MB";
}

void copy_image(const fs::path& source, const fs::path& destination, std::uint64_t size,
                const Progress& progress) {
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) throw InstallError("Cannot read " + quoted(path_to_utf8(source)) + ".");
    Descriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0)
        throw InstallError("Cannot write " + quoted(path_to_utf8(destination)) + ".");
    progress(copy_step, 0, size);
    std::optional<std::uint64_t> copied = copy_in_kernel(in.get(), out.get(), size, progress);
    if (!copied) copied = copy_through_buffer(in.get(), out.get(), size, progress);
    // A short copy passes no error up from the loops, so this comparison is what catches a read
    // error or a source whose length changed.
    if (!out.close() || *copied != size)
        throw InstallError("Copying the disc image failed after " + megabytes(*copied) + ".");
}

void install(const fs::path& image, ImageStorage storage, const fs::path& destination,
             const Progress& progress) {
    // InstallError keeps its own text and InstallCancelled its own type, so a caller can tell a
    // cancellation from a failure. Other standard exceptions are wrapped in a text for the user.
    try {
        install_steps(image, storage, destination, progress);
    } catch (const InstallError&) {
        throw;
    } catch (const InstallCancelled&) {
        remove_quietly(destination / "EBOOT.ELF.part");
        throw;
    } catch (const fs::filesystem_error& error) {
        throw InstallError("Setup could not write to " + quoted(path_to_utf8(destination)) + ": " +
                           error.code().message() + ".");
    } catch (const std::exception& error) {
        throw InstallError(std::string("Setup failed: ") + error.what() + ".");
    }
}

void print_progress(const std::string& step, std::uint64_t done, std::uint64_t total) {
    // The console line last printed: one terminal per process.
    static std::string last_step;
    // No percentage gives this start value, so it cannot match a real bucket.
    static std::uint64_t last_bucket = ~std::uint64_t{0};
    // A total of 0 counts as finished, which also avoids dividing by it.
    const std::uint64_t percent = total == 0 ? 100 : done * 100 / total;
    const std::uint64_t bucket = percent / 5;
    // With a total of 1000, 40 done is 4 % and bucket 0, while 50 is 5 % and bucket 1 and prints a
    // new line. A new step prints whatever its bucket.
    if (step == last_step && bucket == last_bucket) return;
    last_step = step;
    last_bucket = bucket;
    std::cout << step << ": " << percent << "%";
    // Sizes appear only above 1 MiB, so a step counted as 0 of 1 shows its percentage alone.
    if (total > 0x100000) std::cout << " (" << megabytes(done) << " of " << megabytes(total) << ")";
    std::cout << std::endl;
}

}  // namespace varnel::install
