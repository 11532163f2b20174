/*
 * Fills the system page's memory-stick slot with a lambda that asks the save store at each call.
 */
#include "app/interface_slots.h"

#include "savedata/launcher_saves.h"
#include "ui/system_page.h"

namespace varnel {

void install_interface_slots() {
    ui::system_face().memory_stick = [] { return savedata::memory_stick(); };
}

}  // namespace varnel
