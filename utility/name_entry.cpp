/*
 * Answers the keyboard dialog's two questions from settings::current() on each call, keeping no
 * copy; any entry mode other than fixed counts as keyboard.
 */
#include "utility/name_entry.h"

#include "settings/settings.h"

namespace varnel {

NameEntry name_entry() {
    return settings::current().name_entry == settings::NameEntry::fixed ? NameEntry::fixed
                                                                        : NameEntry::keyboard;
}

std::string preset_name() {
    const std::string& name = settings::current().name;
    return name.empty() ? settings::game_default_name() : name;
}

}  // namespace varnel
