// The slot list of the save-data list modes: on the console through the input seam and with the
// fake interface, over saves on a real memory-stick folder.

#include <gtest/gtest.h>

#include "savedata/param_sfo.h"
#include "tests/utility/savedata_test_support.h"

namespace varnel::testing {
namespace {

namespace fs = std::filesystem;

class SlotDialogTest : public SavedataTest {
protected:
    // A save the store writes, with the titles its PARAM.SFO carries.
    void make_save(const std::string& name, const std::string& title = "T",
                   const std::string& savedata_title = "") {
        savedata::SaveContents contents;
        contents.data = Bytes(1500, 4);
        contents.title = title;
        contents.savedata_title = savedata_title;
        std::string error;
        ASSERT_TRUE(savedata::write_save(stick.path(), files(name), contents, error)) << error;
    }
    std::string kib_of(const std::string& name) {
        return std::to_string((savedata::save_size(stick.path(), files(name)) + 1023) / 1024) +
               " KB";
    }
    const FakePresenter::Dialog& shown() { return fake.dialogs.back(); }
    void attach() { ui::attach_dialog_presenter(fake.presenter()); }
    // Delivers nothing yet: one GetStatus.
    std::string poll_captured() {
        ::testing::internal::CaptureStderr();
        status();
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(SlotDialogTest, NoListedSaveExists) {
    attach();
    start("listload_missing");
    ASSERT_EQ(fake.dialogs.size(), 1u);
    EXPECT_EQ(shown().kind, ui::DialogKind::load);
    EXPECT_EQ(shown().request.title, "Load");
    EXPECT_EQ(shown().request.text, "There is no data.");
    EXPECT_TRUE(shown().request.choices.empty());
    EXPECT_EQ(status(), 1u);
    EXPECT_EQ(status(), 2u);
    shown().callback(std::nullopt);
    EXPECT_EQ(status(), 2u);  // delivered here; the status moves on with the next poll
    EXPECT_EQ(result(), 0x80110307u);
    EXPECT_EQ(status(), 3u);

    // Backing out of a save list is the player's choice, not a missing save.
    const std::string out = start("listsave_missing");
    EXPECT_NE(out.find("[savedata] LISTSAVE waiting for the player (2 entries)\n"),
              std::string::npos)
        << out;
    ASSERT_EQ(shown().request.choices.size(), 2u);
    EXPECT_EQ(shown().request.choices[0].label, "GONE1");
    EXPECT_EQ(shown().request.choices[0].detail, "Empty");
    shown().callback(std::nullopt);
    EXPECT_NE(poll_captured().find("[savedata] LISTSAVE cancelled\n"), std::string::npos);
    EXPECT_EQ(result(), 1u);
}

TEST_F(SlotDialogTest, EmptyNameSavesIntoTheGameFolder) {
    attach();
    put_data(32);
    start("listsave_empty_name");
    ASSERT_EQ(shown().request.choices.size(), 1u);
    const ui::DialogChoice& choice = shown().request.choices[0];
    EXPECT_EQ(choice.value, "");
    EXPECT_EQ(choice.label, "Save data");
    EXPECT_EQ(choice.detail, "Empty");
    EXPECT_FALSE(choice.exists);
    EXPECT_EQ(shown().kind, ui::DialogKind::save);
    EXPECT_EQ(shown().request.text, "Pick a slot");
    shown().callback(std::string());
    status();
    EXPECT_EQ(result(), 0u);
    EXPECT_EQ(memory().load8(kBlock + 76), 0);  // the empty name written back
    EXPECT_TRUE(fs::is_regular_file(folder("QDKX58273") / "DATA.BIN"));
}

// A save chosen from the load list whose data file is missing answers as the single load modes
// do (one without PARAM.SFO is not listed at all).
TEST_F(SlotDialogTest, ASaveWithoutItsDataFileChosenToLoad) {
    make_save("S2");
    fs::remove(folder("QDKX58273S2") / "DATA.BIN");
    console_lines = {"2"};
    std::string out = start("listload_three");
    out += poll_captured();
    EXPECT_EQ(result(), 0x80110309u) << out;
}

// With an empty fileName the chosen slot gets its folder and PARAM.SFO only.
TEST_F(SlotDialogTest, EmptyFileNameMakesTheSaveWithoutADataFile) {
    attach();
    put_data(32);
    start("listsave_empty_file");
    ASSERT_EQ(shown().request.choices.size(), 1u);
    shown().callback(std::string("SLOT1"));
    status();
    EXPECT_EQ(result(), 0u);
    EXPECT_TRUE(fs::is_regular_file(folder("QDKX58273SLOT1") / "PARAM.SFO"));
    EXPECT_EQ(
        std::distance(fs::directory_iterator(folder("QDKX58273SLOT1")), fs::directory_iterator()),
        1);
}

TEST_F(SlotDialogTest, LabelsDetailsAndFocus) {
    make_save("S1", "Title one", "");
    make_save("S3", "Title", "Chapter three");
    attach();
    start("listload_labels");
    const auto& choices = shown().request.choices;
    ASSERT_EQ(choices.size(), 4u);
    EXPECT_EQ(choices[0].label, "Title one");  // SAVEDATA_TITLE empty: TITLE
    EXPECT_EQ(choices[0].detail, kib_of("S1"));
    EXPECT_TRUE(choices[0].exists);
    EXPECT_EQ(choices[1].label, "S2");
    EXPECT_EQ(choices[1].detail, "Empty");
    EXPECT_EQ(choices[2].label, "Chapter three");
    EXPECT_EQ(shown().request.text, "Game");  // no save title: the title
    EXPECT_EQ(shown().request.focus, 2u);     // focus 3: the last existing save

    // A PARAM.SFO over 64 KiB is not read for the label.
    savedata::ParamSfo big;
    big.set_string("TITLE", "Big", 128);
    big.set_binary("PAD", Bytes(1, 0), 66000);
    savedata_test::write_all(folder("QDKX58273S3") / "PARAM.SFO", big.serialize());
    start("listsave_labels");
    ASSERT_EQ(shown().request.choices.size(), 2u);
    EXPECT_EQ(shown().request.choices[1].label, "S3");
    EXPECT_EQ(shown().request.focus, 0u);  // focus 6 with every save there: the first

    start("listsave_focus");
    EXPECT_EQ(shown().request.focus, 2u);  // focus 2: the last
    start("listsave_short_block");
    EXPECT_EQ(shown().request.focus, 0u);  // too short to carry a focus word
}

TEST_F(SlotDialogTest, ConsoleAnswers) {
    make_save("S2");
    put_data(32, 8);
    struct Case {
        const char* block;
        std::optional<std::string> line;
        std::uint32_t result;
        std::string expected;  // a line the question prints
    };
    const Case cases[] = {
        {"listsave_focus", "", 0, "[savedata] empty confirm writes focused slot 3\n"},
        {"listload_three", "", 1, "[savedata] LISTLOAD cancelled\n"},
        {"listload_three", "7", 1, "[savedata] not a listed save; cancelling\n"},
        {"listload_three", "x", 1, "[savedata] not a listed save; cancelling\n"},
        {"listload_three", "C", 1, "[savedata] LISTLOAD cancelled\n"},
        {"listload_three", std::nullopt, 1, "[savedata] no answer; cancelling\n"},
        {"listload_three", "2", 0, "[savedata] LISTLOAD \"S2\"\n"},
        {"listdelete", "1", 0x80110347, "[savedata] LISTDELETE \"S1\"\n"},
        {"listload_missing", "c", 0x80110307,
         "[savedata] LISTLOAD\n[savedata] There is no data.\n"},
        {"listsave_missing", "c", 1, "[savedata] LISTSAVE cancelled\n"},
        // A data buffer outside guest memory fails the chosen operation, not the run.
        {"listsave_bad_buffer", "", 0x800200D3, "[savedata] LISTSAVE \"SLOT1\"\n"},
    };
    for (const Case& c : cases) {
        console_lines.clear();
        if (c.line) console_lines.push_back(*c.line);
        std::string out = start(c.block);
        out += poll_captured();
        EXPECT_EQ(result(), c.result) << c.block << " " << c.line.value_or("(none)") << "\n" << out;
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
        call("sceUtilitySavedataShutdownStart");
        status();
    }
    EXPECT_TRUE(fs::is_regular_file(folder("QDKX58273S3") / "DATA.BIN"));

    console_lines = {"1"};
    const std::string out = start("listload_three");
    EXPECT_NE(out.find("[savedata] LISTLOAD\n"
                       "[savedata]   1. S1  Empty\n"
                       "[savedata]   2. T  " +
                       kib_of("S2") +
                       "\n"
                       "[savedata]   3. S3  " +
                       kib_of("S3") +
                       "\n"
                       "[savedata] number to choose, or c to cancel: "),
              std::string::npos)
        << out;
}

TEST_F(SlotDialogTest, NoAnswerHoldsTheStatusAndShutdownEndsIt) {
    attach();
    start("listload_three");
    memory().store32(kBlock + 28, kUntouched);
    EXPECT_EQ(status(), 1u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(status(), 2u);
    call("sceUtilitySavedataUpdate");
    EXPECT_EQ(status(), 2u);
    EXPECT_EQ(result(), kUntouched);

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call("sceUtilitySavedataShutdownStart"), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[savedata] ShutdownStart before the player answered\n");
    EXPECT_EQ(result(), 1u);
    EXPECT_EQ(fake.dismissals, 1);
    // An answer that comes after the dialog closed is never delivered.
    fake.dialogs.back().callback(std::string("S1"));
    EXPECT_EQ(status(), 4u);
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(result(), 1u);
    EXPECT_FALSE(fs::exists(folder("QDKX58273S1")));
}

}  // namespace
}  // namespace varnel::testing
