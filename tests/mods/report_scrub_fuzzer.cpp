// Any text: the scanners give what the reference expressions give, line by line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mods/report_scrub.h"
#include "tests/mods/scrub_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The expressions recurse per character: keep lines short enough for their stack.
    if (size > 512) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (varnel::tq::scrub_text(text, false) != skrq_test::reference_scrub_text(text)) std::abort();
    (void)varnel::tq::scrub_text(text, true);
    (void)varnel::tq::scrub_settings(text);
    return 0;
}
