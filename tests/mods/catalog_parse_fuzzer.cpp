// The catalogue reader over arbitrary bytes: it either throws or returns entries that keep the
// catalogue's rules.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "mods/catalog.h"
#include "mods/online_hosts.h"

// Hands each input to the catalogue parser as text and traps if a returned index breaks a rule;
// std::runtime_error is a normal refusal, while any other exception escapes and ends the run. The
// source is built once, on the first input, after the test hosts are set.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const varnel::tq::catalog::Source source = [] {
        varnel::tq::online::Endpoints hosts;
        hosts.web_host = "web.test";
        hosts.raw_host = "raw.test";
        varnel::tq::online::set_endpoints(hosts);
        return varnel::tq::catalog::source_from_url("https://web.test/o/r");
    }();
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        varnel::tq::catalog::Index index = varnel::tq::catalog::parse(text, source);
        if (index.entries.size() > 512) __builtin_trap();
        for (const auto& entry : index.entries) {
            // The upper bound of 2147483648 bytes is itself allowed; zero is not.
            if (entry.bytes == 0 || entry.bytes > 2147483648ULL || entry.sha256.size() != 64 ||
                entry.file.find('/') != std::string::npos)
                __builtin_trap();
        }
    } catch (const std::runtime_error&) {}
    return 0;
}
