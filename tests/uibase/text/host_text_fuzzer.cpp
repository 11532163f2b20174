// Feeds arbitrary bytes to the text-file reader through a provider, then looks texts up.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "uibase/text/host_text.h"

namespace {

std::filesystem::path fuzz_file() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("host_text_fuzz_" + std::to_string(::getpid()) + ".txt");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace host_text = varnel::ui::host_text;
    static const bool once = [] {
        // The reader's line notes would flood the log; sanitizer reports still reach fd 2.
        static std::ofstream sink("/dev/null");
        std::cerr.rdbuf(sink.rdbuf());
        host_text::set_provider([] { return std::vector<std::filesystem::path>{fuzz_file()}; });
        return true;
    }();
    (void)once;
    std::ofstream(fuzz_file(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    host_text::reload();
    const std::vector<std::string> arguments{"{1}", "x"};
    (void)host_text::format("launcher.mods.progress", arguments);
    (void)host_text::cstr("dialog.title.save");
    (void)host_text::value_text(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
