#pragma once
// The thread-manager module: the console's "ThreadManForUser" and "Kernel_Library" functions,
// each turning the guest's argument registers into operations on the guest kernel.

#include <cstdint>

namespace varnel {

class HleRegistrar;

void register_threadman(HleRegistrar& registrar);

}  // namespace varnel
