#pragma once
// Texture dumping: the "texture_dump" line of "launcher.ini", and its effect at program start,
// where the setting becomes the environment that the renderer and the texture packs read.

#include <filesystem>

namespace varnel::tq {

// "texture_dump=1" reads as on, "texture_dump=0" as off, the last such line counting; any
// other spelling, a missing or an unreadable file is off.
bool texture_dump_setting();

// Rewrites "launcher.ini" with every other line kept in order and the setting's line last,
// through "launcher.ini.tmp" and a rename. False when nothing was written: the data folder is
// not created here, and a file that exists but cannot be read is left as it is rather than
// rewritten without its other keys.
bool set_texture_dump_setting(bool on);

// The data folder joined with "TextureDump".
std::filesystem::path texture_dump_folder();

// Turns the setting into SKRQ_TEXTURE_DUMP and SKRQ_TEXTURE_PACK=0 when it is on, leaving set
// values alone; true when dumping is on for this run. Called once before main by the program's
// start-up object.
bool apply_texture_dump();

}  // namespace varnel::tq
