#pragma once
// The thread-manager module's registration groups, shared by its source files only.

namespace varnel {
class HleRegistrar;
}

namespace varnel::threadman {

void register_threads(HleRegistrar& registrar);
void register_time(HleRegistrar& registrar);
void register_semaphores(HleRegistrar& registrar);
void register_event_flags(HleRegistrar& registrar);
void register_mutexes(HleRegistrar& registrar);
void register_lightweight_mutexes(HleRegistrar& registrar);
void register_stack_extension(HleRegistrar& registrar);
// "sceKernelReceiveMbx" only when the NID table knows it.
void register_mailboxes(HleRegistrar& registrar);
void register_vpls(HleRegistrar& registrar);
void register_fpls(HleRegistrar& registrar);
void register_msg_pipes(HleRegistrar& registrar);
void register_callbacks_and_timers(HleRegistrar& registrar);
// The stack queries and profilers, then the interrupt switches and memory copy and fill.
void register_kernel_library(HleRegistrar& registrar);
void register_thread_stacks(HleRegistrar& registrar);

}  // namespace varnel::threadman
