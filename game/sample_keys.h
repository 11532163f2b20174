#pragma once
// The built-in sample's one host service: the name of the key or pad button that is bound to a
// console button now, so that the sample's help line shows what to press.

#include <cstdint>
#include <string>
#include <string_view>

namespace varnel {
class HleRegistrar;
}

namespace varnel::tq::sample_keys {

inline constexpr const char* module_name = "SkyreachSample";
inline constexpr std::uint32_t button_name_nid = 0x5A3C0001;

// A binding's name as the sample's font draws it: letters in upper case, digits and ":.-/"
// kept, anything else a space; at most 15 characters.
std::string font_text(std::string_view name);

// Binds "SkyreachSample" 0x5A3C0001: (button mask, buffer, size) -> the length of the name
// written there with its NUL, for the cross (0x4000) and circle (0x2000) buttons; 0 for another
// mask or a buffer that does not hold the name.
void register_services(HleRegistrar& registrar);

}  // namespace varnel::tq::sample_keys
