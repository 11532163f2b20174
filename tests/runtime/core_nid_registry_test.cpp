/*
 * Checks the NID registry: its built-in rows, replacement, ordering and CSV loading, then a
 * compiled table laid over the built-ins. A registry starts with 88 rows, so the expected sizes
 * count from there. CSV text passes through a temporary file because load_csv takes a path;
 * write_csv makes that file, and load_error turns a thrown Error into a string to compare.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "runtime/base/error.h"
#include "runtime/nid_registry.h"

namespace quorvex {
namespace {

std::filesystem::path write_csv(const std::string& name, const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() / ("core_nid_" + name + ".csv");
    // Binary mode keeps the \r\n endings as the test wrote them. The unnamed stream is destroyed
    // at the end of the statement, so the text is on disk before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Takes the caller's registry so that rows kept after a failed load can still be looked up. A load
// that succeeds gives "no error", which matches none of the expected messages.
std::string load_error(NidRegistry& registry, const std::string& text) {
    const auto path = write_csv("bad", text);
    try {
        registry.load_csv(path);
    } catch (const Error& error) {
        return error.what();
    }
    return "no error";
}

TEST(NidRegistry, BuiltInRowsResolveCaseSensitively) {
    const NidRegistry registry;
    EXPECT_EQ(registry.size(), 88u);
    EXPECT_EQ(registry.resolve("IoFileMgrForUser", 0x109F50BC), "sceIoOpen");
    EXPECT_EQ(registry.resolve("iofilemgrforuser", 0x109F50BC), std::nullopt);
    EXPECT_EQ(registry.resolve("ThreadManForUser", 0x110DEC9A), "sceKernelUSec2SysClock");
    EXPECT_EQ(registry.resolve("sceCtrl", 0x60B81F86), "sceCtrlReadBufferNegative");
    EXPECT_EQ(registry.resolve("UtilsForUser", 0xFB05FAD0), "sceKernelIcacheReadTag");
    EXPECT_EQ(registry.resolve("ThreadManForUser", 0x12345678), std::nullopt);
}

TEST(NidRegistry, LaterRowsReplaceEarlierOnes) {
    NidRegistry registry;
    registry.add("ThreadManForUser", 0x446D8DE6, "renamed");
    EXPECT_EQ(registry.resolve("ThreadManForUser", 0x446D8DE6), "renamed");
    // The pair of module and NID is the key, and this pair is built in, so the row is replaced and
    // the count stays at 88.
    EXPECT_EQ(registry.size(), 88u);
}

TEST(NidRegistry, AllIsSortedByModuleThenNid) {
    NidRegistry registry;
    registry.add("Kernel_Library", 0x293B45B8, "sceKernelGetThreadId");
    // The shorter module name carries the highest possible NID, so it comes first only if the
    // module is compared before the NID.
    registry.add("Kernel", 0xFFFFFFFF, "prefix module sorts first");
    registry.add("Kernel_Library", 0x00000001, "low");
    const std::vector<NidSymbol> rows = registry.all();
    ASSERT_EQ(rows.size(), 91u);
    EXPECT_TRUE(
        std::is_sorted(rows.begin(), rows.end(), [](const NidSymbol& a, const NidSymbol& b) {
            return a.module != b.module ? a.module < b.module : a.nid < b.nid;
        }));
    const auto kernel = std::find_if(rows.begin(), rows.end(),
                                     [](const NidSymbol& r) { return r.module == "Kernel"; });
    const auto library = std::find_if(
        rows.begin(), rows.end(), [](const NidSymbol& r) { return r.module == "Kernel_Library"; });
    const auto threads = std::find_if(rows.begin(), rows.end(), [](const NidSymbol& r) {
        return r.module == "ThreadManForUser";
    });
    EXPECT_LT(kernel, library);
    EXPECT_LT(library, threads);
    // find_if stops at the first row of the module, which must be NID 0x00000001 although
    // 0x293B45B8 was added before it.
    EXPECT_EQ(library->name, "low");
}

TEST(NidRegistry, CsvFieldsAndNidForms) {
    NidRegistry registry;
    // Comment and blank lines add no row, and the last line needs no newline. The NID is hex with
    // or without 0x or 0X, and parsing stops at the first other character, so 0x1A2Bzz gives
    // 0x1A2B. Only the first two commas separate fields; later commas and the spaces around a
    // module or name belong to the text, while a trailing \r is dropped.
    registry.load_csv(write_csv("good",
                                "# module,nid,name\r\n"
                                "\n"
                                "ModA,1A2B,plain\r\n"
                                "ModB,0x1A2Bzz,trailing letters\n"
                                "ModC,0XfFfFfFfF,max,with,commas\n"
                                " ModD ,0x10, spaced \n"
                                "ThreadManForUser,0x446D8DE6,overridden\n"
                                "ModE,0x00000000000001,leading zeros"));
    EXPECT_EQ(registry.resolve("ModA", 0x00001A2B), "plain");
    EXPECT_EQ(registry.resolve("ModB", 0x00001A2B), "trailing letters");
    EXPECT_EQ(registry.resolve("ModC", 0xFFFFFFFF), "max,with,commas");
    EXPECT_EQ(registry.resolve(" ModD ", 0x10), " spaced ");
    EXPECT_EQ(registry.resolve("ThreadManForUser", 0x446D8DE6), "overridden");
    EXPECT_EQ(registry.resolve("ModE", 1), "leading zeros");
}

TEST(NidRegistry, CsvErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"module,nid,name\n", "Invalid NID at CSV line 1"},
        {"# c\n\nModA,0x1,ok\nModA,0x2,\n", "Invalid NID CSV line 4"},
        {"no commas here\n", "Invalid NID CSV line 1"},
        {"one,comma\n", "Invalid NID CSV line 1"},
        {"ModA,0x,name\n", "Invalid NID at CSV line 1"},
        {"ModA,zz,name\n", "Invalid NID at CSV line 1"},
        {"ModA, 0x10,name\n", "Invalid NID at CSV line 1"},
        {"ModA,0x100000000,name\n", "Invalid NID at CSV line 1"},
        {"ModA,0x1,a\r\nModA,0x1FFFFFFFFF,b\r\n", "Invalid NID at CSV line 2"},
    };
    for (const Case& c : cases) {
        NidRegistry registry;
        EXPECT_EQ(load_error(registry, c.text), c.error) << c.text;
    }
    NidRegistry registry;
    load_error(registry, "Kept,0x5,before\nbroken\n");
    EXPECT_EQ(registry.resolve("Kept", 5), "before");  // rows read before the error stay

    const auto missing = std::filesystem::temp_directory_path() / "core_nid_missing" / "nids.csv";
    try {
        registry.load_csv(missing);
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot open NID CSV: " + missing.string());
    }
}

TEST(CompiledNidTable, HoldsTheConsoleRowsAndLoadsOverTheBuiltIns) {
    ASSERT_EQ(compiled_nid_table.size(), 574u);
    EXPECT_STREQ(compiled_nid_table.front().module, "InterruptManager");
    EXPECT_EQ(compiled_nid_table.front().nid, 0xCA04A2B9u);
    EXPECT_STREQ(compiled_nid_table.front().name, "sceKernelRegisterSubIntrHandler");
    std::set<std::string> modules;
    NidRegistry registry;
    for (const CompiledNidRow& row : compiled_nid_table) {
        // The set drops repeats, so its size is the number of different modules.
        modules.insert(row.module);
        registry.add(row.module, row.nid, row.name);
    }
    EXPECT_EQ(modules.size(), 39u);
    // 574 table rows, of which 78 repeat built-in rows; ten built-in rows exist only there.
    EXPECT_EQ(registry.size(), 88u + 574u - 78u);
    EXPECT_EQ(registry.resolve("sceDisplay", 0x289D82FE), "sceDisplaySetFrameBuf");
    EXPECT_EQ(registry.resolve("sceGe_user", 0xAB49E76A), "sceGeListEnQueue");
    EXPECT_EQ(registry.resolve("sceUtility", 0x50C4CD57), "sceUtilitySavedataInitStart");
    // Both modules export these NIDs under the same names, so a lookup has to find a row for each
    // module.
    for (const char* module : {"Kernel_Library", "ThreadManForUser"}) {
        EXPECT_EQ(registry.resolve(module, 0x293B45B8), "sceKernelGetThreadId") << module;
        EXPECT_EQ(registry.resolve(module, 0xD13BDE95), "sceKernelCheckThreadStack") << module;
    }
    // The committed CSV reads the same through the runtime's own loader.
    NidRegistry from_file;
    from_file.load_csv(std::filesystem::path(SKRQ_SOURCE_DIR) / "configs" / "nids.csv");
    // Both registries began with the same built-in rows, so equal sizes mean 88 + 574 - 78 = 584
    // rows in each.
    EXPECT_EQ(from_file.size(), registry.size());
}

}  // namespace
}  // namespace quorvex
