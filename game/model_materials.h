#pragma once
// The model viewer's replacement materials: a worker thread looks every textured mesh of a
// captured model up in the active texture pack and hands back a copy of the scene with the
// replacement texels. The pack's folder and configuration files are watched, and a change raises
// the generation so that the viewer asks again.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/model.h"

namespace varnel::tq::model {

struct MaterialResult {
    std::uint64_t generation = 0;
    std::uint64_t request_id = 0;
    std::vector<Mesh> meshes;
    std::uint32_t replaced = 0;                  // meshes that got a replacement
    std::vector<std::filesystem::path> sources;  // replacement images looked at
};

class MaterialLoader {
public:
    struct Impl;

    // Starts the worker; throws when it cannot.
    explicit MaterialLoader(std::string game_id);
    ~MaterialLoader();
    MaterialLoader(const MaterialLoader&) = delete;
    MaterialLoader& operator=(const MaterialLoader&) = delete;

    // Once per interface frame: the wanted state; returns the configuration generation.
    std::uint64_t configure(bool enabled, const std::filesystem::path& folder);
    // The newest request of a slot replaces any pending one; slots above 2 and null scenes are
    // ignored.
    void request(std::uint32_t slot, std::uint64_t request_id, std::shared_ptr<const Scene> scene);
    // The slot's result when it answers this request at the current generation.
    std::optional<MaterialResult> take(std::uint32_t slot, std::uint64_t request_id);

private:
    std::unique_ptr<Impl> impl_;
};

// The monotonic clock of `configure`'s polling, in nanoseconds; an empty function restores the
// steady clock.
void set_material_clock(std::function<std::int64_t()> clock);

}  // namespace varnel::tq::model
