/*
 * Path tests here look at the file system first: links and ".." are resolved before two paths are
 * compared, and a move checks its target before handing over to the replaceable rename.
 */
#include "savedata/folder_moves.h"

#include "platform/file_ops.h"
#include "savedata/launcher_saves.h"

namespace varnel::savedata {

namespace fs = std::filesystem;

std::error_code move_without_replacing(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // The status of the link itself is taken, so a link whose target is gone still counts as
    // something standing there.
    const fs::file_status status = fs::symlink_status(to, ec);
    if (fs::exists(status)) return std::make_error_code(std::errc::file_exists);
    return move_entry(from, to);
}

std::error_code move_entry(const fs::path& from, const fs::path& to) {
    return platform::file_ops().rename(from, to);
}

namespace {

// The absolute, link-free form of a path that may not exist yet, without a trailing separator.
fs::path resolved(const fs::path& path, std::error_code& ec) {
    fs::path out = fs::weakly_canonical(fs::absolute(path, ec), ec).lexically_normal();
    // A trailing separator would add an empty last component, and "/a/b/" would then not contain
    // "/a/b/c".
    if (!out.has_filename() && out.has_parent_path() && out != out.root_path())
        out = out.parent_path();
    return out;
}

}  // namespace

bool lies_within(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    const fs::path inner = resolved(path, ec);
    if (ec) return false;
    const fs::path outer = resolved(folder, ec);
    if (ec) return false;
    auto a = inner.begin();
    // Whole components are compared, so "/a/bc" does not lie within "/a/b".
    for (auto b = outer.begin(); b != outer.end(); ++b, ++a)
        if (a == inner.end() || *a != *b) return false;
    return true;
}

std::string path_error_text(const fs::path& path, std::error_code error) {
    return path_utf8(path) + ": " + error.message();
}

}  // namespace varnel::savedata
