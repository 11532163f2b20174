// An overlay library built for an older host: both exports, but a record of layout version 1.
#include "overlay/overlay_info.h"

namespace {
constexpr varnel::OverlayInfo kRecord{1, 0x09A5F300, 0x80, 0x40, 0x1122334455667788ull, "old_task"};
}

extern "C" __attribute__((visibility("default"))) const varnel::OverlayInfo* varnel_overlay_info() {
    return &kRecord;
}
extern "C" __attribute__((visibility("default"))) void varnel_register_overlay(
    quorvex::CorpusRuntime&) {}
