// Every case of a game-layer test program runs inside a guest run, as the game's hooks do: when
// no guest system is up as a case starts, the program's own run is made current. That run lasts
// for the whole program, so cases see what earlier ones left as they always have; a case that
// wants a clean run builds a guest system or a run scope of its own.
#include <gtest/gtest.h>

#include "hle/kernel/kernel.h"

namespace {

class ProgramRun : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        if (varnel::RunningKernel::find() == nullptr) varnel::set_current_kernel(&kernel_);
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        if (varnel::RunningKernel::find() == &kernel_) varnel::set_current_kernel(nullptr);
    }

private:
    varnel::Kernel kernel_;
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProgramRun);
    return true;
}();

}  // namespace
