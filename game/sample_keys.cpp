/*
 * Answers the sample's request for a button label: the mask picks an action, bound_name finds its
 * key or pad label, font_text makes it drawable, and the result is copied into guest memory. The
 * binding is looked up on each call, not kept here.
 */
#include "game/sample_keys.h"

#include <span>

#include "game/controller_prompts.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "input/bindings.h"
#include "runtime/memory/memory.h"
#include "settings/settings.h"

namespace varnel::tq::sample_keys {
namespace {

constexpr std::uint32_t kCross = 0x4000;
constexpr std::uint32_t kCircle = 0x2000;
constexpr std::size_t kLongest = 15;

// On the keyboard a key before a mouse button: the sample's line names what the hands are on.
std::string bound_name(input::Action action) {
    if (controller_prompts::current_family() != controller_prompts::Family::keyboard)
        return controller_prompts::mapped_single_label(action);
    const input::KeyPair& keys = settings::current().key_bindings[static_cast<std::size_t>(action)];
    // The pair is searched in order for a set key numbered below the mouse buttons; when there is
    // none, the mapped label is the answer.
    for (const std::uint16_t key : keys)
        if (key != input::no_key && key < input::mouse_button(1)) return input::name(key);
    return controller_prompts::mapped_single_label(action);
}

std::uint32_t sample_button_name(quorvex::GuestMemory& memory, std::uint32_t mask,
                                 std::uint32_t buffer, std::uint32_t size) {
    if (mask != kCross && mask != kCircle) return 0;
    const std::string name =
        font_text(bound_name(mask == kCross ? input::Action::cross : input::Action::circle));
    // Counts the NUL: "ENTER" needs 6 bytes, and with size 5 nothing is written. Sixteen bytes are
    // enough for every name.
    const auto length = static_cast<std::uint32_t>(name.size() + 1);
    if (size < length || !memory.contains(buffer, length)) return 0;
    memory.copy_in(buffer, std::span(reinterpret_cast<const std::uint8_t*>(name.c_str()), length));
    return length;
}

}  // namespace

std::string font_text(std::string_view name) {
    std::string text;
    // Cut before mapping, with one character out per byte in: "Left Ctrl" becomes "LEFT CTRL", and
    // a two-byte UTF-8 letter becomes two spaces.
    for (const char c : name.substr(0, kLongest)) {
        if (c >= 'a' && c <= 'z')
            text += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '.' ||
                 c == '-' || c == '/')
            text += c;
        else
            text += ' ';
    }
    return text;
}

void register_services(HleRegistrar& registrar) {
    registrar.bind(module_name, button_name_nid, bind_hle<&sample_button_name>());
}

}  // namespace varnel::tq::sample_keys
