// Arbitrary bytes as a font file: loaded as the chosen font, measured and rendered.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fonts/font_engine.h"
#include "fonts/font_engine_testing.h"
#include "fonts/font_settings.h"

namespace {

const std::string& font_path() {
    static const std::string path = "/tmp/skrq-font-fuzz-" + std::to_string(::getpid()) + ".ttf";
    return path;
}

}  // namespace

// The engine reports every choice on standard output; the fuzzer's own output is on stderr.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnel::fonts;
    const std::string& path = font_path();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    // The input is the only font: it is measured for the baseline and sized as the reference.
    reset_font_engine(FontSources{{path}, {}});
    set_weight_setting(size % 3);
    if (ready()) {
        for (std::uint32_t code : {0x20u, 0x41u, 0x67u, 0x7Eu, 0x3042u, 0x9F8Du}) {
            metrics(code);
            render(code, 0.3f, 0.7f);
        }
    }
    ::unlink(path.c_str());
    return 0;
}
