/*
 * Shows the setup as a series of pages and runs its long tasks behind a progress page. Each page
 * is a lambda given to start::run that draws one frame and returns true to be called again; its
 * answer is left in captured variables that the method reads afterwards. A dropped file travels
 * from the welcome or error page to choose_image through the shared Impl. During run_task the task
 * works on its own thread and calls report_progress, which publishes under a mutex what the page
 * copies each frame. Cancelling goes the other way, as a flag that the next report turns into an
 * exception.
 */
#include "ui/setup_screens.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include "profile/game_profile.h"
#include "settings/data_folder.h"
#include "settings/settings.h"
#include "ui/file_browser.h"
#include "ui/hints.h"
#include "ui/interface_frame.h"
#include "ui/interface_host.h"
#include "ui/settings_rows.h"
#include "ui/start_services.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace varnel::ui {
namespace {

namespace fs = std::filesystem;

// ImGui's default packing is alpha, blue, green, red from the high byte down: kRed is red EB,
// green 74, blue 6C.
constexpr ImU32 kText = 0xFFF8F6F0;
constexpr ImU32 kMuted = 0xFFBFB4A1;
constexpr ImU32 kGreen = 0xFF6AD07E;
constexpr ImU32 kRed = 0xFF6C74EB;

float unit() { return interface_frame().unit; }

// The height is in interface units, so 0.4 is 8 pixels at a unit of 20.
void spacer(float units) { ImGui::Dummy({1, units * unit()}); }

// The profile's texts are C strings that may be null, and building a std::string from null is
// undefined; null becomes an empty text here.
std::string field(const char* text) { return text != nullptr ? text : ""; }

std::string display_name() { return field(page_profile().display_name); }
std::string game_title() { return field(page_profile().game_title); }
std::string disc_id() { return field(page_profile().disc_id); }

// A size as the file browser writes it, its number and unit joined by a no-break space so that
// a wrapped note never parts them.
std::string size_text(std::uint64_t bytes) {
    std::string text = human_size(bytes);
    // Replaces only the first blank, one byte by the two UTF-8 bytes of U+00A0. A text without a
    // blank is returned unchanged.
    if (const std::size_t blank = text.find(' '); blank != std::string::npos)
        text.replace(blank, 1, "\xC2\xA0");
    return text;
}

void set_help(const std::string& text) {
    interface_frame().help = text;
    interface_frame().help_set = true;
}

// Back this frame: the layer's back request or the cancel face button (no repeat).
bool back_asked() {
    // Taken before the button is tested: inside the || below, a press would skip the call and
    // leave the request waiting to count as a second back.
    const bool taken = host::take_back();
    return host::pressed(host::cancel_button()) || taken;
}

void indented_paragraph(std::string_view text, ImU32 colour) {
    ImGui::Indent(px(16));
    start::paragraph(text, colour);
    ImGui::Unindent(px(16));
}

void page_hints(std::initializer_list<Hint> list) {
    // The span only points into the caller's braced list, which lives until the end of the calling
    // statement; it must not be kept.
    hints(std::span<const Hint>(list.begin(), list.size()));
}

// Applies to the next row drawn, so it has to be called directly before the row meant to get the
// focus.
void focus_here_if(bool focus) {
    if (focus) focus_next_row();
}

// Both times are in nanoseconds: 2,500,000,000 apart gives 2.5.
double seconds(std::int64_t from, std::int64_t to) { return static_cast<double>(to - from) / 1e9; }

}  // namespace

// State that outlives a single page. The mutex guards the step text, both byte counts and the
// serial; the two flags are atomic and need no lock. pending_drop has no guard, and the functions
// run as tasks must not touch it.
struct SetupScreens::Impl {
    // Set when a file is dropped on the welcome or error page, and emptied by choose_image.
    std::optional<fs::path> pending_drop;

