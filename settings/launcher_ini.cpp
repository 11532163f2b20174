#include "settings/launcher_ini.h"

#include <fstream>
#include <system_error>
#include <vector>

#include "settings/data_folder.h"

namespace varnel::tq::launcher_ini {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> read_lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

bool holds_key(std::string_view line, std::string_view key) {
    return line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=';
}

bool has_line_end(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

}  // namespace

fs::path path() { return install::user_data_directory() / "launcher.ini"; }

std::optional<std::string> get(std::string_view key) {
    std::optional<std::string> value;
    for (const std::string& line : read_lines(path()))
        if (holds_key(line, key)) value = line.substr(key.size() + 1);
    return value;
}

bool set(std::string_view key, std::string_view value) {
    if (has_line_end(key) || has_line_end(value)) return false;
    const fs::path file = path();
    std::vector<std::string> kept;
    for (std::string& line : read_lines(file))
        if (!holds_key(line, key)) kept.push_back(std::move(line));
    kept.push_back(std::string(key) + "=" + std::string(value));

    fs::path temporary = file;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const std::string& line : kept) out << line << '\n';
        if (out) out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, file, error);
    if (error) {
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace varnel::tq::launcher_ini
