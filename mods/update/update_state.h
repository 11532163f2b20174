#pragma once
// What the update's drawing reads of the update state; internal to the update's sources.

#include <cstdint>
#include <string>

#include "mods/update/self_update.h"

namespace varnel::tq {

struct UpdateTexts {
    std::string latest_tag;
    std::string error_text;
    std::string zip_url;
    std::string newer_version;
};

UpdateTexts update_texts();
void set_update_status(UpdateStatus status);
void start_update_check_thread();
void start_update_download_thread();
// The cheats probe of the hooks; 0 without one.
int update_cheats();
// The newer version the user dismissed in this run (interface thread only).
std::string& dismissed_version();

}  // namespace varnel::tq
