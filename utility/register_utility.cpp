/*
 * Passes one registrar through four registrations in a fixed order and hands the memory-stick
 * folder to the save-data one alone.
 */
#include "utility/register_utility.h"

#include "utility/dialog_services.h"
#include "utility/savedata_service.h"

namespace varnel {

void register_utility(HleRegistrar& registrar, const std::filesystem::path& memory_stick_root) {
    register_osk_dialog(registrar);
    register_msg_dialog(registrar);
    register_gamedata_dialog(registrar);
    register_savedata(registrar, memory_stick_root);
}

}  // namespace varnel
