#pragma once
// The game profile's own hooks that belong to the game layer: the game-load steps run on the
// loaded executable, the aspect of every flip, the scene key of the texture packs' per-scene
// cache and the game's own texts behind translated ones.

#include <cstdint>
#include <span>
#include <string>

namespace quorvex {
class Runtime;
class Elf32Image;
class GuestMemory;
}  // namespace quorvex

namespace varnel::tq {

// One step of a game load; a step whose feature this build lacks has no function yet.
struct GameLoadStep {
    const char* name;
    void (*run)(quorvex::Runtime& runtime, const quorvex::Elf32Image& image);
};
std::span<const GameLoadStep> game_load_steps();

// Runs the game-load steps in order, once the executable is loaded and before its first thread.
void patch_loaded_image(quorvex::Runtime& runtime, const quorvex::Elf32Image& image);
// Shows the game picture at the flip's aspect.
void aspect_frame(quorvex::Runtime& runtime, float aspect);
// 0 when the scene is not recognised, 2^32 for the smithy overlay, else area * 0x10000 + id + 1.
std::uint64_t scene_key(const quorvex::GuestMemory& memory);
// The profile's original-text hook.
std::string original_text(const std::string& text);

}  // namespace varnel::tq
