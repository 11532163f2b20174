#include "app/startup_keys.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "savedata/crypto_keys.h"
#include "settings/data_folder.h"

namespace varnel {

void install_keys_from_data_folder(std::ostream& problems) {
    std::optional<DeclaredKeysFile> file;
    try {
        file = read_keys_file(install::user_data_directory());
    } catch (const std::exception& error) {
        problems << "warning: cannot read " << keys_file_name << ": " << error.what() << '\n';
        return;
    }
    if (!file) return;
    // The problem texts name lines and reasons only, never a key's value.
    for (const std::string& problem : file->problems) problems << problem << '\n';
    install_key_store(std::move(file->keys));
}

}  // namespace varnel
