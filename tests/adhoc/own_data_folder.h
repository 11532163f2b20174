#pragma once
// CTest runs every case of a test executable in a process of its own, several at once. Cases
// that save settings include this, so each process keeps a data folder of its own (removed at
// exit): otherwise one case's saved settings replace the file another case is reading, and two
// saves race for the same partial file.

#include "tests/support/temp_folder.h"

#include <cstdlib>

namespace adhoc_test {

inline const bool own_data_folder = [] {
    static const skrq_test::TempFolder folder{"skrq-adhoc-data"};
    return ::setenv("SKRQ_DATA_DIR", folder.path().c_str(), 1) == 0;
}();

}  // namespace adhoc_test
