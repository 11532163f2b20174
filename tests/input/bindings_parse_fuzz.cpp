// The text form of bindings as users may edit it in "settings.ini": whatever parses must format
// to a text that parses back to the same pair.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "input/bindings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace varnel::input;
    KeyPair keys{};
    if (parse(text, keys)) {
        KeyPair again{1, 1};
        if (!parse(format(keys), again) || again != keys) std::abort();
    }
    PadPair buttons{};
    if (parse_pad(text, buttons)) {
        PadPair again{1, 1};
        if (!parse_pad(format_pad(buttons), again) || again != buttons) std::abort();
    }
    return 0;
}
