#include "utility/register_utility.h"

#include "utility/dialog_services.h"

namespace varnel {

void register_utility(HleRegistrar& registrar, const std::filesystem::path&) {
    register_osk_dialog(registrar);
    register_msg_dialog(registrar);
    register_gamedata_dialog(registrar);
}

}  // namespace varnel
