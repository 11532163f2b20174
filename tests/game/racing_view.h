#pragma once
// A memory view whose every load takes the slow path, so that a test can act in the middle of a
// hook's reads: the action runs once, when the hook first loads from the chosen address (or on
// the first load of all when the address is 0), before that load answers.

#include <functional>

#include "tests/support/guest_fixture.h"

namespace skrq_test {

class RacingView {
public:
    RacingView(GuestFixture& guest, std::uint32_t at, std::function<void()> action)
        : guest_(guest), at_(at), action_(std::move(action)) {}

    // The view handed to the hook; every load is slow.
    quorvex::AotFastView view() {
        return quorvex::AotFastView(this, &paths, nullptr, 0, 0, 0, true);
    }
    bool fired() const { return fired_; }
    int loads() const { return loads_; }

private:
    void seen(std::uint32_t address) {
        ++loads_;
        if (fired_ || (at_ != 0 && address != at_)) return;
        fired_ = true;
        action_();
    }
    static RacingView& self(void* owner) { return *static_cast<RacingView*>(owner); }
    static std::uint8_t load8(void* o, std::uint32_t a) {
        self(o).seen(a);
        return self(o).guest_.memory.load8(a);
    }
    static std::uint16_t load16(void* o, std::uint32_t a) {
        self(o).seen(a);
        return self(o).guest_.memory.load16(a);
    }
    static std::uint32_t load32(void* o, std::uint32_t a) {
        self(o).seen(a);
        return self(o).guest_.memory.load32(a);
    }
    static void store8(void* o, std::uint32_t a, std::uint8_t v) {
        self(o).guest_.memory.store8(a, v);
    }
    static void store16(void* o, std::uint32_t a, std::uint16_t v) {
        self(o).guest_.memory.store16(a, v);
    }
    static void store32(void* o, std::uint32_t a, std::uint32_t v) {
        self(o).guest_.memory.store32(a, v);
    }
    static constexpr quorvex::AotSlowPaths paths = {load8,  load16,  load32,
                                                    store8, store16, store32};

    GuestFixture& guest_;
    std::uint32_t at_;
    std::function<void()> action_;
    bool fired_ = false;
    int loads_ = 0;
};

}  // namespace skrq_test
