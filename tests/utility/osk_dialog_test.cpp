// The on-screen keyboard on real guest blocks: the preset path, the interface's text input
// through a fake that answers later, the guest's limits, and the keyboard's own statuses.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/base/error.h"
#include "settings/settings.h"
#include "tests/utility/utility_test_support.h"

namespace varnel::testing {
namespace {

// Drives the sceUtilityOsk calls on a parameter block and one field record in guest memory, then
// checks the text written, both result words and the log on standard output. GetStatus returns the
// current status and then may advance it, and the new value is mirrored into the block, so the
// mirror can run one step ahead of the return value. Text comes from a preset or from the fake
// presenter, whose callback the test fires itself. This unit value fills the output buffer
// beforehand to show how far a write reached.
constexpr std::uint16_t kUnit = 0x7777;
constexpr std::uint32_t kSentinel = 0x5A5A5A5A;

class OskDialogTest : public UtilityTest {
protected:
    static constexpr std::uint32_t kDescription = kText + 0x400;

    // The settings are shared by the whole process, so they are copied first and put back by the
    // destructor. The body then fixes the entry mode and the name, which keeps the tests
    // independent of what was set before.
    OskDialogTest() : saved_(settings::current()) {
        settings::current().name_entry = settings::NameEntry::keyboard;
        settings::current().name = settings::game_default_name();
    }
    ~OskDialogTest() override { settings::current() = saved_; }

    settings::Settings saved_;

    // The block holds its result at 28, a field count at 48, the field's address at 52 and the
    // mirrored status at 56. The field holds the addresses of description, initial text and output
    // at 28, 32 and 40, the capacity at 36, its own result at 44 and the limit at 48. Both areas
    // are cleared before the stores, and 32 output units receive the marker.
    void put_block(std::uint32_t capacity, std::uint32_t limit, std::u16string_view initial = u"",
                   std::u16string_view description = u"") {
        fill(kBlock, 256, 0);
        fill(kField, 64, 0);
        memory().store32(kBlock, 84);
        memory().store32(kBlock + 28, kSentinel);
        memory().store32(kBlock + 48, 1);
        memory().store32(kBlock + 52, kField);
        put_utf16(kText, initial);
        put_utf16(kDescription, description);
        memory().store32(kField + 28, kDescription);
        memory().store32(kField + 32, kText);
        memory().store32(kField + 36, capacity);
        memory().store32(kField + 40, kOutput);
        memory().store32(kField + 44, kSentinel);
        memory().store32(kField + 48, limit);
        for (std::uint32_t i = 0; i < 32; ++i) memory().store16(kOutput + 2 * i, kUnit);
    }
    std::uint32_t status() { return call("sceUtilityOskGetStatus"); }
    std::uint32_t mirrored() { return memory().load32(kBlock + 56); }
    std::uint32_t block_result() { return memory().load32(kBlock + 28); }
    std::uint32_t field_result() { return memory().load32(kField + 44); }

