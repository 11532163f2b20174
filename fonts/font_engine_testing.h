#pragma once
// Seams of the font engine for tests and benchmarks: a fresh engine with the default-font
// paths and the shipped fonts replaced.

#include <optional>
#include <string>
#include <vector>

namespace varnel::fonts {

struct FontSources {
    std::vector<std::string> default_paths;
    std::vector<std::string> bundled;
};

// Throws the engine away (fonts, caches, the missing-glyph reports) and makes a new one that
// looks for its default font in `sources`, or in the program's own places when none is given.
// Nothing is chosen until the next call that needs the fonts.
void reset_font_engine(std::optional<FontSources> sources = std::nullopt);

// The baseline row of the current choice.
int baseline();

}  // namespace varnel::fonts
