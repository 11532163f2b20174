// The save-data service with TRACE_SAVEDATA set (read once per process): the long block line,
// the dump of a mode that is not implemented, the status and LIST lines.

#include <gtest/gtest.h>

#include "tests/utility/savedata_test_support.h"

namespace varnel::testing {
namespace {

// The block carries a key: its words are left out of the dump.
TEST_F(SavedataTest, TracedBlockLineAndDump) {
    const std::string out = run("mode23");
    EXPECT_EQ(result(), 0x80110308u);
    const std::string pointed = "0x08A32000";
    EXPECT_EQ(out,
              "[savedata] UNKNOWN (23) game=\"QDKX58273\" save=\"SLOT1\" file=\"DATA.BIN\""
              " size=0x00000600 buf=0x08A10000 bufSize=0x00001000 dataSize=0x00000000"
              " overwrite=0 focus=0 icon0=0 icon1=0 pic1=0 snd0=0 secureVersion=0\n"
              "[savedata] status 1\n"
              "[savedata] status 2\n"
              "[savedata] mode 23 (UNKNOWN) is not implemented\n"
              "[savedata]   +0x00000580 = 0x00000005\n"
              "[savedata]   +0x000005D0 = " +
                  pointed +
                  " -> 0x00000011 0x00000022 0x00000033 0x00000044\n"
                  "[savedata]   +0x000005FC = 0x00000007\n"
                  "[savedata] result 0x80110308\n"
                  "[savedata] status 3\n"
                  "[savedata] status 4\n"
                  "[savedata] status 0\n");
}

TEST_F(SavedataTest, TracedListAndKeyNeverPrinted) {
    std::filesystem::create_directories(folder("QDKX58273ABCD"));
    const std::string out = run("list");
    EXPECT_NE(out.find("[savedata] LIST QDKX58273AB??: 1 of 1 matching saves\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("[savedata] result 0x00000000\n"), std::string::npos) << out;

    const std::string names = start("listload_missing");
    EXPECT_NE(names.find(" list=[\"GONE1\",\"GONE2\"]\n"), std::string::npos) << names;
    const std::string keyed = start("save_key");
    for (const char* word : {"33323130", "37363534", "3B3A3938", "3F3E3D3C"})
        EXPECT_EQ(keyed.find(word), std::string::npos) << keyed;
}

}  // namespace
}  // namespace varnel::testing