    // One lock for all four values, so the page never pairs the text of one step with the byte
    // counts of another.
    std::mutex progress_mutex;
    std::string step_text;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
    // Counts step-text changes; the page notes the time when it sees a new count, so that the
    // clock is read on the main thread only.
    std::uint64_t step_serial = 0;
    // Set by the page or by run_task, read in report_progress. It is a request only: the task goes
    // on until its next report.
    std::atomic<bool> cancel_requested{false};
    // Set by the worker as its last act; the progress page closes when it sees it.
    std::atomic<bool> task_done{false};

    bool progress_page(const std::string& title, bool& focus_first, std::int64_t page_start,
                       std::uint64_t& seen_serial, std::int64_t& step_started);

    // A file dropped on the window answers as the first choice (and is kept for the picker), a
    // back request as the second; true when either came this frame.
    bool take_drop_or_back(int& answer) {
        if (std::optional<fs::path> dropped = start::take_dropped_file()) {
            pending_drop = std::move(dropped);
            answer = 1;
            return true;
        }
        if (host::take_back()) {
            answer = 2;
            return true;
        }
        return false;
    }
};

// Constructor and destructor are defined here because unique_ptr needs the complete Impl to delete
// it, and the header only declares the type.
SetupScreens::SetupScreens() : impl_(std::make_unique<Impl>()) {}
SetupScreens::~SetupScreens() = default;

// What the welcome page says first when the data folder already holds the game (a setup asked
// for again): that it is set up, from which image, and what setting up again keeps.
std::string installed_note(const fs::path& data_folder) {
    const std::optional<install::Installation> installed = install::find_installation(data_folder);
    if (!installed) return {};
    return "The game is already set up in this data folder (disc image: " +
           install::path_to_utf8(installed->disc_image) +
           "). Choosing an image sets it up again; its saves and settings stay. Quit keeps it "
           "as it is.";
}

// True means go on to choose_image, by the button or by a dropped file. Back, Quit and a
// start::run that returns false all give false.
bool SetupScreens::introduce(const fs::path& data_folder) {
    host::set_interactive(true);
    int answer = 0;
    bool focus_first = true;
    // Looked up once, before the loop, so that the data folder is not searched again for every
    // frame.
    const std::string installed = installed_note(data_folder);
    const bool ran = start::run([&] {
        // `answer` is already filled in when this returns true, so the page ends without drawing
        // another frame.
        if (impl_->take_drop_or_back(answer)) return false;
        const GameProfile& profile = page_profile();
        const std::string name = display_name();
        start::begin_panel("##welcome", "Welcome to " + name, "Setup");
        begin_content();
        spacer(0.3f);
        if (!installed.empty()) {
            start::paragraph(installed, kText);
            spacer(0.4f);
        }
        std::string intro = name + " plays " + game_title() +
                            " from your own copy of the game. It needs the disc image of the "
                            "game's PSP disc, " +
                            disc_id() + ", as an .iso file";
        // The sentence ends "as an .iso file." without a hint, and with one goes on after a colon;
        // the hint itself must not bring a full stop.
        intro += profile.dump_hint != nullptr ? ": " + std::string(profile.dump_hint) + "." : ".";
        start::paragraph(intro, kText);
        spacer(0.4f);
        start::paragraph(
            "Choose the image next. " + name +
                " checks that it is the right release, prepares the game from it and, "
                "unless you choose otherwise, copies it into its data folder so the game "
                "keeps working if the original is moved or deleted. Nothing is downloaded.",
            kMuted);
        spacer(0.4f);
        section("Data folder");
        indented_paragraph(install::path_to_utf8(data_folder), kMuted);
        spacer(0.6f);
        // Assigned anew in each frame: 0 keeps the page running. Focus is set in the first frame
        // only, or the user could never move it to the other button.
        answer = choice_buttons("Choose disc image", "Quit", focus_first);
        focus_first = false;
        spacer(0.4f);
        start::paragraph("You can also drop the .iso file onto this window.", kMuted);
        set_help(game_title() + " (" + disc_id() + ") is the only release supported.");
        begin_footer();
        page_hints({{HintAction::confirm, "Select"}, {HintAction::back, "Quit"}});
        end_panel();
        return answer == 0;
    });
    return ran && answer == 1;
}

