// The UMD drive: ready from the start when the run has a disc image, empty otherwise; it never
// changes during the run, so no call waits.
#include "hle/io/io_state.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/sysmem.h"

namespace varnel {

namespace {

constexpr std::uint32_t kDriveReady = 0x32;
constexpr std::uint32_t kDriveEmpty = 0x01;
constexpr std::uint32_t kErrorWrongDriveState = 0x800201A8;

std::uint32_t& umd_callback(IoState& io) { return io.umd_callback; }

std::uint32_t answer_zero() { return 0; }

}  // namespace

// The drive answers an id that names no callback with its own "invalid argument", not the
// kernel's "unknown callback".
std::uint32_t sceUmdRegisterUMDCallBack(Kernel& kernel, IoState& io, std::uint32_t uid) {
    if (!kernel.callbacks().contains(static_cast<std::int32_t>(uid))) return kIoErrorInvalid;
    umd_callback(io) = uid;
    kernel.notify_callback(static_cast<std::int32_t>(uid), umd_drive_state(io));
    return 0;
}

// A program that sets no compiled SDK version (the setter keeps none) gets the callback's id
// back, as programs of SDK versions up to 3.00 do.
// Programs built with an SDK after 3.00 get 0 for a done unregister, older ones the callback's id.
std::uint32_t sceUmdUnRegisterUMDCallBack(Kernel& kernel, IoState& io, std::uint32_t uid) {
    if (uid == 0 || uid != umd_callback(io)) return kIoErrorInvalid;
    umd_callback(io) = 0;
    return compiled_sdk_version(kernel) > 0x03000000 ? 0 : uid;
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