    // InitStart, then GetStatus until the answer is delivered; standard output of it all.
    std::string answer_at_once() {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(call("sceUtilityOskInitStart", kBlock), 0u);
        // The first poll returns 1 and moves to 2. The second returns 2, delivers the waiting
        // answer and moves to 3, which is why the mirror reads 3 right after a return value of 2.
        EXPECT_EQ(status(), 1u);
        EXPECT_EQ(status(), 2u);
        EXPECT_EQ(mirrored(), 3u);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(OskDialogTest, PresetNameWithTheStatusesMirrored) {
    put_block(17, 0);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(call("sceUtilityOskInitStart", kBlock), 0u);
    EXPECT_EQ(mirrored(), 1u);
    EXPECT_EQ(call("sceUtilityOskUpdate"), 0u);  // Update does not advance from 1
    EXPECT_EQ(mirrored(), 1u);
    EXPECT_EQ(status(), 1u);
    EXPECT_EQ(mirrored(), 2u);
    EXPECT_EQ(status(), 2u);
    EXPECT_EQ(mirrored(), 3u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[osk] entered \"Warden\"\n");
    EXPECT_EQ(units_at(kOutput, 7), (std::vector<std::uint16_t>{'W', 'a', 'r', 'd', 'e', 'n', 0}));
    EXPECT_EQ(field_result(), 2u);
    EXPECT_EQ(block_result(), 0u);
    EXPECT_EQ(status(), 3u);
    EXPECT_EQ(call("sceUtilityOskShutdownStart"), 0u);
    EXPECT_EQ(mirrored(), 4u);
    EXPECT_EQ(status(), 4u);
    EXPECT_EQ(mirrored(), 0u);
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(call("sceUtilityOskShutdownStart"), 0x80110001u);
}

TEST_F(OskDialogTest, SecondInitStartBeforeBackAtNoneIsRefused) {
    put_block(17, 0);
    ::testing::internal::CaptureStdout();
    call("sceUtilityOskInitStart", kBlock);
    const std::uint32_t steps[] = {1, 2, 3, 4};
    // Each pass has to leave the keyboard one step further for the next. At 1, 2 and 4 the
    // status() call does that, after ShutdownStart has been refused. At 3 polling would not
    // advance, so the accepted ShutdownStart does it. Unlike the message dialog, an open keyboard
    // is not replaced by a second InitStart.
    for (const std::uint32_t expected : steps) {
        EXPECT_EQ(call("sceUtilityOskInitStart", kBlock), 0x80110001u) << expected;
        EXPECT_EQ(mirrored(), expected);
        if (expected == 3) {
            EXPECT_EQ(call("sceUtilityOskShutdownStart"), 0u);
        } else {
            EXPECT_NE(call("sceUtilityOskShutdownStart"), 0u) << expected;
            EXPECT_EQ(status(), expected);
        }
    }
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(call("sceUtilityOskInitStart", kBlock), 0u);
    ::testing::internal::GetCapturedStdout();
}

TEST_F(OskDialogTest, CapacityOneWithoutLimitTakesThePresetPathAndWritesOnlyTheNul) {
    ui::attach_dialog_presenter(fake.presenter());
    put_block(1, 0);
    // One unit of capacity leaves room for the terminator alone, so the attached presenter is not
    // asked. The log still shows the whole preset name, while the buffer receives a single 0 and
    // its next unit keeps the marker.
    EXPECT_EQ(answer_at_once(), "[osk] entered \"Warden\"\n");
    EXPECT_TRUE(fake.inputs.empty());
    EXPECT_EQ(units_at(kOutput, 2), (std::vector<std::uint16_t>{0, kUnit}));
    EXPECT_EQ(field_result(), 2u);
}

TEST_F(OskDialogTest, FixedModeAnswersTheSettingOrTheInitialText) {
    ui::attach_dialog_presenter(fake.presenter());
    settings::current().name_entry = settings::NameEntry::fixed;
    put_block(17, 0);
    EXPECT_EQ(answer_at_once(), "[osk] entered \"Warden\"\n");
    // ShutdownStart moves the keyboard from 3 to 4, and the poll after it takes it back to 0.
    // Without both steps the next InitStart would be refused.
    call("sceUtilityOskShutdownStart");
    status();

    settings::current().name = "Rook";
    put_block(17, 0);
    EXPECT_EQ(answer_at_once(), "[osk] entered \"Rook\"\n");
    EXPECT_EQ(units_at(kOutput, 5), (std::vector<std::uint16_t>{'R', 'o', 'o', 'k', 0}));
    call("sceUtilityOskShutdownStart");
    status();

    // An empty setting is no name: the game's default stands.
    settings::current().name = "";
    put_block(17, 0);
    EXPECT_EQ(answer_at_once(), "[osk] entered \"Warden\"\n");
    call("sceUtilityOskShutdownStart");
    status();

    // The name setting is still empty here, so the field's initial text is the answer. The
    // accented letter is one unit in the guest's UTF-16 buffer but two bytes in the UTF-8 log.
    put_block(17, 0, u"K\u00E4the");
    EXPECT_EQ(answer_at_once(), "[osk] entered \"K\xC3\xA4the\"\n");
    EXPECT_EQ(units_at(kOutput, 6), (std::vector<std::uint16_t>{'K', 0xE4, 't', 'h', 'e', 0}));
    EXPECT_TRUE(fake.inputs.empty());
}

TEST_F(OskDialogTest, TextInputRequestAndLimits) {
    ui::attach_dialog_presenter(fake.presenter());
    struct Case {
        const char* name;
        std::uint32_t capacity;
        std::uint32_t limit;
        std::string typed;
        std::uint32_t maximum;
        std::vector<std::uint16_t> written;  // from the buffer's start, then an untouched unit
    };
    // The maximum is the smaller of the limit and the capacity less one for the terminator: 17 and
    // 8 give 8, while 4 and 8 give 3. It counts UTF-16 units, so six letters and a surrogate pair
    // make exactly 8. With a limit of 7 the pair would need units 7 and 8, and it is dropped
    // whole, leaving six letters.
    const Case cases[] = {
        {"capacity 17, limit 8",
         17,
         8,
         "ABCDEFGHIJKL",
         8,
         {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0, kUnit}},
        {"pair counts two",
         17,
         8,
         "abcdef\xF0\x9F\x98\x80",
         8,
         {'a', 'b', 'c', 'd', 'e', 'f', 0xD83D, 0xDE00, 0, kUnit}},
        {"pair that does not fit is left out",
         17,
         7,
         "abcdef\xF0\x9F\x98\x80",
         7,
         {'a', 'b', 'c', 'd', 'e', 'f', 0, kUnit}},
        {"capacity below the limit", 4, 8, "ABCDEFGHIJKL", 3, {'A', 'B', 'C', 0, kUnit}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.inputs.clear();
        put_block(c.capacity, c.limit, u"Old");
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(call("sceUtilityOskInitStart", kBlock), 0u);
        ASSERT_EQ(fake.inputs.size(), 1u);
        EXPECT_EQ(fake.inputs[0].max_length, c.maximum);
        EXPECT_EQ(fake.inputs[0].initial_text, "Old");
        EXPECT_EQ(status(), 1u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(status(), 2u);  // no answer yet
        fake.input_callback(c.typed);
        // Update does not advance from 1, but at 2 with an answer waiting it delivers that answer
        // just as GetStatus does. The log then shows the text as typed, before it is cut to the
        // maximum.
        call("sceUtilityOskUpdate");
        EXPECT_EQ(mirrored(), 3u);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "[osk] on-screen keyboard open, up to " + std::to_string(c.maximum) +
                      " characters\n[osk] entered \"" + c.typed + "\"\n");
        EXPECT_EQ(units_at(kOutput, static_cast<std::uint32_t>(c.written.size())), c.written);
        EXPECT_EQ(field_result(), 2u);
        EXPECT_EQ(block_result(), 0u);
        EXPECT_EQ(status(), 3u);
        EXPECT_EQ(call("sceUtilityOskShutdownStart"), 0u);
        EXPECT_EQ(status(), 4u);
    }
}

TEST_F(OskDialogTest, TitleFromTheDescriptionOrTheInterfaceText) {
    ui::attach_dialog_presenter(fake.presenter());
    put_block(17, 0, u"", u"Your name");
    ::testing::internal::CaptureStdout();
    call("sceUtilityOskInitStart", kBlock);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(fake.inputs.size(), 1u);
    EXPECT_EQ(fake.inputs[0].title, "Your name");
    EXPECT_EQ(fake.inputs[0].description, "");
    ASSERT_TRUE(fake.inputs[0].filter);
    EXPECT_TRUE(fake.inputs[0].filter(U'~'));
    EXPECT_FALSE(fake.inputs[0].filter(U'%'));

    fake.input_callback(std::string("X"));
    // These two polls deliver the answer and reach 3. ShutdownStart and one more poll then return
    // to 0, so that the second InitStart is accepted.
    status();
    status();
    call("sceUtilityOskShutdownStart");
    status();
    put_block(17, 0);
    ::testing::internal::CaptureStdout();
    call("sceUtilityOskInitStart", kBlock);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(fake.inputs.size(), 2u);
    EXPECT_EQ(fake.inputs[1].title, "Enter a name");
}

TEST_F(OskDialogTest, CancelWritesBothResultsAndLeavesTheBuffer) {
    ui::attach_dialog_presenter(fake.presenter());
    put_block(17, 0, u"Old");
    ::testing::internal::CaptureStdout();
    call("sceUtilityOskInitStart", kBlock);
    EXPECT_EQ(status(), 1u);
    fake.input_callback(std::nullopt);
    EXPECT_EQ(status(), 2u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[osk] on-screen keyboard open, up to 16 characters\n[osk] cancelled\n");
    // Cancelling gives 1 in both words, whereas entered text gives 2 in the field and 0 in the
    // block.
    EXPECT_EQ(field_result(), 1u);
    EXPECT_EQ(block_result(), 1u);
    EXPECT_EQ(units_at(kOutput, 4), (std::vector<std::uint16_t>(4, kUnit)));
    EXPECT_EQ(status(), 3u);
}

TEST_F(OskDialogTest, BlockWithoutFieldsAnswersWithoutWritingAField) {
    put_block(17, 0);
    // The field's address stays valid and only the count becomes 0, so the count alone has to keep
    // the field and its buffer from being written.
    memory().store32(kBlock + 48, 0);
    EXPECT_EQ(answer_at_once(), "[osk] entered \"Warden\"\n");
    EXPECT_EQ(field_result(), kSentinel);
    EXPECT_EQ(units_at(kOutput, 1), (std::vector<std::uint16_t>{kUnit}));
    EXPECT_EQ(block_result(), 0u);
}

TEST_F(OskDialogTest, BlockOrFieldOutsideGuestMemoryIsRefused) {
    EXPECT_EQ(call("sceUtilityOskInitStart", 0xDEADBEEF), 0x800200D3u);
    put_block(17, 0);
    memory().store32(kBlock + 52, 0xDEADBEEF);  // the field record
    EXPECT_EQ(call("sceUtilityOskInitStart", kBlock), 0x800200D3u);
    EXPECT_EQ(status(), 0u);  // no keyboard was opened
}

TEST_F(OskDialogTest, GuestCountsSizeNothingOnTheHost) {
    // A field that claims a buffer of 4 G units and an unbounded initial text: the text is
    // read up to 512 units and only the answer's units are written.
    put_block(0xFFFFFFFF, 0);
    // The 700 units contain no terminator, so the 512-unit bound has to end the read. They take
    // 1400 bytes and also run over kDescription, which lies 1024 bytes above kText; the title is
    // not checked here.
    for (std::uint32_t i = 0; i < 700; ++i) memory().store16(kText + 2 * i, 'q');
    ::testing::internal::CaptureStdout();
    call("sceUtilityOskInitStart", kBlock);
    status();
    status();
    ::testing::internal::GetCapturedStdout();
    for (std::uint32_t i = 0; i < 512; ++i) ASSERT_EQ(memory().load16(kOutput + 2 * i), 'q') << i;
    EXPECT_EQ(memory().load16(kOutput + 2 * 512), 0);

    // A field outside guest memory is refused as an illegal address.
    call("sceUtilityOskShutdownStart");
    // The keyboard is brought back to 0 first, so that the refusal below comes from the field's
    // address and not from a keyboard that is still open.
    status();
    memory().store32(kBlock + 52, 0x0C000000);
    EXPECT_EQ(call("sceUtilityOskInitStart", kBlock), 0x800200D3u);
}

}  // namespace
}  // namespace varnel::testing