std::optional<fs::path> SetupScreens::choose_image() {
    // A file dropped on an earlier page is the answer, and no browser opens. Moving out of an
    // optional leaves it engaged, so without the reset the next call would return an emptied path.
    if (impl_->pending_drop) {
        std::optional<fs::path> file = std::move(impl_->pending_drop);
        impl_->pending_drop.reset();
        return file;
    }
    host::set_interactive(true);
    settings::Settings& s = settings::current();
    const fs::path start =
        s.last_folder.empty() ? FileBrowser::home() : install::path_from_utf8(s.last_folder);
    FileBrowser browser(start);
    std::optional<fs::path> result;
    // The return value is not needed: `result` is filled only by a drop or a pick, so every other
    // way out returns an empty optional.
    start::run([&] {
        if (std::optional<fs::path> dropped = start::take_dropped_file()) {
            result = std::move(dropped);
            return false;
        }
        // Back is handed to the browser instead of closing the page; the page ends only when the
        // browser's answer is no longer pending.
        const bool back = back_asked();
        start::begin_panel("##browser", "Choose the disc image", "Setup");
        begin_content();
        const FileBrowser::Result answer = browser.frame(back);
        if (answer == FileBrowser::Result::picked) result = browser.chosen();
        set_help("Look for the .iso image of " + disc_id() +
                 ". Removable drives and SD cards are listed next to Home.");
        begin_footer();
        if (host::input_device() == InputDevice::gamepad)
            page_hints({{HintAction::confirm, "Open"},
                        {HintAction::back, "Up a folder"},
                        {HintAction::alternate, "All files"}});
        else
            page_hints({{HintAction::confirm, "Open"}, {HintAction::back, "Up a folder"}});
        end_panel();
        return answer == FileBrowser::Result::pending;
    });
    // Remembers the folder of a dropped file as well as of a picked one. Leaving without a file
    // keeps the earlier folder.
    if (result) {
        s.last_folder = install::path_to_utf8(result->parent_path());
        settings::save();
    }
    return result;
}

// Returns the chosen storage, or an empty optional when the user goes back to choose another file.
// The space is measured once, before the page opens, so room freed while it is shown does not
// enable the copy.
std::optional<install::ImageStorage> SetupScreens::choose_storage(const fs::path& image,
                                                                  const install::ImageInfo& info,
                                                                  const fs::path& data_folder) {
    const StartServices& services = start_services();
    const std::uint64_t needed = services.space_needed ? services.space_needed(info) : info.size;
    const std::optional<std::uint64_t> free =
        services.free_space ? services.free_space(data_folder) : std::nullopt;
    // Unknown free space does not block the copy. With 1.5 GB needed and 1.2 GB free, it is
    // blocked even if the image itself is only 1 GB.
    const bool can_copy = !(free && *free < needed);
    std::optional<install::ImageStorage> result;
    bool focus_first = true;
    start::run([&] {
        if (back_asked()) return false;
        const std::string name = display_name();
        start::begin_panel("##storage", "Disc image found", "Setup");
        begin_content();
        start::paragraph(game_title() + " (" + disc_id() + "), " + size_text(info.size) +
                             ". It passed its checks.",
                         kGreen);
        spacer(0.2f);
        start::paragraph(install::path_to_utf8(image), kMuted);
        spacer(0.6f);
        start::heading("Keep a copy, or use the image where it is?");
        // The copy is the image's size; the check asks for room to spare beyond it.
        std::string note;
        if (can_copy) {
            note =
                "Recommended. The game keeps working if the original is moved or deleted. "
                "The copy takes " +
                size_text(info.size);
            if (free) note += "; " + size_text(*free) + " free";
            note += ".";
        } else {
            // Reading *free needs no test here: can_copy is false only when the free space is
            // known.
            note = "Not enough free space: the copy takes " + size_text(info.size) + ", and " +
                   size_text(needed) + " must be free for it; " + size_text(*free) +
                   " is free in the data folder.";
        }
        // The first frame focuses the copy button if it can be used, and otherwise the second one;
        // a disabled button should not start with the focus.
        focus_here_if(focus_first && can_copy);
        const std::string copy_label = "Copy it into " + name + "'s data folder";
        if (start::button_row(copy_label.c_str(), !can_copy, note, kText))
            result = install::ImageStorage::copy;
        indented_paragraph(note, can_copy ? kMuted : kRed);
        spacer(0.4f);
        focus_here_if(focus_first && !can_copy);
        if (start::button_row("Use it where it is", false, "", kText))
            result = install::ImageStorage::in_place;
        indented_paragraph("Saves " + size_text(info.size) +
                               ". The image must then stay where it is; if it moves, " + name +
                               " asks you to set up again.",
                           kMuted);
        focus_first = false;
        set_help("Either way, the game's executable is prepared from the image into " + name +
                 "'s data folder.");
        begin_footer();
        page_hints({{HintAction::confirm, "Continue"}, {HintAction::back, "Choose another file"}});
        end_panel();
        return !result;
    });
    return result;
}

