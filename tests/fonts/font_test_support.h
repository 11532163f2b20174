#pragma once
// Paths of the fonts the font tests use.

#include <string>

namespace varnel::fonts::testing {

inline const std::string kNoto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline std::string test_font(const std::string& name) {
    return std::string(SKRQ_TEST_FONTS) + "/" + name;
}

}  // namespace varnel::fonts::testing
