// Index addresses, the saved list, cache folders, the JSON reader and the catalogue rules.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "mods/catalog.h"
#include "mods/catalog_json.h"
#include "mods/online_hosts.h"

namespace {

using namespace varnel::tq::catalog;
namespace fs = std::filesystem;

// Checks the catalogue code mostly by tables: a case gives an input with its expected result or
// exact error text, and a loop runs it under a trace that names the input. The hosts set here are
// shared state that addresses are matched against, so the fixture sets them before each of its
// tests and adds a temporary folder. The JSON reader test needs neither and uses no fixture. Small
// builders make list files, nested arrays and whole catalogues, so that a case states just the
// part that differs.
void use_test_hosts() {
    varnel::tq::online::Endpoints hosts;
    hosts.web_host = "web.test";
    hosts.raw_host = "raw.test";
    hosts.catalogue_owner = "official";
    hosts.catalogue_repository = "mods";
    varnel::tq::online::set_endpoints(hosts);
}

// Turns an exception into its text, so one comparison covers success and failure. The empty string
// stands for no exception, which is why a case expected to pass lists "" as its error.
template <typename F>
std::string error_of(F&& call) {
    try {
        call();
        return "";
    } catch (const std::exception& error) {
        return error.what();
    }
}

// The stream closes on return, so the text is in the file before the code under test opens it.
// Binary mode keeps \r\n and other bytes as given.
void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        use_test_hosts();
        std::string pattern = (fs::temp_directory_path() / "skrq-catalog-XXXXXX").string();
        // mkdtemp replaces the six X characters inside pattern itself, so the string holds the
        // real folder name only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        work_ = pattern;
    }
    void TearDown() override { fs::remove_all(work_); }
    fs::path work_;
};

TEST_F(CatalogTest, SourceFromUrl) {
    struct Case {
        std::string text;
        std::string index_url;  // or the error
        std::string repository;
        std::string name;
    };
    const std::string plain = "https://raw.test/owner/repo/main/releases.json";
    const std::string web = "https://web.test/owner/repo";
    const std::string query = "Use a GitHub HTTPS address without a query or fragment.";
    const std::string not_file = "Use a repository URL or the address of its index JSON file.";
    const std::string not_json = "The index address must point to a JSON file.";
    const std::string bad_path = "Invalid GitHub index path.";
    const std::string long_text = "https://web.test/o/" + std::string(2049 - 19, 'a');
    // Owner and repository are lower-cased in the addresses but keep their case in the name;
    // branch and file path keep theirs throughout. A plain repository address loses trailing
    // slashes and .git and gets main/releases.json, while in a blob address .git stays part of the
    // repository name. A host in capitals is refused.
    const Case cases[] = {
        {"https://web.test/owner/repo", plain, web, "owner/repo"},
        {"https://web.test/Owner/Repo/", plain, web, "Owner/Repo"},
        {"https://web.test/Owner/Repo.git", plain, web, "Owner/Repo"},
        {" \thttps://web.test/owner/repo//\r\n", plain, web, "owner/repo"},
        {"https://web.test/O/R/blob/Main/dir/Index.json",
         "https://raw.test/o/r/Main/dir/Index.json", "https://web.test/o/r", "O/R"},
        {"https://raw.test/O/R/main/index.json", "https://raw.test/o/r/main/index.json",
         "https://web.test/o/r", "O/R"},
        {"https://web.test/o/r.git/blob/main/i.json", "https://raw.test/o/r.git/main/i.json",
         "https://web.test/o/r.git", "o/r.git"},
        {"", "Enter a public GitHub repository or index JSON address.", "", ""},
        {" \r\n\t", "Enter a public GitHub repository or index JSON address.", "", ""},
        {long_text, query, "", ""},
        {"https://web.test/o/r?tab=x", query, "", ""},
        {"https://web.test/o/r#readme", query, "", ""},
        {"https://web.test/o/r x", query, "", ""},
        {"http://web.test/o/r", "Mod indexes must use public GitHub HTTPS addresses.", "", ""},
        {"https://WEB.test/o/r", "Mod indexes must use public GitHub HTTPS addresses.", "", ""},
        {"https://web.test/o//r", bad_path, "", ""},
        {"https://web.test/o/..", bad_path, "", ""},
        {"https://web.test/o/r$", bad_path, "", ""},
        {"https://web.test/o", "Include the GitHub owner and repository name.", "", ""},
        {"https://web.test/o/.git", "Invalid GitHub repository name.", "", ""},
        {"https://web.test/o/r/blob", not_file, "", ""},
        {"https://web.test/o/r/blob/main", not_file, "", ""},
        {"https://web.test/o/r/tree/main/i.json", not_file, "", ""},
        {"https://web.test/o/r/blob/main/i.JSON", not_json, "", ""},
        {"https://raw.test/o/r/main", not_json, "", ""},
        {"https://raw.test/o/r/i.json", not_json, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Source source = source_from_url(c.text);
            EXPECT_EQ(source.index_url, c.index_url);
            EXPECT_EQ(source.repository, c.repository);
            EXPECT_EQ(source.name, c.name);
        } catch (const std::runtime_error& error) {
            // A case that should succeed fails here on both checks, as the message is not its
            // address and its repository is not empty. An error case that returns a source fails
            // on the comparisons above instead.
            EXPECT_EQ(error.what(), c.index_url);
            EXPECT_EQ(c.repository, "");
        }
    }
    Source official = default_source();
    EXPECT_EQ(official.name, "Emberlight Official Mod Page");
    EXPECT_EQ(official.index_url, "https://raw.test/official/mods/main/releases.json");
    // The built-in index caches in the base folder itself. Another index gets a folder with a
    // 32-character name under indexes, and two repositories must not share one.
    EXPECT_EQ(cache_directory(work_, official), work_);
    Source other = source_from_url("https://web.test/a/b");
    fs::path folder = cache_directory(work_, other);
    EXPECT_EQ(folder.parent_path(), work_ / "indexes");
    EXPECT_EQ(folder.filename().string().size(), 32u);
    EXPECT_NE(folder, cache_directory(work_, source_from_url("https://web.test/a/c")));
}