// Draws one frame of the progress page and returns false once the worker is done. The references
// belong to run_task and carry the page's state from frame to frame.
bool SetupScreens::Impl::progress_page(const std::string& title, bool& focus_first,
                                       std::int64_t page_start, std::uint64_t& seen_serial,
                                       std::int64_t& step_started) {
    if (task_done.load()) return false;
    // Asking to cancel does not close the page. It stays until the worker has stopped, so that
    // nothing else starts while the task is still unwinding.
    if (back_asked()) cancel_requested = true;
    std::string step;
    std::uint64_t done = 0, total = 0, serial = 0;
    {
        // Copies under the lock and draws after releasing it, so that a report from the worker
        // never waits for a whole frame.
        std::lock_guard lock(progress_mutex);
        step = step_text;
        done = bytes_done;
        total = bytes_total;
        serial = step_serial;
    }
    const std::int64_t now = host::now();
    // A new serial restarts the step's clock, on which the time estimate rests. run_task raises
    // the serial before the page opens, so the first frame normally takes this branch too.
    if (serial != seen_serial) {
        seen_serial = serial;
        step_started = now;
    }
    start::begin_panel("##progress", title, "Setup");
    begin_content();
    spacer(1.5f);
    // Until the first report arrives there is no step text, and the title with an ellipsis stands
    // in for it.
    start::heading(step.empty() ? title + "\xE2\x80\xA6" : step);
    spacer(0.3f);
    const ProgressView view =
        progress_view(done, total, seconds(page_start, now), seconds(step_started, now));
    progress_bar(view.fraction, view.caption);
    record_row(view.pulsing ? "(pulsing)" : view.caption, "caption", {});
    if (!view.estimate.empty()) start::paragraph(view.estimate, kMuted);
    spacer(1.0f);
    focus_here_if(focus_first);
    focus_first = false;
    // Read once, so that the recorded row, the label and the disabled state agree within the frame
    // even if the flag changes.
    const bool cancelling = cancel_requested.load();
    const float width = std::min(ImGui::GetContentRegionAvail().x, 13 * unit());
    record_row(cancelling ? "Cancelling\xE2\x80\xA6" : "Cancel", "button",
               RowOptions{cancelling, "", ""});
    // ImGui takes the id from the part starting at "###", so the button remains the same item when
    // its label changes.
    if (big_button(cancelling ? "Cancelling\xE2\x80\xA6###cancel" : "Cancel###cancel", width, false,
                   cancelling, 0, false))
        cancel_requested = true;
    set_help("Cancelling removes everything this step has written so far.");
    begin_footer();
    page_hints({{HintAction::back, "Cancel"}});
    end_panel();
    return true;
}

