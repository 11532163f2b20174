#pragma once
// Brings the guest operating system up for a loaded executable: prepares the kernel, lets
// every HLE module register in a fixed order, gives every import that nothing implements a
// logging stub, binds the import stubs, writes the boot argument and starts the first thread.

#include "profile/profile_paths.h"

namespace quorvex {
class Runtime;
class Elf32Image;
struct PspImport;
}  // namespace quorvex

namespace varnel {

class GuestSystem;

// Run once per start, after the image is loaded and relocated and the translated code is
// registered, before the runtime runs. Failures are exceptions.
// The guest system's kernel is the run's and its runtime the one the image was loaded into.
void install_system(GuestSystem& system, const quorvex::Elf32Image& image,
                    const ProfilePaths& paths);

// Binds an import that nothing implements to a stub that reports its first call on standard
// error and answers 0.
void register_logging_stub(quorvex::Runtime& runtime, const quorvex::PspImport& import);

}  // namespace varnel
