// The font list while the catalogue of installed fonts is still being scanned: "Looking for
// installed fonts…" shows under the rows until the scan ends. This program stands in for open()
// so that the scan waits at a font file of the player's folder until the test lets it go.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "fonts/font_catalog.h"
#include "platform/font_folders.h"
#include "tests/ui/font_rows_fixture.h"

namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool open = false;
};

Gate& gate() {
    static Gate instance;
    return instance;
}

}  // namespace

// Every open() of this program: the held font waits for the gate, the rest go straight through.
extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (std::string_view(path).ends_with("/held.ttf")) {
        Gate& g = gate();
        std::unique_lock lock(g.mutex);
        g.reached = true;
        g.changed.notify_all();
        g.changed.wait(lock, [&] { return g.open; });
    }
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

namespace varnel::ui {
namespace {

// The glyphs of the last frame in drawing order, spaces left out: a glyph's quad starts with its
// atlas corners in its first and third vertex. Characters the font lacks read as its fallback.
std::string drawn_glyphs() {
    const ImFont* font = ImGui::GetFont();
    std::string glyphs;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
        for (int i = 0; i + 2 < v.Size; ++i) {
            for (const ImFontGlyph& g : font->Glyphs) {
                if (!g.Visible || v[i].uv.x != g.U0 || v[i].uv.y != g.V0 || v[i + 2].uv.x != g.U1 ||
                    v[i + 2].uv.y != g.V1)
                    continue;
                glyphs += g.Codepoint < 0x80 ? static_cast<char>(g.Codepoint) : '?';
                i += 3;
                break;
            }
        }
    }
    return glyphs;
}

TEST_F(Rows, LookingForInstalledFontsWhileTheScanRuns) {
    platform::override_system_font_folders(std::vector<std::string>{});
    const std::filesystem::path folder = fonts::user_font_folder();
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "held.ttf") << std::string(4096, 'x');

    frame(page);  // the rows start the scan
    {
        Gate& g = gate();
        std::unique_lock lock(g.mutex);
        ASSERT_TRUE(g.changed.wait_for(lock, std::chrono::seconds(30), [&] { return g.reached; }));
    }
    activate("Font");
    ASSERT_TRUE(font_list_open());
    frame(page);
    EXPECT_NE(drawn_glyphs().find("Lookingforinstalledfonts"), std::string::npos) << drawn_glyphs();

    {
        const std::lock_guard lock(gate().mutex);
        gate().open = true;
    }
    gate().changed.notify_all();
    bool complete = false;
    for (int i = 0; i < 3000 && !complete; ++i) {
        fonts::catalog(complete);
        if (!complete) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(complete);
    frame(page);
    const std::string after = drawn_glyphs();
    EXPECT_EQ(after.find("Looking"), std::string::npos) << after;
    EXPECT_NE(after.find("Default:"), std::string::npos) << after;
    platform::override_system_font_folders(std::nullopt);
}

}  // namespace
}  // namespace varnel::ui
