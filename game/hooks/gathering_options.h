#pragma once
// The kind switches both gathering overlays keep in "launcher.ini": one key per kind of gathering
// point, whose "0" hides that kind's icons, read once and written from the settings page at each
// toggle. Main thread only.

#include <cstdint>
#include <span>
#include <string>

namespace varnel::tq::gathering {

struct KindOption {
    std::uint32_t kind;  // bit `kind` of the filter shows it
    const char* key;
    const char* label;
};

// The filter with every kind stored as "0" taken out of `shown`.
std::uint32_t read_kind_filters(std::span<const KindOption> kinds, std::uint32_t shown);

// A checkbox per kind, in the order given; a toggle is written at once and changes the filter
// returned only when it was. `message` becomes `failed` after a failed write, empty after a good
// one.
std::uint32_t kind_checkboxes(std::span<const KindOption> kinds, std::uint32_t shown,
                              const char* failed, std::string& message);

}  // namespace varnel::tq::gathering
