#pragma once
// Screenshot files: the "Screenshots" folder of the user data folder, chosen once a run, and a
// fresh file name for each shot.

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

namespace varnel::gpu {

// Where screenshots may go and the clock that names them; tests install their own. Installing
// forgets the folder chosen so far.
struct ScreenshotPlaces {
    std::function<std::filesystem::path()> data_folder;  // the user data folder
    std::function<std::time_t()> now;                    // the wall clock
};
void set_screenshot_places(ScreenshotPlaces places);

// The path (UTF-8) for the next screenshot: "Emberlight_<local time>.png", with "_2", "_3", ...
// before the ending while the name is taken; empty when no folder can be written.
std::string next_screenshot_path();

// A window capture of `path` is queued to be written (true) or is done with (false); the name
// counts as taken meanwhile.
void note_capture_writing(const std::string& path, bool writing);

// The folder of `next_screenshot_path()`, or an empty path.
std::filesystem::path screenshot_folder();

}  // namespace varnel::gpu