TEST_F(CatalogTest, SavedListLoadsAndSaves) {
    const fs::path list = work_ / "mod-indexes.txt";
    const std::string partly = "Some saved mod index addresses could not be loaded.";
    std::string many;
    // With the built-in source these 32 addresses make 33, so the case that uses them loses one to
    // the limit of 32 and reports it.
    for (int i = 0; i < 32; ++i) many += "https://web.test/owner/repo" + std::to_string(i) + "\n";
    struct Case {
        std::string file;  // "-": no file
        std::size_t count;
        std::string error;
    };
    // A missing file is no error and yields the built-in source alone. Repeats are dropped
    // silently: in the second case the built-in address and A/B/, the same index as a/b, add
    // nothing, which leaves 2. A bad line costs only itself, so the built-in source, a/b and c/d
    // give 3. A file of 65537 bytes is refused as a whole.
    const Case cases[] = {
        {"-", 1, ""},
        {"https://raw.test/official/mods/main/releases.json\nhttps://web.test/a/b\n \t\r\n"
         "https://web.test/A/B/\n",
         2, ""},
        {"https://web.test/a/b\nnot an address\nhttps://web.test/c/d", 3, partly},
        {many, 32, partly},
        {std::string(65537, '\n'), 1, "The saved mod index list cannot be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.substr(0, 80));
        fs::remove(list);
        if (c.file != "-") write(list, c.file);
        // This text must be gone afterwards: load_sources has to set the error on success too, not
        // just on failure.
        std::string error = "stale";
        std::vector<Source> sources = load_sources(list, error);
        EXPECT_EQ(sources.size(), c.count);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(sources.front().name, "Emberlight Official Mod Page");
    }

    // Saving writes normal forms without the built-in index; a repeat leaves the old file.
    std::vector<Source> sources{default_source(), source_from_url("https://web.test/A/B.git"),
                                source_from_url("https://raw.test/c/d/main/x.json")};
    save_sources(list, sources);
    const std::string saved =
        "https://raw.test/a/b/main/releases.json\nhttps://raw.test/c/d/main/x.json\n";
    EXPECT_EQ(read(list), saved);
    // This address has the same normal form as A/B.git above, so the save must throw and leave the
    // list already on disk untouched.
    sources.push_back(source_from_url("https://web.test/a/b/"));
    EXPECT_EQ(error_of([&] { save_sources(list, sources); }), "This mod index is already added.");
    EXPECT_EQ(read(list), saved);
    // Neither the good save nor the refused one may leave this file behind.
    EXPECT_FALSE(fs::exists(work_ / "mod-indexes.txt.part"));
    // The limit counts the built-in source too: 33 copies of it are refused, although saving would
    // write none of them.
    std::vector<Source> too_many(33, default_source());
    EXPECT_EQ(error_of([&] { save_sources(list, too_many); }),
              "Up to 32 mod indexes can be saved.");
    EXPECT_EQ(read(list), saved);
}

// Puts the number 1 inside depth arrays: nested(2) is [[1]]. The number lies one level below the
// innermost array, which matters at the depth limit.
std::string nested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + "1" +
           std::string(static_cast<std::size_t>(depth), ']');
}