// Blocks until the task has ended, and throws in the caller's thread whatever the task threw, a
// cancellation included. One task runs at a time, since the progress state is shared.
void SetupScreens::run_task(const std::string& title, const std::function<void()>& task) {
    {
        std::lock_guard lock(impl_->progress_mutex);
        impl_->step_text.clear();
        impl_->bytes_done = impl_->bytes_total = 0;
        ++impl_->step_serial;
    }
    // Both flags must be cleared before the thread starts: a leftover cancel would stop the new
    // task at its first report, and a leftover done would close its page at once.
    impl_->cancel_requested = false;
    impl_->task_done = false;
    // Needs no lock: the worker writes it before it ends, and it is read only after join.
    std::exception_ptr failure;
    std::thread worker([&] {
        // An exception that leaves a thread's function terminates the program, so each one is
        // caught and carried over.
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        // Comes after the catch, so it is set whether the task succeeded or failed; otherwise a
        // failed task would leave the page open for good.
        impl_->task_done = true;
    });
    bool focus_first = true;
    const std::int64_t page_start = host::now();
    std::uint64_t seen_serial = 0;
    std::int64_t step_started = page_start;
    bool ran = false;
    try {
        ran = start::run([&] {
            return impl_->progress_page(title, focus_first, page_start, seen_serial, step_started);
        });
    } catch (...) {
        // Destroying a joinable thread terminates the program, so the worker is joined before the
        // exception goes on. Asking for the cancel first shortens that wait to the task's next
        // report.
        impl_->cancel_requested = true;
        worker.join();
        throw;
    }
    // The page was ended from outside while the task may still be working. The task is told to
    // stop, but one that finishes without another report still counts as done.
    if (!ran) impl_->cancel_requested = true;
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

// Called from within a task, and the only place where a cancel takes effect: it throws
// InstallCancelled, which unwinds the task and reaches run_task's caller. A task that seldom
// reports is therefore slow to cancel.
void SetupScreens::report_progress(const std::string& step, std::uint64_t done,
                                   std::uint64_t total) {
    // Called outside the lock, so that slow printing does not hold up the page.
    if (const auto& print = start_services().print_progress) print(step, done, total);
    {
        std::lock_guard lock(impl_->progress_mutex);
        // Only a changed text counts as a new step. Repeated reports of "Copying" with growing
        // byte counts keep the step's start time, which the estimate needs.
        if (step != impl_->step_text) ++impl_->step_serial;
        impl_->step_text = step;
        impl_->bytes_done = done;
        impl_->bytes_total = total;
    }
    if (impl_->cancel_requested.load()) throw install::InstallCancelled();
}

// True means choose another file, and a file dropped here is kept for the choose_image call that
// follows.
bool SetupScreens::offer_retry(const std::string& message) {
    // The heading depends on the wording: a message must contain exactly "free space" to be shown
    // as a space problem, so rewording those messages changes the title.
    const bool space_problem = message.find("free space") != std::string::npos;
    int answer = 0;
    bool focus_first = true;
    const bool ran = start::run([&] {
        if (impl_->take_drop_or_back(answer)) return false;
        start::begin_panel("##error",
                           space_problem ? "Not enough free space" : "This file can't be used",
                           "Setup");
        begin_content();
        spacer(0.5f);
        start::paragraph(message, kText);
        spacer(0.8f);
        answer = choice_buttons("Choose another file", "Quit", focus_first);
        focus_first = false;
        set_help(display_name() + " supports only " + game_title() + ", " + disc_id() +
                 ", as an unmodified, uncompressed .iso image.");
        begin_footer();
        page_hints({{HintAction::confirm, "Select"}, {HintAction::back, "Quit"}});
        end_panel();
        return answer == 0;
    });
    return ran && answer == 1;
}

// Ends on the button alone, as this page does not ask for back. The result of start::run is
// ignored because there is nothing left to decide.
void SetupScreens::finished(const fs::path& data_folder) {
    const bool home = page_profile().home_screen;
    const char* word = home ? "Continue" : "Play";
    bool focus_first = true;
    start::run([&] {
        start::begin_panel("##done", "All set", "Setup");
        begin_content();
        spacer(0.5f);
        start::paragraph(
            home ? "The game is ready. Continue opens the home screen, where Play starts "
                   "it; later starts open there too."
                 : "The game is ready. Later starts go straight to it.",
            kGreen);
        spacer(0.3f);
        start::paragraph("In the game, Esc or L3+R3 (both sticks pressed) opens " + display_name() +
                             "'s menu, with the settings and the way back to this setup.",
                         kMuted);
        spacer(0.3f);
        section("Data folder");
        indented_paragraph(install::path_to_utf8(data_folder), kMuted);
        spacer(0.8f);
        focus_here_if(focus_first);
        focus_first = false;
        const float width = std::min(ImGui::GetContentRegionAvail().x, 13 * unit());
        const bool pressed = big_button(word, width, true, false, 0, false);
        begin_footer();
        page_hints({{HintAction::confirm, word}});
        end_panel();
        return !pressed;
    });
    // Undoes the set_interactive(true) of introduce and choose_image once the last page has
    // closed.
    host::set_interactive(false);
}

ProgressView progress_view(std::uint64_t done, std::uint64_t total, double page_seconds,
                           double step_seconds) {
    ProgressView view;
    // A total of 0 or 1 counts as unknown. The fraction then swings between 0 and 1, starting at
    // 0.5 and repeating about every 2.1 seconds, and caption and estimate stay empty.
    if (total < 2) {
        view.pulsing = true;
        view.fraction = static_cast<float>(0.5 + 0.5 * std::sin(3 * page_seconds));
        return view;
    }
    // The total is at least 2 here, so the division is defined. 25,000,000 of 100,000,000 gives
    // 0.25 and the caption "25%   25 MB of 100 MB".
    const float f = static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
    view.fraction = f;
    char text[96];
    // Cut down, not rounded: 0.999 shows as 99%.
    const int percent = static_cast<int>(f * 100);
    // Below a million bytes the sizes would say little, as 400,000 would read "0 MB", so only the
    // percentage is shown.
    if (total >= 1'000'000)
        std::snprintf(text, sizeof text, "%d%%   %s of %s", percent, megabytes_text(done).c_str(),
                      megabytes_text(total).c_str());
    else
        std::snprintf(text, sizeof text, "%d%%", percent);
    view.caption = text;
    // Waits for over 2% and 2 seconds, as an earlier rate says little; this also keeps the divisor
    // above zero. At 0.25 after 10 seconds the rest takes 0.75 * 10 / 0.25 = 30 seconds. The
    // step's time is used, not the page's, so earlier steps do not distort the rate.
    if (f > 0.02f && step_seconds > 2) {
        std::snprintf(text, sizeof text, "About %d s left",
                      static_cast<int>(std::ceil((1 - f) * step_seconds / f)));
        view.estimate = text;
    }
    return view;
}

std::string megabytes_text(std::uint64_t bytes) {
    char text[32];
    // Megabytes of a million bytes, rounded to whole ones: 1,800,000,000 gives "1800 MB".
    std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1'000'000);
    return text;
}

int choice_buttons(const char* first, const char* second, bool focus) {
    spacer(0.4f);
    const float u = unit();
    // Half the width after a gap of 0.6 units, at most 13 units: with a unit of 20, a width of 500
    // gives 244 for each button and a width of 800 gives the cap of 260.
    const float w = std::min((ImGui::GetContentRegionAvail().x - 0.6f * u) * 0.5f, 13 * u);
    focus_here_if(focus);
    const bool one = big_button(first, w, true, false, 0, false);
    ImGui::SameLine(0, 0.6f * u);
    const bool two = big_button(second, w, false, false, 0, false);
    // Both buttons are drawn before the answer is worked out, so neither drops out of a frame. If
    // both reported a press, the second would win.
    return two ? 2 : one ? 1 : 0;
}

std::unique_ptr<install::InstallerUi> make_setup_screens() {
    if (!start::available()) return nullptr;
    return std::make_unique<SetupScreens>();
}

}  // namespace varnel::ui
