// Linked into the program only: the dump environment is settled before main, ahead of the
// renderer and the texture packs that read it.
#include "mods/texture_dump.h"

namespace {

[[maybe_unused]] const bool texture_dump_on = varnel::tq::apply_texture_dump();

}  // namespace
