#pragma once
// The user's "keys.txt" from the data folder, read once at start-up before the guest system is
// installed: every problem line goes to `problems`, and the keys it holds become the key store.

#include <ostream>

namespace varnel {

// No file installs no store. A data folder that cannot be determined is reported as a warning.
void install_keys_from_data_folder(std::ostream& problems);

}  // namespace varnel
