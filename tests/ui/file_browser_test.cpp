// The file browser on a headless Dear ImGui context over folders made by the test: what is
// listed and hidden, navigation by keys and pad, focus after each listing, and the desktop
// dialog's face with a fake "zenity" first on PATH.

#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ui/file_browser.h"
#include "ui/interface_frame.h"
#include "ui/widgets.h"

namespace varnel::ui {
namespace {

namespace fs = std::filesystem;
// Exercises the in-window file browser on an ImGui context with no renderer, over folders made
// under a temporary root. Tests place the focus or set input directly in ImGui's state, call
// `frame`, then compare the browser's entries, folder, note and result with what they expect. Row
// IDs are rebuilt by `row_id` the way ImGui hashes them, so a frame must have created the list
// window before a row can be focused. The environment, the ImGui context and `interface_frame()`
// are shared by the process, so the fixture sets them up afresh for each test.
constexpr int kBackspace = 5;

TEST(HumanSize, DecimalUnits) {
    // The unit is chosen before rounding, so 999999999 is 999.999999 MB and prints as "1000 MB",
    // not "1.0 GB". Exact halves go to the even number: 2.5 MB gives 2 and 3.5 MB gives 4. Only GB
    // has a decimal, and it is the largest unit.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 bytes"},         {999, "999 bytes"},     {1000, "1 KB"},
        {999499, "999 KB"},     {2500000, "2 MB"},      {3500000, "4 MB"},
        {4700000000, "4.7 GB"}, {999999999, "1000 MB"}, {UINT64_MAX - 1, "18446744073.7 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(human_size(bytes), text) << bytes;
}

struct Browser : ::testing::Test {
    fs::path root;
    std::string old_path;

    void SetUp() override {
        // The process ID keeps test processes running at the same time out of each other's
        // folders.
        root = fs::temp_directory_path() / ("skrq-browser-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("SKRQ_INTERNAL_FILE_BROWSER", "", 1);
        ::unsetenv("GAMESCOPE_WAYLAND_DISPLAY");
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {1280, 720};
        io.DeltaTime = 1.0f / 60;
        // Stops ImGui from loading or writing its settings file, which would carry window state
        // between runs.
        io.IniFilename = nullptr;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        // This ImGui reads keys through a map into `KeysDown`; any free index would do, as long as
        // the tests press the same one.
        io.KeyMap[ImGuiKey_Backspace] = kBackspace;
        io.KeyMap[ImGuiKey_Space] = kBackspace + 1;
        unsigned char* pixels;
        int w, h;
        // ImGui needs a built font atlas before the first NewFrame. Nothing is drawn to a screen,
        // so the pixels are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        interface_frame() = InterfaceFrame{};
    }
    void TearDown() override {
        ImGui::DestroyContext();
        ::setenv("PATH", old_path.c_str(), 1);
        ::unsetenv("SKRQ_INTERNAL_FILE_BROWSER");
        fs::remove_all(root);
    }

    void make_files(const fs::path& folder, const std::vector<std::string>& names) {
        fs::create_directories(folder);
        for (const std::string& name : names) {
            // A trailing slash asks for a folder, so names must not be empty. Files get the four
            // bytes "data", the size the listing test expects.
            if (name.back() == '/')
                fs::create_directories(folder / name.substr(0, name.size() - 1));
            else
                std::ofstream(folder / name) << "data";
        }
    }

    static std::vector<std::string> names(const FileBrowser& b) {
        std::vector<std::string> out;
        // Adds the same slash to folders, so expected lists read like the ones given to
        // `make_files`.
        for (const auto& e : b.entries()) out.push_back(e.name + (e.is_folder ? "/" : ""));
        return out;
    }

    FileBrowser::Result frame(FileBrowser& b, bool back = false,
                              const std::function<void()>& before = {}) {
        ImGui::NewFrame();
        reset_frame_help();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        // Runs inside the open window, after NewFrame and before the browser, for state that
        // NewFrame would overwrite.
        if (before) before();
        const FileBrowser::Result result = b.frame(back);
        ImGui::End();
        ImGui::Render();
        // A pad press lasts one frame; left set, the next frame would toggle the listing again.
        interface_frame().pad_pressed = 0;
        return result;
    }

    static ImGuiWindow* entries_window() {
        // ImGui names a child window from its parent, its label and an ID, so the list is found by
        // the middle part. The result is null until a frame has drawn it.
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string(w->Name).find("/entries_") != std::string::npos) return w;
        return nullptr;
    }
    static ImGuiID row_id(const char* id, int index = -1) {
        ImGuiWindow* child = entries_window();
        if (child == nullptr) return 0;
        ImGuiID seed = child->ID;
        // Repeats ImGui's ID stack: the window's ID, then the pushed row number, then the label.
        // Rows outside the numbered list, such as "##parent", skip the middle step with -1.
        if (index >= 0) seed = ImHashData(&index, sizeof index, seed);
        return ImHashStr(id, 0, seed);
    }
    // Focuses a row between frames and activates it in the next one.
    FileBrowser::Result activate(FileBrowser& b, ImGuiID id) {
        ImGui::SetFocusID(id, entries_window());
        // ImGui activates the focused item from navigation input only while its highlight is on.
        GImGui->NavDisableHighlight = false;
        ImGuiIO& io = ImGui::GetIO();
        io.NavInputs[ImGuiNavInput_Activate] = 1;
        const FileBrowser::Result r = frame(b);
        io.NavInputs[ImGuiNavInput_Activate] = 0;
        return r;
    }
    FileBrowser::Result backspace(FileBrowser& b) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[kBackspace] = true;
        const FileBrowser::Result r = frame(b);
        io.KeysDown[kBackspace] = false;
        // A frame with the key up, so that the next call counts as a new press. The result
        // returned is that of the frame with the key down.
        frame(b);
        return r;
    }
};

TEST_F(Browser, ListsFoldersFirstAndHidesOtherFiles) {
    const fs::path dir = root / "games";
    make_files(dir, {"b.ISO", "a.iso", "notes.txt", "Zeta/", "alpha/", ".secret.iso", ".cache/"});
    FileBrowser b(dir);
    ASSERT_TRUE(b.in_window());
    // Folders come first and case does not affect the order: "alpha" stands before "Zeta", "a.iso"
    // before "b.ISO".
    EXPECT_EQ(names(b), (std::vector<std::string>{"alpha/", "Zeta/", "a.iso", "b.ISO"}));
    // Only notes.txt counts; names starting with a dot are left out without being counted.
    EXPECT_EQ(b.hidden(), 1u);
    EXPECT_EQ(b.note(), "1 other file is hidden; only .iso images are listed.");
    EXPECT_TRUE(b.entries()[2].pickable);
    EXPECT_FALSE(b.entries()[0].pickable);
    EXPECT_EQ(b.entries()[2].size, 4u);
    EXPECT_EQ(b.places().front().name, "Home");
    EXPECT_EQ(frame(b), FileBrowser::Result::pending);

    // The pad's upper face button shows every file; the hidden note goes.
    interface_frame().pad_pressed = 1u << SDL_CONTROLLER_BUTTON_Y;
    frame(b);
    EXPECT_TRUE(b.showing_all());
    EXPECT_EQ(names(b),
              (std::vector<std::string>{"alpha/", "Zeta/", "a.iso", "b.ISO", "notes.txt"}));
    EXPECT_FALSE(b.entries()[4].pickable);
    EXPECT_EQ(b.note(), "");
    // The listing changed during the previous frame, so it is drawn once more before a row of it
    // is focused.
    frame(b);
    // Not being pickable marks the file as outside the filter, yet once all files are shown it can
    // still be chosen.
    EXPECT_EQ(activate(b, row_id("##entry", 4)), FileBrowser::Result::picked);
    EXPECT_EQ(b.chosen(), dir / "notes.txt");
}

TEST_F(Browser, NotesOfEmptyAndFilteredFolders) {
    struct Case {
        std::vector<std::string> files;
        const char* note;
    };
    const Case cases[] = {
        {{}, "No folders or disc images here."},
        {{".only-dots"}, "No folders or disc images here."},
        {{"a.txt", "b.bin"},
         "No folders or disc images here. 2 other files are hidden; only .iso images are listed."},
        {{"x.iso"}, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A folder per case, so that files of one do not change the counts of the next.
        const fs::path dir = root / ("case" + std::to_string(n++));
        make_files(dir, c.files);
        FileBrowser b(dir);
        EXPECT_EQ(b.note(), c.note) << dir;
    }
}

TEST_F(Browser, NamesShowWhole) {
    // Names with "##", "%" or bytes that are not UTF-8 draw as many glyphs as plain names of
    // the same length: nothing is cut or read as a format.
    make_files(root / "odd", {"100%.iso", "a##b.iso", "bad\xFF\xFE.iso"});
    make_files(root / "plain", {"100X.iso", "aXXb.iso", "badXX.iso"});
    std::vector<int> counts;
    for (const char* folder : {"odd", "plain"}) {
        FileBrowser b(root / folder);
        frame(b);
        frame(b);
        ImGuiWindow* child = entries_window();
        ASSERT_NE(child, nullptr);
        // Each visible glyph adds four vertices, so equal buffers mean equally many glyphs. A name
        // cut at "##" would give fewer, and each invalid byte has to draw one replacement glyph to
        // match its X.
        counts.push_back(child->DrawList->VtxBuffer.Size);
    }
    EXPECT_EQ(counts[0], counts[1]);
    FileBrowser b(root / "odd");
    EXPECT_EQ(names(b), (std::vector<std::string>{"100%.iso", "a##b.iso", "bad\xFF\xFE.iso"}));
}

TEST_F(Browser, BackspaceGoesUpAndClosesAtTheRoot) {
    const fs::path dir = root / "top" / "inner";
    make_files(dir, {"x.iso"});
    // The siblings put "inner" at index 1, between "aaa" and "zzz", so focus returning to it
    // cannot be mistaken for focus on the first row.
    make_files(root / "top", {"aaa/", "zzz/"});
    FileBrowser b(dir);
    frame(b);
    frame(b);  // the focus must hold past the window's first frame
    EXPECT_EQ(GImGui->NavId, row_id("##parent"));
    EXPECT_EQ(backspace(b), FileBrowser::Result::pending);
    EXPECT_EQ(b.folder(), root / "top");
    // The folder just left has the focus.
    frame(b);
    EXPECT_EQ(GImGui->NavId, row_id("##entry", 1));

    FileBrowser at_root("/");
    frame(at_root);
    EXPECT_EQ(backspace(at_root), FileBrowser::Result::closed);
    // With a text field taking the keyboard, Backspace is the field's.
    FileBrowser inner(dir);
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[kBackspace] = true;
    // NewFrame resets this flag, so it has to be set within the frame, before the browser checks
    // for Backspace.
    frame(inner, false, [] { ImGui::GetIO().WantTextInput = true; });
    io.KeysDown[kBackspace] = false;
    EXPECT_EQ(frame(inner, true), FileBrowser::Result::pending);
    // One level up, from the `back` argument alone. Had Backspace worked as well, the browser
    // would be at `root` by now.
    EXPECT_EQ(inner.folder(), root / "top");
}

TEST_F(Browser, FolderModeChoosesTheShownFolder) {
    const fs::path dir = root / "saves";
    make_files(dir, {"SAVE0/", "SAVE1/", "x.iso"});
    FileBrowser::Options options;
    options.filter_name = "folders";
    options.description = "folders";
    options.empty_text = "No folders here.";
    options.choose_label = "Import from this folder";
    // Decides which folders can be picked from their row: SAVE1 is picked when activated, SAVE0 is
    // opened.
    options.accept_folder = [](const fs::path& p) { return p.filename() == "SAVE1"; };
    FileBrowser b(dir, std::move(options));
    EXPECT_EQ(names(b), (std::vector<std::string>{"SAVE0/", "SAVE1/"}));
    EXPECT_FALSE(b.entries()[0].pickable);
    EXPECT_TRUE(b.entries()[1].pickable);
    frame(b);
    frame(b);  // the focus must hold past the window's first frame
    EXPECT_EQ(GImGui->NavId, row_id("##choose"));

    // Opening a folder that is not pickable lists it, with the focus back on "##choose".
    EXPECT_EQ(activate(b, row_id("##entry", 0)), FileBrowser::Result::pending);
    EXPECT_EQ(b.folder(), dir / "SAVE0");
    frame(b);
    EXPECT_EQ(GImGui->NavId, row_id("##choose"));
    // The choose row takes the folder being shown, even one that `accept_folder` turns down, as it
    // does SAVE0.
    EXPECT_EQ(activate(b, row_id("##choose")), FileBrowser::Result::picked);
    EXPECT_EQ(b.chosen(), dir / "SAVE0");

    FileBrowser::Options again;
    again.choose_label = "Here";
    again.accept_folder = [](const fs::path& p) { return p.filename() == "SAVE1"; };
    FileBrowser c(dir, std::move(again));
    frame(c);
    EXPECT_EQ(activate(c, row_id("##entry", 1)), FileBrowser::Result::picked);
    EXPECT_EQ(c.chosen(), dir / "SAVE1");
}

TEST_F(Browser, SystemButtonFollowsHelpersAndCompositor) {
    const fs::path dir = root / "g";
    // With no names this only creates the folder.
    make_files(dir, {});
    const fs::path zenity = root / "bin" / "zenity";
    std::ofstream(zenity) << "#!/bin/sh\nexit 1\n";
    fs::permissions(zenity, fs::perms::owner_all);
    struct Case {
        bool helper;
        bool gamescope;
        bool shown;
    };
    // The button needs a helper on PATH and no gamescope session: the second case has the helper
    // but also the compositor, the third has no helper.
    for (const Case c :
         {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
        ::setenv("PATH", c.helper ? (root / "bin").c_str() : "/nonexistent", 1);
        if (c.gamescope) ::setenv("GAMESCOPE_WAYLAND_DISPLAY", "gamescope-0", 1);
        FileBrowser b(dir);
        EXPECT_EQ(b.in_window(), true);
        frame(b);
        // Step right from "##all": the next button is "##system" when it is there.
        ImGuiWindow* page = ImGui::FindWindowByName("page");
        // Focus is set by hand on the button before the one in question, so a single step right
        // decides the result.
        ImGui::SetFocusID(page->GetID("##all"), page);
        frame(b);
        ImGuiIO& io = ImGui::GetIO();
        io.NavInputs[ImGuiNavInput_DpadRight] = 1;
        frame(b);
        io.NavInputs[ImGuiNavInput_DpadRight] = 0;
        // The move is requested in one frame and takes effect in later ones, so the focus is read
        // after two more.
        frame(b);
        frame(b);
        EXPECT_EQ(GImGui->NavId == page->GetID("##system"), c.shown) << c.helper << c.gamescope;
        ::unsetenv("GAMESCOPE_WAYLAND_DISPLAY");
    }
}

}  // namespace
}  // namespace varnel::ui
