// The message-box front end of the setup, for runs without the interface's screens: SDL's
// message boxes and the desktop's open-file dialog.

#include <SDL.h>

#include <iostream>
#include <optional>
#include <vector>

#include "app/installer.h"
#include "app/setup_front_end.h"
#include "platform/file_dialog.h"
#include "profile/game_profile.h"
#include "settings/data_folder.h"

namespace varnel::install {
namespace {

namespace fs = std::filesystem;

constexpr Uint32 return_default = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
constexpr Uint32 escape_default = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;

struct Button {
    int id;
    const char* label;
    Uint32 defaults;
};

// The pressed button's identifier, -1 when the box was closed without one; nothing when the box
// could not be shown, and then its text goes to standard error instead.
std::optional<int> show_box(Uint32 kind, const char* title, const std::string& text,
                            const std::vector<Button>& buttons) {
    std::vector<SDL_MessageBoxButtonData> data;
    for (const Button& button : buttons) data.push_back({button.defaults, button.id, button.label});
    SDL_MessageBoxData box{};
    box.flags = kind | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = nullptr;
    box.title = title;
    box.message = text.c_str();
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
        std::cerr << "Setup: cannot show a dialog (" << SDL_GetError() << ")\n"
                  << title << ": " << text << '\n';
        return std::nullopt;
    }
    return pressed;
}

// A box whose answer the setup needs: -1 (closed without a button) counts as its Escape button;
// one that cannot be shown ends the dialogue.
int ask(Uint32 kind, const char* title, const std::string& text,
        const std::vector<Button>& buttons) {
    if (const std::optional<int> pressed = show_box(kind, title, text, buttons)) return *pressed;
    throw DialogsUnavailable("no message box can be shown");
}

// SDL's video subsystem with its signal handlers left to the program, for as long as it lives.
class VideoSession {
public:
    VideoSession() {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ok_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!ok_) SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
    }
    ~VideoSession() {
        if (!ok_) return;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
    }
    VideoSession(const VideoSession&) = delete;
    VideoSession& operator=(const VideoSession&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

std::string quoted_game() {
    const GameProfile& p = game();
    return std::string(p.game_title) + " (" + p.disc_id + ")";
}

class DialogUi final : public InstallerUi {
public:
    explicit DialogUi(std::unique_ptr<VideoSession> video) : video_(std::move(video)) {}

    bool introduce(const fs::path& data_folder) override {
        const GameProfile& p = game();
        const std::string text =
            std::string(p.display_name) + " needs your own copy of " + quoted_game() +
            " as a disc image (.iso).\n\nChoose the image next. " + p.display_name +
            " checks it, prepares the game's executable from it and copies it into its data "
            "folder, so the game keeps working if you move or delete the original. You can also "
            "choose to use the image where it is.\n\nData folder:\n" +
            path_to_utf8(data_folder);
        return ask(SDL_MESSAGEBOX_INFORMATION, setup_title(), text,
                   {{1, "Choose image...", return_default}, {0, "Quit", escape_default}}) == 1;
    }

    std::optional<fs::path> choose_image() override {
        const platform::FileDialogAnswer answer = platform::open_file_dialog(
            setup_title(), {{"Disc images (*.iso)", "iso"}, {"All files", "*"}}, [] {
                SDL_Event event;
                while (SDL_PollEvent(&event))
                    if (event.type == SDL_QUIT) return false;
                return true;
            });
        if (!answer.path && !answer.error.empty()) {
            show_box(SDL_MESSAGEBOX_ERROR, setup_title(),
                     "The file dialog could not be opened (" + answer.error +
                         ").\n\nRun the setup from a terminal instead:\n  " + game().program_name +
                         " --install /path/to/image.iso",
                     {{0, "Quit", return_default | escape_default}});
        }
        if (!answer.path) return std::nullopt;
        return path_from_utf8(*answer.path);
    }

    std::optional<ImageStorage> choose_storage(const fs::path& image, const ImageInfo& info,
                                               const fs::path& data_folder) override {
        const GameProfile& p = game();
        const std::string text =
            "The image is " + quoted_game() + " and passed its checks.\n\nCopy it into " +
            p.display_name + "'s data folder (recommended, " + gigabytes(info.size) +
            "), so the game keeps working if the original is moved or "
            "deleted?\n\nOr use it where it is, to save space. The image "
            "must then stay at:\n" +
            path_to_utf8(image) + "\n\nData folder:\n" + path_to_utf8(data_folder);
        switch (ask(SDL_MESSAGEBOX_INFORMATION, setup_title(), text,
                    {{1, "Copy (recommended)", return_default},
                     {2, "Use it where it is", 0},
                     {0, "Cancel", escape_default}})) {
        case 1: return ImageStorage::copy;
        case 2: return ImageStorage::in_place;
        default: return std::nullopt;
        }
    }

    void report_progress(const std::string& step, std::uint64_t done,
                         std::uint64_t total) override {
        print_progress(step, done, total);
        SDL_PumpEvents();
    }

    bool offer_retry(const std::string& message) override {
        const int pressed =
            ask(SDL_MESSAGEBOX_ERROR, setup_title(), message,
                {{1, "Choose another image...", return_default}, {0, "Quit", escape_default}});
        return pressed == 1;
    }

    void finished(const fs::path& data_folder) override {
        (void)data_folder;
        show_box(SDL_MESSAGEBOX_INFORMATION, setup_title(),
                 "Setup is complete. The game starts now.",
                 {{0, "Play", return_default | escape_default}});
    }

private:
    std::unique_ptr<VideoSession> video_;
};

}  // namespace

const char* setup_title() {
    static const std::string title = std::string(game().display_name) + " setup";
    return title.c_str();
}

std::unique_ptr<InstallerUi> make_dialog_ui() {
    if (dialogs_disabled()) return nullptr;
    auto video = std::make_unique<VideoSession>();
    if (!video->ok()) {
        std::cerr << "Setup: no display for dialogs (" << SDL_GetError() << ")\n";
        return nullptr;
    }
    return std::make_unique<DialogUi>(std::move(video));
}

ProblemChoice report_problem_in_dialog(const std::string& title, const std::string& text,
                                       bool offer_setup) {
    if (dialogs_disabled()) return ProblemChoice::not_shown;
    const VideoSession video;  // nests inside a front end's own session
    const std::optional<int> pressed =
        offer_setup
            ? show_box(SDL_MESSAGEBOX_ERROR, title.c_str(), text,
                       {{1, "Set up again...", return_default}, {0, "Quit", escape_default}})
            : show_box(SDL_MESSAGEBOX_ERROR, title.c_str(), text,
                       {{0, "Quit", return_default | escape_default}});
    if (!pressed) return ProblemChoice::not_shown;
    return *pressed == 1 ? ProblemChoice::set_up_again : ProblemChoice::quit;
}

}  // namespace varnel::install
