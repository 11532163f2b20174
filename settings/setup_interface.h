#pragma once
// What the setup and the home screen exchange with whoever shows them: the result of checking a
// disc image, the way the image is kept, the failures of a setup, and the front-end interface
// that both the interface's setup screens and the message boxes implement.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace varnel::install {

// A setup failure; its text is meant for the user.
class InstallError : public std::runtime_error {
public:
    explicit InstallError(const std::string& message) : std::runtime_error(message) {}
};

// Thrown by a front end's progress report when the user cancels the running task.
class InstallCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "setup cancelled"; }
};

struct ImageInfo {
    std::uint64_t size = 0;  // the image file's size in bytes
};

enum class ImageStorage {
    copy = 0,      // copied into the folder as "disc.iso"
    in_place = 1,  // used where it is; the folder records its absolute path
};

// What the home screen shows of an installation.
struct HomeInfo {
    std::filesystem::path game_folder;
    std::filesystem::path disc_image;
    std::filesystem::path memory_stick_root;
    bool image_is_copy = false;
};

enum class HomeChoice { play, set_up_again, quit };

// One front end of the first-run setup.
class InstallerUi {
public:
    virtual ~InstallerUi() = default;
    // False ends the setup.
    virtual bool introduce(const std::filesystem::path& data_folder) = 0;
    // Nothing goes back to the introduction.
    virtual std::optional<std::filesystem::path> choose_image() = 0;
    // Nothing goes back to the choice of an image.
    virtual std::optional<ImageStorage> choose_storage(
        const std::filesystem::path& image, const ImageInfo& info,
        const std::filesystem::path& data_folder) = 0;
    // Returns when the task has finished; an exception of the task leaves unchanged. The base
    // runs it at once on the calling thread.
    virtual void run_task(const std::string& title, const std::function<void()>& task) {
        (void)title;
        task();
    }
    // May throw InstallCancelled.
    virtual void report_progress(const std::string& step, std::uint64_t done,
                                 std::uint64_t total) = 0;
    // True lets the user choose another image.
    virtual bool offer_retry(const std::string& message) = 0;
    virtual void finished(const std::filesystem::path& data_folder) = 0;
};

}  // namespace varnel::install
