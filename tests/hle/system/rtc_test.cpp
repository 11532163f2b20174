// The real-time clock: the calendar on its own, then the "sceRtc" functions as a guest calls
// them, and local time with the time zone the test sets.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

#include "hle/kernel/hle_helpers.h"
#include "hle/system/rtc.h"
#include "runtime/memory/memory.h"
#include "tests/hle/system/system_harness.h"

namespace varnel::testing {
namespace {

using rtc::DateTime;

// Checks the conversion between calendar dates and ticks, which count microseconds from 1 January
// of year 1, and then the same rules through the guest's imports. The calendar tests pin to_tick
// and from_tick to literal values and to each other; the service tests then use to_tick for their
// expected results, so a fault there should be looked for in the calendar first. In the service
// tests dates and ticks travel through guest memory at kData, the current time follows the
// kernel's virtual clock, and local time also depends on the process's TZ variable.
constexpr const char* kRtc = "sceRtc";

// Does no checking, so that the tests can also build dates that must be refused.
DateTime date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
              std::uint32_t microsecond = 0) {
    return {year, month, day, hour, minute, second, microsecond};
}

TEST(RtcCalendar, TicksOfKnownDates) {
    EXPECT_EQ(rtc::to_tick(date(1970, 1, 1)), 0xDCBFFEFF2BC000u);
    EXPECT_EQ(rtc::to_tick(date(1, 1, 1)), 0u);
    // A default DateTime has to be a valid date, the first of the calendar, and not a month 0 that
    // would be refused.
    EXPECT_EQ(rtc::to_tick(DateTime{}), 0u);
    EXPECT_EQ(rtc::to_tick(date(2, 1, 1)), 86400000000ull * 365);
    // 400 years hold 400 * 365 + 97 leap days = 146097 days.
    EXPECT_EQ(rtc::to_tick(date(401, 1, 1)), 0x2CD85A2DA96000u);  // one 400-year cycle
    EXPECT_EQ(rtc::from_tick(86400000000ull * 365), date(2, 1, 1));
    // The day after 29 February in a century year that is a leap year, with every time field set,
    // so a mix-up of fields or a leap day miscounted would show.
    const DateTime moment = date(2000, 3, 1, 12, 34, 56, 789012);
    EXPECT_EQ(rtc::from_tick(*rtc::to_tick(moment)), moment);
}

TEST(RtcCalendar, LeapYearsAndMonthLengths) {
    // 2000 and 2400 divide by 400, 2024 and 4 by 4 but not by 100. Of the years refused below,
    // 1900 and 2100 divide by 100 but not by 400.
    for (int year : {2000, 2400, 2024, 4}) EXPECT_TRUE(rtc::is_leap_year(year)) << year;
    for (int year : {1900, 2100, 2023, 1}) EXPECT_FALSE(rtc::is_leap_year(year)) << year;
    struct Case {
        int year, month, days;
    };
    // A month outside 1 to 12 has 0 days, so no day number can be valid in it.
    for (const Case& c : {Case{2024, 2, 29}, Case{2023, 2, 28}, Case{2023, 13, 0}, Case{2023, 0, 0},
                          Case{2023, 4, 30}, Case{2023, 12, 31}}) {
        EXPECT_EQ(rtc::days_in_month(c.year, c.month), c.days) << c.year << "-" << c.month;
    }
}

// Days count from Sunday as 0, so Saturday is 6.
TEST(RtcCalendar, DaysOfTheWeek) {
    EXPECT_EQ(rtc::day_of_week(1, 1, 1), 1);       // Monday
    EXPECT_EQ(rtc::day_of_week(1970, 1, 1), 4);    // Thursday
    EXPECT_EQ(rtc::day_of_week(2000, 1, 1), 6);    // Saturday
    EXPECT_EQ(rtc::day_of_week(2024, 12, 25), 3);  // Wednesday
}

TEST(RtcCalendar, RefusedAndLimitDates) {
    // Each date breaks a single field, just past its limit. Second 60 is among them: the calendar
    // has no leap seconds.
    for (const DateTime& refused :
         {date(2023, 2, 29), date(2023, 4, 31), date(2023, 1, 1, 24), date(2023, 1, 1, 0, 60),
          date(2023, 1, 1, 0, 0, 60), date(2023, 1, 1, 0, 0, 0, 1000000), date(0, 1, 1),
          date(10000, 1, 1), date(2023, 0, 1), date(2023, 1, 0), date(2023, 1, 1, -1)}) {
        EXPECT_FALSE(rtc::to_tick(refused).has_value())
            << refused.year << "-" << refused.month << "-" << refused.day << " " << refused.hour
            << ":" << refused.minute << ":" << refused.second << "." << refused.microsecond;
    }
    const DateTime last = date(9999, 12, 31, 23, 59, 59, 999999);
    const std::optional<std::uint64_t> tick = rtc::to_tick(last);
    ASSERT_TRUE(tick.has_value());
    EXPECT_EQ(rtc::from_tick(*tick), last);
    // from_tick reaches further than to_tick: one microsecond after the last valid date it gives
    // year 10000, which to_tick refuses.
    EXPECT_EQ(rtc::from_tick(*tick + 1), date(10000, 1, 1));
}

TEST(RtcCalendar, FromTickRoundTripsRandomValidDates) {
    // The fixed seed makes a failure repeat with the same dates.
    std::mt19937 random(20261219);
    for (int i = 0; i < 20000; ++i) {
        const int year = std::uniform_int_distribution<int>(1, 9999)(random);
        const int month = std::uniform_int_distribution<int>(1, 12)(random);
        // The upper bound depends on the year and month drawn before it, so every date is valid
        // and to_tick must accept it.
        const int day =
            std::uniform_int_distribution<int>(1, rtc::days_in_month(year, month))(random);
        const DateTime d = date(year, month, day, std::uniform_int_distribution<int>(0, 23)(random),
                                std::uniform_int_distribution<int>(0, 59)(random),
                                std::uniform_int_distribution<int>(0, 59)(random),
                                std::uniform_int_distribution<std::uint32_t>(0, 999999)(random));
        const std::optional<std::uint64_t> tick = rtc::to_tick(d);
        ASSERT_TRUE(tick.has_value());
        ASSERT_EQ(rtc::from_tick(*tick), d) << year << "-" << month << "-" << day;
        // One day later is the next day of the week.
        ASSERT_EQ(rtc::day_of_week(year, month, day),
                  static_cast<int>((*tick / 86400000000ull + 1) % 7));
    }
}

// Moves dates and ticks in and out of guest memory, so that the tests can compare whole values
// instead of single words.
class RtcServices : public SystemTest {
protected:
    void put_date(std::uint32_t address, const DateTime& d) { write_date(memory(), address, d); }
    void put_tick(std::uint32_t address, std::uint64_t tick) { store64(memory(), address, tick); }
    std::uint64_t tick_at(std::uint32_t address) { return load_tick(memory(), address); }
};

TEST_F(RtcServices, TicksAndRecords) {
    put_date(kData, date(2000, 3, 1, 12, 34, 56, 789012));
    EXPECT_EQ(call(kRtc, "sceRtcGetTick", {kData, kData + 0x20}), 0u);
    EXPECT_EQ(tick_at(kData + 0x20), *rtc::to_tick(date(2000, 3, 1, 12, 34, 56, 789012)));
    EXPECT_EQ(call(kRtc, "sceRtcCheckValid", {kData}), 0u);

    // A marker in the output, to tell a refused call that writes nothing from one that writes a
    // zero.
    put_tick(kData + 0x20, 0x1234);
    put_date(kData, date(2023, 2, 29));
    EXPECT_EQ(call(kRtc, "sceRtcGetTick", {kData, kData + 0x20}), 0xFFFFFFFFu);
    EXPECT_EQ(tick_at(kData + 0x20), 0x1234u);                        // nothing written
    EXPECT_EQ(call(kRtc, "sceRtcCheckValid", {kData}), 0xFFFFFFFDu);  // the day is wrong

    put_tick(kData + 0x20, *rtc::to_tick(date(1970, 1, 1)));
    EXPECT_EQ(call(kRtc, "sceRtcSetTick", {kData + 0x40, kData + 0x20}), 0u);
    EXPECT_EQ(read_date(memory(), kData + 0x40), date(1970, 1, 1));
    // The record starts with the year as a 16-bit value; this reads it directly, without the
    // helper that knows the layout.
    EXPECT_EQ(memory().load16(kData + 0x40), 1970u);

    EXPECT_EQ(call(kRtc, "sceRtcGetDayOfWeek", {2000, 1, 1}), 6u);
    EXPECT_EQ(call(kRtc, "sceRtcGetDaysInMonth", {2024, 2}), 29u);
    EXPECT_EQ(call(kRtc, "sceRtcGetDaysInMonth", {2024, 13}), 0u);
    EXPECT_EQ(call(kRtc, "sceRtcIsLeapYear", {2100}), 0u);
    EXPECT_EQ(call(kRtc, "sceRtcIsLeapYear", {2400}), 1u);
}

// A record outside guest memory is refused as an illegal address and the run goes on; an
// output the guest may leave out is skipped when NULL.
TEST_F(RtcServices, RecordsOutsideGuestMemoryAreRefused) {
    constexpr std::uint32_t kBad = 0xDEADBEEF, kIllegal = 0x800200D3;
    // The good addresses hold a valid date and tick, so a refusal can come only from the bad
    // address in the row.
    put_date(kData, date(2000, 3, 1));
    put_tick(kData + 0x20, 5);
    struct Case {
        const char* name;
        std::array<std::uint32_t, 4> a;  // a0 to a3; those the call does not take are ignored
        std::uint32_t answer;
    };
    // NULL is judged per call: the current tick's output may be left out and answers 0, while the
    // local time's record and an input of the comparison are refused.
    const Case cases[] = {
        {"sceRtcGetCurrentClockLocalTime", {0}, kIllegal},
        {"sceRtcGetCurrentClockLocalTime", {kBad}, kIllegal},
        {"sceRtcGetCurrentTick", {kBad}, kIllegal},
        {"sceRtcGetCurrentTick", {0}, 0},
        {"sceRtcGetTick", {kBad, kData + 0x20}, kIllegal},
        {"sceRtcGetTick", {kData, kBad}, kIllegal},
        {"sceRtcSetTick", {kData, kBad}, kIllegal},
        {"sceRtcCompareTick", {0, kData + 0x20}, kIllegal},
        {"sceRtcGetCurrentClock", {kBad, 0}, kIllegal},
        {"sceRtcCheckValid", {kBad}, kIllegal},
        {"sceRtcGetTime64_t", {kData, kBad}, kIllegal},
        {"sceRtcTickAddDays", {kBad, kData + 0x20, 1}, kIllegal},
        {"sceRtcTickAddTicks", {kData + 0x28, kBad, 1, 0}, kIllegal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(kRtc, c.name, {c.a[0], c.a[1], c.a[2], c.a[3]}), c.answer) << c.name;
}

TEST_F(RtcServices, CompareIsUnsigned) {
    struct Case {
        std::uint64_t first, second;
        std::uint32_t answer;
    };
    // As signed numbers the all-ones tick would be -1 and sort below 1. In the last row the low
    // words alone, 0 against 0xFFFFFFFF, would give the opposite order.
    for (const Case& c : {Case{0xFFFFFFFFFFFFFFFF, 1, 1}, Case{1, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFF},
                          Case{5, 5, 0}, Case{0x100000000, 0xFFFFFFFF, 1}}) {
        put_tick(kData, c.first);
        put_tick(kData + 8, c.second);
        EXPECT_EQ(call(kRtc, "sceRtcCompareTick", {kData, kData + 8}), c.answer) << c.first;
    }
}

TEST_F(RtcServices, TickArithmetic) {
    const std::uint64_t base = *rtc::to_tick(date(2020, 6, 15, 10));
    struct Case {
        const char* name;
        // The amount as the guest passes it: low in a2, high in a3.
        std::uint32_t low, high;
        std::uint64_t expected;
    };
    // The width of the amount differs by call. 0xFFFFFFFF with a high word of 0 is -1 hour for the
    // 32-bit hours call, but 4294967295 seconds for the seconds call, which reads 64 bits.
    const Case cases[] = {
        {"sceRtcTickAddHours", 0xFFFFFFFF, 0, base - 3600000000ull},
        {"sceRtcTickAddSeconds", 0xFFFFFFFF, 0, base + 4294967295ull * 1000000},
        {"sceRtcTickAddTicks", 5, 1, base + 0x100000005ull},
        {"sceRtcTickAddMicroseconds", 0xFFFFFFFF, 0xFFFFFFFF, base - 1},
        {"sceRtcTickAddMinutes", 2, 0, base + 120000000},
        {"sceRtcTickAddDays", 0xFFFFFFFE, 0x77, base - 2 * 86400000000ull},  // a3 not read
        {"sceRtcTickAddWeeks", 1, 0, base + 604800000000ull},
    };
    for (const Case& c : cases) {
        // The source tick is stored anew for each row, so no row depends on the one before it.
        put_tick(kData + 8, base);
        EXPECT_EQ(call(kRtc, c.name, {kData, kData + 8, c.low, c.high}), 0u) << c.name;
        EXPECT_EQ(tick_at(kData), c.expected) << c.name;
    }
    // Wraps modulo 2^64.
    put_tick(kData + 8, 0);
    call(kRtc, "sceRtcTickAddHours", {kData, kData + 8, 0xFFFFFFFF, 0});
    // One hour before tick 0 is not refused or held at 0; the unsigned subtraction here wraps in
    // the same way.
    EXPECT_EQ(tick_at(kData), 0ull - 3600000000ull);
}

TEST_F(RtcServices, Time64AroundTheEpoch) {
    struct Case {
        DateTime date;
        std::uint32_t answer;
        std::uint64_t seconds;  // written when the answer is 0
    };
    // Dates before 1970 are refused even though they are valid. The 2038 row is one second past
    // the largest signed 32-bit count, so it shows that the seconds are kept in 64 bits.
    const Case cases[] = {
        {date(1969, 12, 31, 23, 59, 59), 0xFFFFFFFF, 0},
        {date(1970, 1, 1), 0, 0},
        {date(1970, 1, 1, 0, 0, 1), 0, 1},
        {date(2038, 1, 19, 3, 14, 8), 0, 0x80000000},
        {date(2023, 2, 29), 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        put_date(kData, c.date);
        // The marker must still be there whenever the call answers with an error.
        put_tick(kData + 0x20, 0xABCD);
        EXPECT_EQ(call(kRtc, "sceRtcGetTime64_t", {kData, kData + 0x20}), c.answer) << c.date.year;
        EXPECT_EQ(tick_at(kData + 0x20), c.answer == 0 ? c.seconds : 0xABCD) << c.date.year;
    }
}

TEST_F(RtcServices, CurrentTimeFollowsTheVirtualClock) {
    EXPECT_EQ(call(kRtc, "sceRtcGetCurrentTick", {kData}), 0u);
    const std::uint64_t before = tick_at(kData);
    EXPECT_EQ(call(kRtc, "sceRtcGetCurrentTick", {0}), 0u);
    // The new time is given as the present reading plus one second, so the tick must grow by
    // exactly 1000000.
    kernel.advance_clock(kernel.now_us() + 1000000);
    call(kRtc, "sceRtcGetCurrentTick", {kData});
    EXPECT_EQ(tick_at(kData) - before, 1000000u);
    EXPECT_GT(before, *rtc::to_tick(date(2020, 1, 1)));

    // The current clock with an offset of -90 minutes.
    call(kRtc, "sceRtcGetCurrentTick", {kData});
    // 0xFFFFFFA6 is -90 as a signed 32-bit number, and 90 minutes are 5400000000 microseconds. The
    // exact comparison works because the virtual clock does not move between the two calls.
    EXPECT_EQ(call(kRtc, "sceRtcGetCurrentClock", {kData + 0x20, 0xFFFFFFA6}), 0u);
    EXPECT_EQ(*rtc::to_tick(read_date(memory(), kData + 0x20)), tick_at(kData) - 5400000000ull);

    // The 64-bit count comes back in two registers, its low half in v0 and its high half in v1.
    EXPECT_EQ(call(kRtc, "sceRtcGetAccumulativeTime"), static_cast<std::uint32_t>(kernel.now_us()));
    EXPECT_EQ(cpu().gpr[quorvex::AllegrexContext::kV1],
              static_cast<std::uint32_t>(kernel.now_us() >> 32));
}

TEST_F(RtcServices, LocalTimeFollowsTheHostTimeZone) {
    // tzset() has to follow setenv() for the C library to take up the new zone before the local
    // time is worked out.
    const auto local_tick = [&](const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        EXPECT_EQ(call(kRtc, "sceRtcGetCurrentClockLocalTime", {kData + 0x20}), 0u);
        return *rtc::to_tick(read_date(memory(), kData + 0x20));
    };
    call(kRtc, "sceRtcGetCurrentTick", {kData});
    const std::uint64_t now = load_tick(memory(), kData);
    EXPECT_EQ(local_tick("UTC0"), now);
    // Five and a half hours east of UTC.
    EXPECT_EQ(local_tick("<+0530>-5:30"), now + 19800000000ull);
    // The positive 3 lies west: local time is 3 hours, or 10800 seconds, behind.
    EXPECT_EQ(local_tick("<-03>3"), now - 10800000000ull);
    ::unsetenv("TZ");
    ::tzset();
}

TEST_F(RtcServices, UnverifiedLineOncePerName) {
    ::testing::internal::CaptureStderr();
    // Called twice, but the expected output holds its line once.
    call(kRtc, "sceRtcGetTickResolution");
    EXPECT_EQ(call(kRtc, "sceRtcGetTickResolution"), 1000000u);
    call(kRtc, "sceRtcGetCurrentTick", {0});
    put_date(kData, date(2000, 1, 1));
    call(kRtc, "sceRtcGetTime64_t", {kData, 0});
    // Compares the whole of the captured text, so it also proves that the current tick and Time64
    // calls printed nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[rtc] sceRtcGetTickResolution (UNVERIFIED: no game traced yet)\n");
}

}  // namespace
}  // namespace varnel::testing
