#pragma once
// What a guest run's services keep between calls. Each service holds its per-run state in one
// struct of its own that derives from RunPart; the kernel of the run owns a RunParts store, which
// makes each part on its first use and destroys them all, newest first, with the kernel. So a
// second guest system starts from nothing, and no service keeps guest-visible state in a static.
//
//     struct IoState : RunPart { std::map<int, OpenFile> files; ... };
//     IoState& io = kernel.parts().get<IoState>();
//
// A typed HLE function may also take the part as a parameter (`IoState& io`); the binder hands
// it the part of the kernel it was bound for (hle/kernel/hle_binder.h).

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace varnel {

// The base of every per-run part: a part is default-constructible and owned by the store.
struct RunPart {
    RunPart() = default;
    virtual ~RunPart() = default;
    RunPart(const RunPart&) = delete;
    RunPart& operator=(const RunPart&) = delete;
};

namespace run_parts_detail {
// A process-wide number per part type, handed out once on first use: a cache of the type's
// slot, the same for every store.
std::size_t next_slot() noexcept;
template <typename Part>
std::size_t slot_of() noexcept {
    static const std::size_t slot = next_slot();
    return slot;
}
}  // namespace run_parts_detail

class RunParts {
public:
    RunParts() = default;
    ~RunParts() { clear(); }
    RunParts(const RunParts&) = delete;
    RunParts& operator=(const RunParts&) = delete;

    // The part of this store, made on the first call.
    template <typename Part>
    Part& get() {
        static_assert(std::is_base_of_v<RunPart, Part>, "a run part derives from RunPart");
        const std::size_t slot = run_parts_detail::slot_of<Part>();
        if (slot >= by_slot.size()) by_slot.resize(slot + 1, nullptr);
        if (by_slot[slot] == nullptr) {
            auto part = std::make_unique<Part>();
            by_slot[slot] = part.get();
            made.push_back(std::move(part));
        }
        return *static_cast<Part*>(by_slot[slot]);
    }

    // The part if it was made, else null: for readers that must not make one.
    template <typename Part>
    Part* find() const noexcept {
        const std::size_t slot = run_parts_detail::slot_of<Part>();
        return slot < by_slot.size() ? static_cast<Part*>(by_slot[slot]) : nullptr;
    }

    // Destroys every part, newest first: a later part may refer to an earlier one.
    void clear() noexcept {
        while (!made.empty()) {
            RunPart* const part = made.back().get();
            for (RunPart*& entry : by_slot)
                if (entry == part) entry = nullptr;
            made.pop_back();
        }
    }

private:
    std::vector<RunPart*> by_slot;
    std::vector<std::unique_ptr<RunPart>> made;
};

}  // namespace varnel
