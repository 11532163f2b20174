// The pin-file reader over arbitrary bytes: it never crashes, and a file it accepts writes back
// to a file that reads as the same recipes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "game/wishlist_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using varnel::tq::wishlist::List;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    List list;
    if (!list.read(in)) {
        if (!list.entries.empty()) std::abort();  // a refused file leaves the list alone
        return 0;
    }
    std::stringstream again;
    list.write(again);
    List back;
    if (!back.read(again) || back.recipes() != list.recipes()) std::abort();
    return 0;
}
