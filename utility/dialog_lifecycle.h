#pragma once
// The status machine behind every utility dialog: the numbers the game polls, and a hold that
// keeps a dialog visible while it waits for the player. Main thread only: an answer from the
// interface is applied during the next Update or GetStatus.

#include <cstdint>

namespace varnel {

struct DialogLifecycle {
    static constexpr std::uint32_t kNone = 0;
    static constexpr std::uint32_t kInit = 1;
    static constexpr std::uint32_t kVisible = 2;
    static constexpr std::uint32_t kQuit = 3;
    static constexpr std::uint32_t kFinished = 4;

    std::uint32_t status = kNone;
    bool hold = false;

    // Every InitStart that opens a dialog.
    void start() {
        status = kInit;
        hold = false;
    }

    // The status before the call; then at most one step: 1 -> 2, 2 -> 3 unless held, 4 -> 0.
    std::uint32_t poll() {
        const std::uint32_t before = status;
        if (status == kInit) {
            status = kVisible;
        } else if (status == kVisible) {
            if (!hold) status = kQuit;
        } else if (status == kFinished) {
            status = kNone;
        }
        return before;
    }

    // Ends the dialog from any open status; true only when it had finished normally (status 3).
    bool shutdown() {
        const bool finished = status == kQuit;
        hold = false;
        if (status != kNone) status = kFinished;
        return finished;
    }

    void hold_visible(bool held) { hold = held; }

    // Whether the utility is at work (status 1 or 2): its calls then wait on the console, and
    // the game's other ready threads run meanwhile.
    bool working() const { return status == kInit || status == kVisible; }
};

}  // namespace varnel
