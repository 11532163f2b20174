#pragma once
// The game layer's state of one run: what its features learn from the guest and keep between
// calls (guest addresses, events, snapshots, installed hooks, counters and caches of guest data).
// One GameRun is a part of the run's kernel, so it is made when a feature first needs it and
// destroyed as the run ends; a second run in the same process starts from nothing. Each feature
// keeps its own part in it. What stays process-wide in a feature says why beside it: the user's
// options, mirrors of the settings, caches of host files, test seams and trace throttles.

#include "hle/kernel/run_parts.h"

namespace varnel::tq {

class GameRun : public RunPart {
public:
    // The feature's part of this run (any default-constructible type), made on the first call.
    template <typename Part>
    Part& get() {
        return parts_.get<Slot<Part>>().part;
    }
    // The part if it was made, else null.
    template <typename Part>
    Part* find() const noexcept {
        Slot<Part>* slot = parts_.find<Slot<Part>>();
        return slot != nullptr ? &slot->part : nullptr;
    }

private:
    template <typename Part>
    struct Slot : RunPart {
        Part part{};
    };
    RunParts parts_;
};

// The game run of the guest run going on now. Between runs it throws quorvex::Error, as
// kernel() does: the guest's hooks are only ever called during a run.
GameRun& game_run();
// The same, or null between runs: for the interface's calls, which may come when no game runs.
GameRun* current_game_run() noexcept;

// A feature's part of the current run (made on first use); throws between runs.
template <typename Part>
Part& run_part() {
    return game_run().get<Part>();
}
// A feature's part of the current run, made on first use; null between runs.
template <typename Part>
Part* run_part_if_running() noexcept {
    GameRun* run = current_game_run();
    return run != nullptr ? &run->get<Part>() : nullptr;
}

}  // namespace varnel::tq
