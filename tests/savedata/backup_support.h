#pragma once
// Test helpers of the save backups: a fixed time zone, a memory stick with the game's live save
// and a replaceable file operation that is put back afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/file_ops.h"
#include "support.h"

namespace savedata_test {

// Local time is UTC for the test's whole process.
inline void fix_time_zone() {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
}

// 2026-03-04 05:06:07 UTC plus a fraction, so whole seconds have to be taken.
inline std::chrono::system_clock::time_point test_time() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1772600767)) +
           std::chrono::milliseconds(250);
}

// Puts the platform's file operations back when the test ends.
struct ScopedFileOps {
    ScopedFileOps() = default;
    ~ScopedFileOps() { varnel::platform::file_ops() = varnel::platform::system_file_ops(); }
};

inline void write_text(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    write_all(path, bytes_of(text));
}

}  // namespace savedata_test
