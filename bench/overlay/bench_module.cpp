// A generated module of the size of the package's largest overlay (guest size 0x1B1D00, 109
// unit windows): the frame around windows of straight-line code, for timing installation.

#include "overlay/module.h"
#include "overlay_identity.h"

namespace {

struct BenchTask : ModuleIdentity {
    template <std::uint32_t K>
    static void unit(quorvex::CorpusRuntime& runtime, quorvex::AllegrexContext& context,
                     std::uint16_t block, const quorvex::AotFastView&) {
        varnel::overlay::UnitDispatch<varnel::overlay::UnitWindow<BenchTask, K>> dispatch(context,
                                                                                          block);
        if (dispatch.resolve(runtime)) dispatch.leave_window();
    }
};

static_assert(varnel::overlay::Frame<BenchTask>::windows == 109);

}  // namespace

VARNEL_OVERLAY_MODULE(BenchTask)
