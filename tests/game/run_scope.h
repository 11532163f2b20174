#pragma once
// A guest run for game-layer code called without a guest system, as tests and benchmarks call
// the hooks: while a scope lives, a kernel of its own is the current one, so the game layer's
// state of the run belongs to it and goes when the scope ends. Where a run goes on already the
// scope leaves it be.

#include <memory>

#include "hle/kernel/kernel.h"

namespace skrq_test {

class RunScope {
public:
    RunScope() {
        if (varnel::RunningKernel::find() != nullptr) return;
        kernel_ = std::make_unique<varnel::Kernel>();
        varnel::set_current_kernel(kernel_.get());
    }
    ~RunScope() = default;  // the kernel lets go of being current as it is destroyed
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    // True when this scope made the run.
    bool owns_run() const { return kernel_ != nullptr; }

private:
    std::unique_ptr<varnel::Kernel> kernel_;
};

}  // namespace skrq_test