// array_of(3) gives [0,0,0] and array_of(0) gives [].
std::string array_of(int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) text += i ? ",0" : "0";
    return text + "]";
}

TEST(CatalogJson, ReaderRules) {
    const std::string invalid = "The mod catalogue contains invalid JSON.";
    struct Case {
        std::string text;
        std::string error;
    };
    // The deepest value decides: 17 levels pass and 18 fail. In nested(17) the number sits on
    // level 18, while 17 empty arrays end on level 17. An array may hold 2048 elements. A key may
    // not repeat within one object but may recur in another. Lone surrogates, raw control
    // characters, a byte order mark and trailing text all give the same message.
    const Case cases[] = {
        {nested(16), ""},
        {nested(17), invalid},
        {std::string(17, '[') + std::string(17, ']'), ""},  // an empty one never looks deeper
        {std::string(18, '[') + std::string(18, ']'), invalid},
        {array_of(2048), ""},
        {array_of(2049), invalid},
        {R"({"a":1,"a":2})", invalid},
        {R"({"a":{"a":1},"b":{"a":1}})", ""},
        {R"(["\udc00"])", invalid},
        {R"(["\ud800"])", invalid},
        {"[\"\xFF\"]", invalid},  // invalid UTF-8 is refused
        {"[\"a\x01\"]", invalid},
        {R"(["\x"])", invalid},
        {"\xEF\xBB\xBF{}", invalid},
        {"{} x", invalid},
        {" \t\r\n{} \n", ""},
        {"", invalid},
        {"[tru]", invalid},
        {"[01]", invalid},
        {"[1.]", invalid},
        {"{\"a\":1,}", invalid},
        {"[1,]", invalid},
        {"[\"abc", invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(error_of([&] { parse_document(c.text); }), c.error);
    }
    JsonValue value = parse_document(
        R"({"s":"\u00e9\ud83d\ude00\n\/","n":-0,"f":1.50e+3,"big":18446744073709551616,)"
        R"("l":[true,false,null]})");
    EXPECT_EQ(value.kind, JsonValue::object);
    EXPECT_EQ(value.members["s"].text, "\xC3\xA9\xF0\x9F\x98\x80\n/");
    EXPECT_EQ(value.members["n"].text, "-0");
    EXPECT_EQ(value.members["f"].text, "1.50e+3");
    EXPECT_EQ(value.members["big"].text, "18446744073709551616");
    ASSERT_EQ(value.members["l"].elements.size(), 3u);
    for (const JsonValue& literal : value.members["l"].elements)
        EXPECT_EQ(literal.kind, JsonValue::literal);
}

// Sixty-four lower-case hex digits satisfy the digest rule; capitals or 63 digits do not, as the
// cases below check.
const std::string digest(64, 'a');

// The values are raw JSON text and strings carry their own quotes, so a case can put a number
// where a string belongs. The capitals in the url's host, owner and repository must still match a
// source whose address is in lower case.
std::map<std::string, std::string> good_mod(int i) {
    std::string n = std::to_string(i);
    return {{"id", "\"mod" + n + "\""},
            {"name", "\"Mod " + n + "\""},
            {"version", "\"1.0\""},
            {"file", "\"mod" + n + ".zip\""},
            {"bytes", "1024"},
            {"sha256", "\"" + digest + "\""},
            {"url", "\"https://WEB.test/Owner/Repo/releases/download/v1/mod" + n + ".zip\""},
            {"guide", "\"guides/mod" + n + ".md\""}};
}

// Joins the field maps into one document. The unknown member "extra" is part of it, so a case that
// passes also shows that the parser tolerates fields it does not know. An empty list gives
// "mods":[].
std::string catalogue(const std::vector<std::map<std::string, std::string>>& mods,
                      const std::string& release = "\"v1\"") {
    std::string text = "{\"release\":" + release + ",\"extra\":{\"x\":[1]},\"mods\":[";
    for (std::size_t i = 0; i < mods.size(); ++i) {
        text += i ? ",{" : "{";
        bool first = true;
        for (const auto& [key, value] : mods[i]) {
            text += (first ? "\"" : ",\"") + key + "\":" + value;
            first = false;
        }
        text += "}";
    }
    return text + "]}";
}

TEST_F(CatalogTest, CatalogueRules) {
    const Source source = source_from_url("https://web.test/owner/repo");
    const std::string bad_entry = "The mod catalogue contains an invalid or duplicate entry.";
    const std::string bad_size = "Invalid catalogue size";
    struct Case {
        std::string key;
        std::string value;  // "-": the key is left out
        std::string error;
    };
    // The size message means that the text is not an unsigned 64-bit whole number, the entry
    // message that a value was read but breaks a rule. So 18446744073709551616 gives the first and
    // 18446744073709551615, one less, the second. The largest size accepted is 2147483648. The tag
    // in the url is compared with its case: V1 does not match release v1.
    const Case cases[] = {
        {"bytes", "1024.0", bad_size},
        {"bytes", "1e3", bad_size},
        {"bytes", "18446744073709551616", bad_size},
        {"bytes", "-1", bad_size},
        {"bytes", "\"1024\"", bad_size},
        {"bytes", "18446744073709551615", bad_entry},
        {"bytes", "0", bad_entry},
        {"bytes", "2147483648", ""},
        {"bytes", "2147483649", bad_entry},
        {"sha256", "\"" + std::string(64, 'A') + "\"", bad_entry},
        {"sha256", "\"" + std::string(63, 'a') + "\"", bad_entry},
        {"id", "\"../x\"", bad_entry},
        {"id", "\"mod1\"", bad_entry},  // the second mod's id
        {"file", "\"mod1.zip\"", bad_entry},
        {"file", "\"mod0.ZIP\"", bad_entry},
        {"name", "\"\"", bad_entry},
        {"name", "\"a\\nb\"", bad_entry},
        {"name", "\"" + std::string(256, 'n') + "\"", ""},
        {"name", "7", "Invalid catalogue string"},
        {"url", "\"https://web.test/owner/other/releases/download/v1/mod0.zip\"", bad_entry},
        {"url", "\"https://web.test/owner/repo/releases/download/V1/mod0.zip\"", bad_entry},
        {"guide", "\"guides/../secret\"", bad_entry},
        {"guide", "\"docs/mod.md\"", bad_entry},
        {"guide", "-", "Missing catalogue field: guide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + "=" + c.value.substr(0, 40));
        // Both mods are built afresh, so one case's change never reaches the next. Only the first
        // is altered; the second stays valid and is what the duplicate id and file collide with.
        auto mods = std::vector{good_mod(0), good_mod(1)};
        if (c.value == "-")
            mods[0].erase(c.key);
        else
            mods[0][c.key] = c.value;
        EXPECT_EQ(error_of([&] { parse(catalogue(mods), source); }), c.error);
    }

    Index index = parse(catalogue({good_mod(0), good_mod(1)}), source);
    EXPECT_EQ(index.release, "v1");
    ASSERT_EQ(index.entries.size(), 2u);
    EXPECT_EQ(index.entries[1].id, "mod1");
    EXPECT_EQ(index.entries[1].bytes, 1024u);
    // The entry carries the normal form of the repository address, although its url is written in
    // mixed case.
    EXPECT_EQ(index.entries[1].source, "https://web.test/owner/repo");
    EXPECT_EQ(index.entries[1].release, "v1");

    std::vector<std::map<std::string, std::string>> mods;
    // A catalogue may hold 512 mods; one more refuses the whole list instead of cutting it short.
    for (int i = 0; i < 512; ++i) mods.push_back(good_mod(i));
    EXPECT_EQ(parse(catalogue(mods), source).entries.size(), 512u);
    mods.push_back(good_mod(512));
    EXPECT_EQ(error_of([&] { parse(catalogue(mods), source); }), "Invalid mod list.");

    // The release is checked even when there are no mods.
    EXPECT_EQ(error_of([&] { parse(catalogue({}, "\"a/b\""), source); }),
              "Invalid catalogue release.");
    EXPECT_EQ(error_of([&] { parse(catalogue({}, "1"), source); }), "Invalid catalogue string");
    // An array has no named fields, so valid JSON of the wrong shape is reported as a missing
    // release. In the same way, the number 1 in place of a mod is reported below as a missing id.
    EXPECT_EQ(error_of([&] { parse("[]", source); }), "Missing catalogue field: release");
    EXPECT_EQ(error_of([&] { parse(R"({"release":"v1","mods":{}})", source); }),
              "Invalid mod list.");
    EXPECT_EQ(error_of([&] { parse(R"({"release":"v1","mods":[1]})", source); }),
              "Missing catalogue field: id");
    // One byte over 2 MiB. Blanks alone would be invalid JSON, so this message shows that the size
    // is tested before the text is parsed.
    EXPECT_EQ(error_of([&] { parse(std::string(2097153, ' '), source); }),
              "The mod catalogue is too large.");
}

}  // namespace
