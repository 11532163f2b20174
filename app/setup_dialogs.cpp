// The message-box front end of the setup, for runs without the interface's screens: SDL's
// message boxes and the desktop's open-file dialog.

#include <SDL.h>

#include <initializer_list>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "app/installer.h"
#include "app/setup_front_end.h"
#include "platform/file_dialog.h"
#include "profile/game_profile.h"
#include "settings/data_folder.h"
#include "uibase/text/host_text.h"

namespace varnel::install {
namespace {

namespace fs = std::filesystem;

constexpr Uint32 return_default = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
constexpr Uint32 escape_default = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;

struct Button {
    int id;
    // Not owned: the text must stay alive until show_box returns.
    const char* label;
    Uint32 defaults;
};

// The pressed button's identifier, -1 when the box was closed without one; nothing when the box
// could not be shown, and then its text goes to standard error instead.
std::optional<int> show_box(Uint32 kind, const char* title, const std::string& text,
                            const std::vector<Button>& buttons) {
    std::vector<SDL_MessageBoxButtonData> data;
    // SDL receives a bare pointer to this array, so it is filled completely before data() is taken
    // and lives until the box closes.
    for (const Button& button : buttons) data.push_back({button.defaults, button.id, button.label});
    SDL_MessageBoxData box{};
    // Buttons appear in the order the caller lists them, the first one leftmost.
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
    // The -1 passes through unchanged. Callers test for the identifiers that go ahead, so -1 lands
    // on the same path as the Escape button's 0.
    if (const std::optional<int> pressed = show_box(kind, title, text, buttons)) return *pressed;
    throw DialogsUnavailable("no message box can be shown");
}

// SDL's video subsystem with its signal handlers left to the program, for as long as it lives.
class VideoSession {
public:
    VideoSession() {
        // The hint has to be set before the subsystem starts, because SDL reads it then; otherwise
        // SDL would catch SIGINT and SIGTERM and turn them into quit events.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ok_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        // The destructor does nothing after a failed start, so the hint is put back here.
        if (!ok_) SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
    }
    ~VideoSession() {
        // SDL counts the starts of a subsystem, so only a successful start may be matched by a
        // quit; an extra one could end a session held elsewhere.
        if (!ok_) return;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
    }
    // A copy would quit the subsystem a second time for a single start.
    VideoSession(const VideoSession&) = delete;
    VideoSession& operator=(const VideoSession&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// The box texts by id, in the interface's language; `t` keeps a label for the box's lifetime.
std::string t(std::string_view id) { return ui::host_text::get(id); }
const char* label(std::string_view id) { return ui::host_text::cstr(id); }
std::string t(std::string_view id, std::initializer_list<std::string> arguments) {
    // The span only views the caller's list, which lives until the calling expression ends; the
    // result is a string of its own.
    return ui::host_text::format(id, std::span(arguments.begin(), arguments.size()));
}

std::string quoted_game() {
    const GameProfile& p = game();
    return std::string(p.game_title) + " (" + p.disc_id + ")";
}

// Runs each question of the setup as a blocking message box, where 1 is the choice that goes ahead
// and 0 the one that stops. It owns the video session, so SDL's video stays up between the boxes
// and ends with this object.
class DialogUi final : public InstallerUi {
public:
    explicit DialogUi(std::unique_ptr<VideoSession> video) : video_(std::move(video)) {}

    bool introduce(const fs::path& data_folder) override {
        const std::string name = game().display_name;
        const std::string text = t("launcher.box.needs_your_copy", {name, quoted_game()}) + "\n\n" +
                                 t("launcher.box.choose_the_image_next", {name}) + "\n\n" +
                                 t("launcher.box.data_folder") + "\n" + path_to_utf8(data_folder);
        return ask(SDL_MESSAGEBOX_INFORMATION, setup_title(), text,
                   {{1, label("launcher.box.choose_image"), return_default},
                    {0, label("launcher.box.quit"), escape_default}}) == 1;
    }

    std::optional<fs::path> choose_image() override {
        const platform::FileDialogAnswer answer = platform::open_file_dialog(
            setup_title(),
            {{t("launcher.box.disc_images"), "iso"}, {t("launcher.box.all_files"), "*"}}, [] {
                // Empties the event queue on each call: a quit event answers false at once, and
                // other events are dropped.
                SDL_Event event;
                while (SDL_PollEvent(&event))
                    if (event.type == SDL_QUIT) return false;
                return true;
            });
        // No path and no error text means there is nothing to explain, so no box appears. With an
        // error, the box names the command line way instead; show_box is used rather than ask
        // because the answer does not matter and a failure here must not throw.
        if (!answer.path && !answer.error.empty()) {
            show_box(SDL_MESSAGEBOX_ERROR, setup_title(),
                     t("launcher.box.no_file_dialog", {answer.error}) + "\n\n" +
                         t("launcher.box.from_a_terminal") + "\n  " + game().program_name +
                         " --install /path/to/image.iso",
                     {{0, label("launcher.box.quit"), return_default | escape_default}});
        }
        if (!answer.path) return std::nullopt;
        return path_from_utf8(*answer.path);
    }

    std::optional<ImageStorage> choose_storage(const fs::path& image, const ImageInfo& info,
                                               const fs::path& data_folder) override {
        const std::string text =
            t("launcher.box.image_passed", {quoted_game()}) + "\n\n" +
            t("launcher.box.copy_it", {game().display_name, gigabytes(info.size)}) + "\n\n" +
            t("launcher.box.or_use_it_where_it_is") + "\n" + path_to_utf8(image) + "\n\n" +
            t("launcher.box.data_folder") + "\n" + path_to_utf8(data_folder);
        // 0 and -1 both reach the default branch, so closing the box cancels and never picks a
        // storage by accident.
        switch (ask(SDL_MESSAGEBOX_INFORMATION, setup_title(), text,
                    {{1, label("launcher.box.copy_recommended"), return_default},
                     {2, label("launcher.box.use_it_where_it_is"), 0},
                     {0, label("launcher.box.cancel"), escape_default}})) {
        case 1: return ImageStorage::copy;
        case 2: return ImageStorage::in_place;
        default: return std::nullopt;
        }
    }

    void report_progress(const std::string& step, std::uint64_t done,
                         std::uint64_t total) override {
        // Progress goes through print_progress rather than a box, since a message box would block
        // the work until it is answered.
        print_progress(step, done, total);
        // Lets SDL handle window system messages during long work; the events stay queued for a
        // later poll.
        SDL_PumpEvents();
    }

    bool offer_retry(const std::string& message) override {
        const int pressed = ask(SDL_MESSAGEBOX_ERROR, setup_title(), message,
                                {{1, label("launcher.box.choose_another_image"), return_default},
                                 {0, label("launcher.box.quit"), escape_default}});
        // Only the first button means another try; closing the box gives -1 and counts as
        // quitting.
        return pressed == 1;
    }

    void finished(const fs::path& data_folder) override {
        (void)data_folder;
        // The single button answers to both Return and Escape. The result is ignored, and show_box
        // keeps a box that cannot be shown from throwing once the setup is done; its text then
        // goes to standard error.
        show_box(SDL_MESSAGEBOX_INFORMATION, setup_title(), t("launcher.box.setup_is_complete"),
                 {{0, label("launcher.box.play"), return_default | escape_default}});
    }

private:
    std::unique_ptr<VideoSession> video_;
};

}  // namespace

const char* setup_title() {
    // Kept per text: the language may change between two boxes.
    static std::mutex lock;
    // A set never moves its elements, so the pointers handed out stay valid while it grows. Equal
    // titles share one entry, so it holds only as many strings as there are distinct titles.
    static std::set<std::string> titles;
    const std::string title = t("launcher.box.setup_title", {game().display_name});
    std::lock_guard hold(lock);
    return titles.insert(title).first->c_str();
}

// Null means that dialogs are switched off or that video did not start, so the caller must check
// the result before using it.
std::unique_ptr<InstallerUi> make_dialog_ui() {
    if (dialogs_disabled()) return nullptr;
    auto video = std::make_unique<VideoSession>();
    if (!video->ok()) {
        std::cerr << "Setup: no display for dialogs (" << SDL_GetError() << ")\n";
        return nullptr;
    }
    // The session already tested is moved in, so video does not stop and start again between the
    // check and the first box.
    return std::make_unique<DialogUi>(std::move(video));
}

ProblemChoice report_problem_in_dialog(const std::string& title, const std::string& text,
                                       bool offer_setup) {
    if (dialogs_disabled()) return ProblemChoice::not_shown;
    // The session's ok() is not consulted: if no box can be shown, show_box prints the text and
    // returns nothing, which becomes not_shown below.
    const VideoSession video;  // nests inside a front end's own session
    const std::optional<int> pressed =
        offer_setup ? show_box(SDL_MESSAGEBOX_ERROR, title.c_str(), text,
                               {{1, label("launcher.box.set_up_again"), return_default},
                                {0, label("launcher.box.quit"), escape_default}})
                    : show_box(SDL_MESSAGEBOX_ERROR, title.c_str(), text,
                               {{0, label("launcher.box.quit"), return_default | escape_default}});
    if (!pressed) return ProblemChoice::not_shown;
    // Identifier 1 exists only when offer_setup is true, so without the offer a shown box gives
    // quit, as does closing it with -1.
    return *pressed == 1 ? ProblemChoice::set_up_again : ProblemChoice::quit;
}

}  // namespace varnel::install
