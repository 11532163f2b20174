// The cheats on guest fixtures: every kind of site with its log line, the guards that keep a
// site untouched, the quest shortcut, the crafting gate and "cheats.ini".

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "game/guest_layout.h"
#include "game/hooks/cheats.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_folder.h"

namespace varnel::tq {
namespace {

// MIPS register numbers, used as indexes by the fixture's reg().
constexpr unsigned v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, s0 = 16, s5 = 21, ra = 31;
constexpr std::uint32_t data = 0x09000000;
constexpr std::uint32_t player = varnel::tq::layout::player_actor;
constexpr std::uint32_t enemy = 0x09600000;
// Box entry 10, at 4 bytes an entry: 0x09000000 + 0x3428 + 40 = 0x09003450, the object address in
// the deposit log line. The first halfword holds the item and the second, at slot + 2, its count.
constexpr std::uint32_t slot = data + 0x3428 + 4 * 10;

// Guest memory prepared so that the cheats accept it. Hooks act where the expected instruction
// words are in place, so a row can switch a group off by changing one of its words.
struct Game : skrq_test::GuestFixture {
    Game() {
        put32(0x088D6594, 0x27BDFFF0).put32(0x088D5E30, 0x8E230614).put32(0x08859190, 0x3C0308A6);
        put32(varnel::tq::layout::player_state_pointer, data).put32(data + 0x696F0, 1000);
        // The player's maximum health is 150 and the current value 100. The current value sits at
        // player + 0x2E4, the same offset the enemy rows use.
        put16(0x090B399E, 150).put16(0x090B3864, 100);
        quest();
    }
    // These three words are checked as one group: changing the one at 0x09A85BAC also stops the
    // one-hit site at 0x09AC7AD4, as a row below shows.
    Game& quest() {
        put32(0x09A6B154, 0x106005F7).put32(0x09AC7AD4, 0xA6A202E4).put32(0x09A85BAC, 0xA60202E4);
        return *this;
    }
    Game& smithy() {
        put32(0x09AA5770, 0x27BDFDC0).put32(0x09AA49F8, 0x27BDFFF0).put32(0x09AA5D90, 0x00A08021);
        return *this;
    }
};

// Returns what the step printed to stdout. Calls must not be nested, since gtest allows one stdout
// capture at a time.
std::string run(const std::function<void()>& step) {
    testing::internal::CaptureStdout();
    step();
    return testing::internal::GetCapturedStdout();
}

class Cheats : public ::testing::Test {
protected:
    // Binds the cheats to this guest memory first and then sets the flags, the same order as in
    // the table test.
    void start(std::uint32_t flags) {
        initialize_cheats(g.memory);
        set_cheats(flags);
    }
    // The flags are global and would otherwise carry over into the next test.
    void TearDown() override { set_cheats(0); }
    Game g;
};

TEST_F(Cheats, Sites) {
    struct Row {
        const char* name;
        std::uint32_t flags;
        std::function<void(Game&)> setup;
        std::uint32_t site, address, reg;
        std::function<bool(const Game&)> result;
        const char* line;  // empty: no line
    };
    // The deposit rows show when a count is raised. With 3 in the box, storing 4 is a rise and
    // becomes 99. Storing 2 is a withdrawal and stays 2, 0 stays 0, and 100 is already above 99
    // and isn't cut down. The new value is in the register and the old one still in memory,
    // because the hook runs before the guest's store.
    const Row rows[] = {
        {"one-hit", cheat_bits::one_hit,
         [](Game& g) { g.reg(s5, enemy).put16(enemy + 0x2E4, 20).reg(v0, 5); }, 0x09AC7AD4, 0, 0,
         [](const Game& g) { return g.reg(v0) == 0; },
         "[tq-cheats] one-hit-kill object=0x09600000 before=20 after=0 events=1\n"},
        {"health-delta negative", cheat_bits::health,
         [](Game& g) { g.reg(a0, player).reg(a1, static_cast<std::uint32_t>(-3)); }, 0x088D6594, 0,
         0, [](const Game& g) { return g.reg(a1) == 0 && g.get16(0x090B3864) == 150; },
         "[tq-cheats] health-delta-blocked object=0x090b3580 before=-3 after=0 events=2\n"},
        {"health-delta positive", cheat_bits::health,
         [](Game& g) { g.reg(a0, player).reg(a1, 3).put16(0x090B3864, 150); }, 0x088D6594, 0, 0,
         [](const Game& g) { return g.reg(a1) == 3; }, ""},
        {"deposit raised", cheat_bits::box_stacks,
         [](Game& g) { g.smithy().put16(slot, 5).put16(slot + 2, 3).reg(v0, 4); }, 0x09ADDC94,
         slot + 2, v0, [](const Game& g) { return g.reg(v0) == 99; },
         "[tq-cheats] box-deposit object=0x09003450 before=4 after=99 events=1\n"},
        {"deposit lowering", cheat_bits::box_stacks,
         [](Game& g) { g.smithy().put16(slot, 5).put16(slot + 2, 3).reg(v0, 2); }, 0x09ADDC94,
         slot + 2, v0, [](const Game& g) { return g.reg(v0) == 2; }, ""},
        {"deposit zero", cheat_bits::box_stacks,
         [](Game& g) { g.smithy().put16(slot, 5).put16(slot + 2, 0).reg(v0, 0); }, 0x09ADDC94,
         slot + 2, v0, [](const Game& g) { return g.reg(v0) == 0; }, ""},
        {"deposit 100", cheat_bits::box_stacks,
         [](Game& g) { g.smithy().put16(slot, 5).put16(slot + 2, 3).reg(v0, 100); }, 0x09ADDC94,
         slot + 2, v0, [](const Game& g) { return g.reg(v0) == 100; }, ""},
        {"deposit item 0xFF", cheat_bits::box_stacks,
         [](Game& g) {
             // The same deposit of 4 over 3 as in the raised row, apart from the 0xFF in item 5's
             // table entry (24 bytes an item). That byte alone keeps the count at 4.
             g.smithy()
                 .put16(slot, 5)
                 .put16(slot + 2, 3)
                 .reg(v0, 4)
                 .put8(0x0899D2BB + 24 * 5, 0xFF);
         },
         0x09ADDC94, slot + 2, v0, [](const Game& g) { return g.reg(v0) == 4; }, ""},
        {"health store", cheat_bits::health, [](Game& g) { g.reg(s0, player).reg(v0, 50); },
         0x09A85BAC, 0, 0, [](const Game& g) { return g.reg(v0) == 150; }, ""},
        {"money in smithy", cheat_bits::money, [](Game& g) { g.smithy(); }, 0x09AA5788, 0, 0,
         [](const Game& g) { return g.get32(data + 0x696F0) == 9'999'999; }, ""},
        {"money site", cheat_bits::money, [](Game& g) { g.reg(a0, data); }, 0x0884FBBC, 0, 0,
         [](const Game& g) { return g.reg(a2) == 9'999'999 && g.reg(a1) == 0; },
         "[tq-cheats] max-money object=0x09000000 before=0 after=9999999 events=1\n"},
        {"incoming hit", cheat_bits::health, [](Game& g) { g.reg(a0, player).reg(v1, 7); },
         0x09A6B154, 0, 0, [](const Game& g) { return g.reg(v1) == 0; },
         "[tq-cheats] incoming-hit-blocked object=0x090b3580 before=1 after=0 events=1\n"},
        // Guards: a changed group word, a pointer past its bound, no flags.
        {"group word changed", cheat_bits::one_hit,
         [](Game& g) { g.reg(s5, enemy).put16(enemy + 0x2E4, 20).reg(v0, 5).put32(0x09A85BAC, 0); },
         0x09AC7AD4, 0, 0, [](const Game& g) { return g.reg(v0) == 5; }, ""},
        {"pointer past bound", cheat_bits::one_hit,
         [](Game& g) { g.reg(s5, 0x09FFF004).reg(v0, 5); }, 0x09AC7AD4, 0, 0,
         [](const Game& g) { return g.reg(v0) == 5; }, ""},
        {"flags 0", 0, [](Game& g) { g.reg(s5, enemy).put16(enemy + 0x2E4, 20).reg(v0, 5); },
         0x09AC7AD4, 0, 0, [](const Game& g) { return g.reg(v0) == 5; }, ""},
    };
    for (const Row& row : rows) {
        // A fresh guest for each row, so that neither memory nor registers changed by one row
        // reach the next.
        Game game;
        row.setup(game);
        initialize_cheats(game.memory);
        // The health rows share one counter: the refill line of the first counts too.
        (void)run([&] { set_cheats(row.flags); });
        const std::string out =
            run([&] { cheat_hook(row.site, game.context, game.view(), row.address, row.reg); });
        EXPECT_TRUE(row.result(game)) << row.name;
        // The expected line is searched for within the output, so other lines may be printed
        // around it.
        if (*row.line) {
            EXPECT_NE(out.find(row.line), std::string::npos) << row.name << ": " << out;
        } else {
            // A row without a line still may print other messages, such as a health refill. Just
            // the one-hit and deposit lines are ruled out.
            EXPECT_EQ(out.find("[tq-cheats] one-hit"), std::string::npos) << row.name;
            EXPECT_EQ(out.find("box-deposit"), std::string::npos) << row.name;
        }
    }

    // An unsupported executable: nothing.
    Game other;
    // The registers and memory match the one-hit row, where v0 goes from 5 to 0. With the word at
    // 0x08859190 cleared, v0 must stay 5 even with all flags on.
    other.put32(0x08859190, 0).reg(s5, enemy).put16(enemy + 0x2E4, 20).reg(v0, 5);
    initialize_cheats(other.memory);
    set_cheats(cheat_bits::all);
    cheat_hook(0x09AC7AD4, other.context, other.view(), 0, 0);
    EXPECT_EQ(other.reg(v0), 5u);
}

TEST_F(Cheats, QuestShortcutNeedsBothHeldAndOneNew) {
    constexpr std::uint32_t quest = 0x09700000;
    // All this guest state stays the same through the loop, so the two button words alone decide
    // whether the shortcut fires.
    g.put32(0x0886E838, 0x00804021).put32(0x0886E978, 0x3C03089D).put32(0x0886E9E8, 0xA064002E);
    g.put8(data + 0x2E, 2).put32(varnel::tq::layout::quest_pointer, quest).put32(quest + 0x10, 1);
    g.put32(quest + 0x54, 0x09710000).put16(0x09710000 + 8 * 3, 0xFFFF);
    g.reg(a0, quest).reg(a1, 1).reg(ra, 0x0886B2C8);
    start(cheat_bits::quest_complete);
    struct Case {
        std::uint32_t held, fresh;
        bool fires;
    };
    // Both bits, 0x100 and 0x200, must be held, and at least one of them must be new in this
    // sample. Holding 0x300 with nothing new doesn't fire again, and 0x200 held with 0x300 new
    // fails because one bit isn't held.
    const Case cases[] = {{0x300, 0x100, true},
                          {0x300, 0x200, true},
                          {0x300, 0, false},
                          {0x100, 0x100, false},
                          {0x200, 0x300, false}};
    for (const Case& c : cases) {
        g.put32(0x08A62D88, c.held).put32(0x08A62D8C, c.fresh);
        EXPECT_EQ(quest_complete_requested(g.context, g.view()), c.fires)
            << c.held << " " << c.fresh;
    }
}

// After a free craft, switching the cheat off blocks equipment transactions until the game is
// loaded again.
TEST_F(Cheats, CraftingGate) {
    g.smithy();
    start(cheat_bits::free_craft);
    g.reg(ra, 0);
    cheat_hook(0x09AA5D90, g.context, g.view(), 0, 0);  // one free craft
    EXPECT_TRUE(equipment_transaction_allowed(g.view()));
    set_cheats(0);
    EXPECT_TRUE(crafting_restart_required());
    // A refused transaction also prints a line that tells why.
    const std::string out = run([&] { EXPECT_FALSE(equipment_transaction_allowed(g.view())); });
    EXPECT_NE(out.find("craft-blocked-until-restart"), std::string::npos);
    // Switching the cheat back on lifts the block but doesn't forget the free craft: switching it
    // off again blocks once more.
    set_cheats(cheat_bits::free_craft);
    EXPECT_TRUE(equipment_transaction_allowed(g.view()));
    set_cheats(0);
    EXPECT_FALSE(equipment_transaction_allowed(g.view()));
    // Initializing again clears the remembered craft, so transactions are allowed although the
    // flags are still 0.
    initialize_cheats(g.memory);  // game load
    EXPECT_TRUE(equipment_transaction_allowed(g.view()));
    EXPECT_FALSE(crafting_restart_required());
}

TEST(CheatPreferences, ReadingAndWriting) {
    struct Case {
        const char* text;
        std::uint32_t flags;
    };
    // Lines must match exactly, though a carriage return before the newline is accepted, as is a
    // last line without a newline. A space beside the key or the value drops the line, and a value
    // of 2 doesn't count as on. In the last row the bits are 2 + 4 + 16 + 32 + 64 = 0x76.
    const Case cases[] = {
        {"health=1\r\n", cheat_bits::health},
        {"health =1\n", 0},
        {"health=1 \n", 0},
        {"health=2\nmoney=1", cheat_bits::money},
        {"\x01\xFF\x00health=1", 0},
        {"stamina=1\none_hit=1\nbox_stacks=1\nfree_craft=1\nquest_complete=1\n", 0x76},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_cheat_preferences(std::string_view(c.text, std::strlen(c.text))), c.flags)
            << c.text;
    // The length is given by hand because the text starts with a zero byte, where strlen would
    // stop at 0. The byte belongs to the key, so the line isn't recognised.
    EXPECT_EQ(parse_cheat_preferences(std::string_view("\0health=1", 9)), 0u);

    skrq_test::TempFolder folder;
    ::setenv("SKRQ_DATA_DIR", folder.path().c_str(), 1);
    // Bit 7 belongs to no cheat and is masked off, which leaves 0x7F.
    set_cheats(0xFF);
    EXPECT_EQ(cheats(), 0x7Fu);
    set_cheats(cheat_bits::health | cheat_bits::money);
    save_cheat_preferences();
    EXPECT_FALSE(cheat_save_failed());
    std::ifstream in(folder / "cheats.ini", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Switched-off cheats are written too, as 0, and the lines follow the order of the flag bits.
    EXPECT_EQ(text.str(),
              "health=1\nstamina=0\none_hit=0\nmoney=1\nbox_stacks=0\nfree_craft=0\n"
              "quest_complete=0\n");

    // A failed write keeps the old file and is reported.
    const auto blocked = folder / "file";
    std::ofstream(blocked) << "x";
    ::setenv("SKRQ_DATA_DIR", blocked.c_str(), 1);
    save_cheat_preferences();
    EXPECT_TRUE(cheat_save_failed());
    ::setenv("SKRQ_DATA_DIR", folder.path().c_str(), 1);
    std::filesystem::create_directory(folder / "cheats.ini.part");  // the rename cannot happen
    // The flags now differ from the stored file. Had the save gone through, health and money would
    // read 0 and the comparison below would fail.
    set_cheats(0);
    save_cheat_preferences();
    EXPECT_TRUE(cheat_save_failed());
    std::ifstream again(folder / "cheats.ini", std::ios::binary);
    std::stringstream kept;
    kept << again.rdbuf();
    EXPECT_EQ(kept.str(), text.str());
    ::unsetenv("SKRQ_DATA_DIR");
    // This test doesn't use the fixture, so it has to clear the global flags itself.
    set_cheats(0);
}

}  // namespace
}  // namespace varnel::tq
