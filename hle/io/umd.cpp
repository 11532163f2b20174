// The UMD drive: ready from the start when the run has a disc image, empty otherwise; it never
// changes during the run, so no call waits.
#include "hle/io/io_state.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/kernel.h"

namespace varnel {

namespace {

constexpr std::uint32_t kDriveReady = 0x32;
constexpr std::uint32_t kDriveEmpty = 0x01;
constexpr std::uint32_t kErrorUnknownCallback = 0x800201A1;
constexpr std::uint32_t kErrorWrongDriveState = 0x800201A8;

std::uint32_t& umd_callback(IoState& io) { return io.umd_callback; }

std::uint32_t answer_zero() { return 0; }

}  // namespace

std::uint32_t sceUmdRegisterUMDCallBack(Kernel& kernel, IoState& io, std::uint32_t uid) {
    if (!kernel.callbacks().contains(static_cast<std::int32_t>(uid))) {
        return kErrorUnknownCallback;
    }
    umd_callback(io) = uid;
    kernel.notify_callback(static_cast<std::int32_t>(uid), umd_drive_state(io));
    return 0;
}

std::uint32_t sceUmdUnRegisterUMDCallBack(IoState& io, std::uint32_t uid) {
    if (uid != umd_callback(io)) return kErrorUnknownCallback;
    umd_callback(io) = 0;
    return 0;
}

std::uint32_t sceUmdCheckMedium(IoState& io) { return io.image ? 1 : 0; }

std::uint32_t sceUmdWaitDriveStat(IoState& io, std::uint32_t awaited) {
    return (umd_drive_state(io) & awaited) != 0 ? 0 : kErrorWrongDriveState;
}

std::uint32_t umd_drive_state(IoState& io) { return io.image ? kDriveReady : kDriveEmpty; }

void register_umd(HleRegistrar& registrar) {
    constexpr const char* kModule = "sceUmdUser";
    registrar.add<&answer_zero>(kModule, "sceUmdActivate");
    registrar.add<&answer_zero>(kModule, "sceUmdDeactivate");
    registrar.add<&umd_drive_state>(kModule, "sceUmdGetDriveStat");
    registrar.add<&answer_zero>(kModule, "sceUmdGetErrorStat");
    registrar.add<&sceUmdRegisterUMDCallBack>(kModule, "sceUmdRegisterUMDCallBack");
    registrar.add<&sceUmdUnRegisterUMDCallBack>(kModule, "sceUmdUnRegisterUMDCallBack");
    registrar.add<&sceUmdCheckMedium>(kModule, "sceUmdCheckMedium");
    registrar.add<&sceUmdWaitDriveStat>(kModule, "sceUmdWaitDriveStatCB");
    registrar.add<&sceUmdWaitDriveStat>(kModule, "sceUmdWaitDriveStat");
    registrar.add<&sceUmdWaitDriveStat>(kModule, "sceUmdWaitDriveStatWithTimer");
}

}  // namespace varnel
