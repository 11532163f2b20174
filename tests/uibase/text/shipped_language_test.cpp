// The translation the program ships, "lang/pt-BR/host.txt" beside it in the build folder and in
// the package: every interface text in Brazilian Portuguese, read without a refused line, with
// the placeholders and end blanks of the English text and only characters the interface fonts
// have.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

namespace fs = std::filesystem;

const fs::path kShipped = fs::path(BUILD_DIR) / "lang" / "pt-BR" / "host.txt";

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file's lines as id and value, in file order, by the reader's own value rule.
std::vector<std::pair<std::string, std::string>> file_entries(const fs::path& path) {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(read_all(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            out.emplace_back(line, "<no equals sign>");
            continue;
        }
        out.emplace_back(line.substr(0, equals),
                         std::string(host_text::value_text(line.substr(equals + 1))));
    }
    return out;
}

std::multiset<std::string> placeholders(std::string_view text) {
    std::multiset<std::string> out;
    for (std::size_t at = text.find('{'); at != std::string_view::npos; at = text.find('{', at + 1))
        if (at + 2 < text.size() && text[at + 2] == '}')
            out.insert(std::string(text.substr(at, 3)));
    return out;
}

// Code points of UTF-8 text; a malformed byte comes out as 0xFFFD.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        if (byte >= 0x80 && (byte < 0xC2 || i + length > text.size())) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t c = length == 1 ? byte : byte & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k)
            c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(c);
        i += length;
    }
    return out;
}

class ShippedLanguage : public ::testing::Test {
protected:
    void TearDown() override {
        host_text::set_provider([] { return std::vector<fs::path>{}; });
        host_text::reload();
        host_text::set_provider(nullptr);
    }
};

TEST_F(ShippedLanguage, EveryTextIsTranslatedOnceWithItsPlaceholders) {
    ASSERT_TRUE(fs::is_regular_file(kShipped)) << kShipped;
    std::map<std::string, std::string> english;
    for (const host_text::Entry& entry : host_text::defaults()) english[entry.id] = entry.text;
    // The save store's own guard texts are looked up like the table's.
    english["launcher.save.error.inside_save"] = host_text::get("launcher.save.error.inside_save");

    std::map<std::string, std::string> translated;
    for (const auto& [id, text] : file_entries(kShipped)) {
        EXPECT_TRUE(english.contains(id)) << "not an interface text: " << id;
        EXPECT_TRUE(translated.emplace(id, text).second) << "twice: " << id;
    }
    int unchanged = 0;
    for (const auto& [id, text] : english) {
        const auto found = translated.find(id);
        if (found == translated.end()) {
            ADD_FAILURE() << "untranslated: " << id;
            continue;
        }
        const std::string& portuguese = found->second;
        EXPECT_FALSE(portuguese.empty()) << id;
        EXPECT_EQ(placeholders(portuguese), placeholders(text)) << id;
        // Texts joined to others keep their blanks at the joins.
        EXPECT_EQ(portuguese.front() == ' ', text.front() == ' ') << id;
        EXPECT_EQ(portuguese.back() == ' ', text.back() == ' ') << id;
        unchanged += portuguese == text;
    }
    // Names, units and words both languages share stay; a file left in English would not.
    EXPECT_LT(unchanged, static_cast<int>(english.size()) / 20);
}

TEST_F(ShippedLanguage, OnlyCharactersTheInterfaceFontsHave) {
    // The interface fonts bake Latin-1, and beyond it only the few signs the English texts use.
    const std::set<char32_t> beyond_latin1{0x2026, 0x00D7, 0x25CB};
    for (const auto& [id, text] : file_entries(kShipped))
        for (const char32_t c : code_points(text))
            EXPECT_TRUE((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF) ||
                        beyond_latin1.contains(c))
                << id << ": U+" << std::hex << static_cast<unsigned>(c);
}

TEST_F(ShippedLanguage, ReadOverTheTableAndSwitchedBack) {
    host_text::set_provider([] {
        return host_text::language_setting() == "pt-BR" ? std::vector<fs::path>{kShipped}
                                                        : std::vector<fs::path>{};
    });
    host_text::set_language("pt-BR");
    int portuguese = 0;
    for (const auto& [id, text] : file_entries(kShipped)) {
        EXPECT_EQ(host_text::get(id), text) << id;
        portuguese += host_text::get(id) != id;
    }
    EXPECT_EQ(host_text::get("launcher.home.play"), "Jogar");
    EXPECT_GT(portuguese, 700);
    host_text::set_language("en");
    for (const host_text::Entry& entry : host_text::defaults())
        EXPECT_EQ(host_text::get(entry.id), entry.text) << entry.id;
}

TEST_F(ShippedLanguage, ThePackageShipsTheBuildFoldersFile) {
    const fs::path prefix =
        fs::temp_directory_path() / ("skrq-lang-install-" + std::to_string(::getpid()));
    fs::remove_all(prefix);
    const std::string command = std::string("cmake --install '") + BUILD_DIR +
                                "' --component interface_texts --prefix '" + prefix.string() +
                                "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const fs::path packaged = prefix / "lang" / "pt-BR" / "host.txt";
    const std::string bytes = read_all(packaged);
    fs::remove_all(prefix);
    EXPECT_FALSE(bytes.empty()) << "no " << packaged;
    EXPECT_EQ(bytes, read_all(kShipped));
}

}  // namespace
}  // namespace varnel::ui
