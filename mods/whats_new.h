#pragma once
// The What's new page: the notes of the running version from the update check, else from the
// cache of an earlier run, else from "WHATSNEW.md" beside the program.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::tq {

enum class NotesSource { none, update_check, cache, program_folder };

struct PageNotes {
    NotesSource source = NotesSource::none;
    std::string text;
};

struct WhatsNewPage {
    PageNotes notes;
    bool done = false;
    bool focus = true;
};

// How the page shows one line of notes (without its line feed).
enum class LineKind { gap, heading, plain };
struct NotesLine {
    LineKind kind;
    std::string text;
};
NotesLine notes_line(std::string_view line);
// The lines of the notes as the page shows them: a plain line that starts no list item
// continues the plain line before it.
std::vector<NotesLine> notes_paragraphs(std::string_view text);

bool whats_new_due();
bool show_whats_new_page();

PageNotes load_page_notes();
// One frame of the page; `back` is the layer's Back of this frame. False once the user left.
bool whats_new_frame(WhatsNewPage& page, bool back);

// Runs a page's frames until it ends: the interface layer's run loop. The argument is one
// frame, given the frame's Back; the result is the run's (true: left, false: window closed).
using PageRunner = std::function<bool(const std::function<bool(bool back)>& frame)>;
void set_page_runner(PageRunner runner);

}  // namespace varnel::tq
