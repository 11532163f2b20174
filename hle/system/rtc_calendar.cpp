// Calendar arithmetic of the real-time clock: proleptic Gregorian, ticks from 0001-01-01.

#include <array>

#include "hle/system/rtc.h"

namespace varnel::rtc {
namespace {

// Turns dates into day counts and ticks and back, and checks dates field by field. The leap-year
// rule decides the month lengths, and those serve the day count, the field check and the walk back
// from a tick. to_tick runs the field check before the day count, so the unchecked arithmetic gets
// a valid date there, while from_tick peels whole cycles, years and months off the tick. No state
// is kept between calls.
constexpr std::array<int, 12> kMonthLengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// 400 * 365 days plus 97 leap days; the leap pattern repeats exactly after this many days.
constexpr std::uint64_t kCycleDays = 146097;  // one 400-year cycle

int days_in_year(int year) noexcept { return is_leap_year(year) ? 366 : 365; }

}  // namespace

bool is_leap_year(int year) noexcept {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) noexcept {
    if (month < 1 || month > 12) return 0;
    if (month == 2 && is_leap_year(year)) return 29;
    return kMonthLengths[static_cast<std::size_t>(month - 1)];
}

std::int64_t days_from_civil(int year, int month, int day) noexcept {
    const std::int64_t p = std::int64_t{year} - 1;
    // p is the number of full years before this one, and the three quotients count their leap
    // days. For 1970, p is 1969 and the sum is 718685 + 492 - 19 + 4 = 719162 days, which is
    // kUnixEpochTick in days.
    std::int64_t days = 365 * p + p / 4 - p / 100 + p / 400;
    for (int i = 1; i < month && i <= 12; ++i) days += days_in_month(year, i);
    return days + day - 1;
}

int day_of_week(int year, int month, int day) noexcept {
    // Zeller's congruence: January and February count as months 13 and 14 of the year before.
    // Any other month, in range or not, goes into the formula as it is.
    std::int64_t y = year;
    std::int64_t m = month;
    if (m == 1 || m == 2) {
        m += 12;
        --y;
    }
    // C++ division rounds toward zero; rounding down instead keeps k within 0 to 99 when y is
    // negative.
    const auto floor_div = [](std::int64_t a, std::int64_t b) {
        return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
    };
    const std::int64_t k = y - 100 * floor_div(y, 100);
    const std::int64_t j = floor_div(y, 100);
    // For 1970-01-01, m is 13 and y is 1969, so h = 1 + 36 + 69 + 17 + 4 + 95 = 222, and (222 + 6)
    // % 7 = 4, a Thursday. The second % 7 below keeps the result within 0 to 6 when a negative day
    // makes h negative.
    const std::int64_t h =
        std::int64_t{day} + floor_div(13 * (m + 1), 5) + k + k / 4 + floor_div(j, 4) + 5 * j;
    // h counts from Saturday; the result counts from Sunday.
    return static_cast<int>(((h + 6) % 7 + 7) % 7);
}

int invalid_field(const DateTime& d) noexcept {
    if (d.year < 1 || d.year > 9999) return -1;
    if (d.month < 1 || d.month > 12) return -2;
    // The month must have passed its check by now, since days_in_month gives 0 for a bad one and
    // would put the blame on the day.
    if (d.day < 1 || d.day > days_in_month(d.year, d.month)) return -3;
    if (d.hour < 0 || d.hour > 23) return -4;
    if (d.minute < 0 || d.minute > 59) return -5;
    if (d.second < 0 || d.second > 59) return -6;
    if (d.microsecond >= kMicrosecondsPerSecond) return -7;
    return 0;
}

std::optional<std::uint64_t> to_tick(const DateTime& d) noexcept {
    if (invalid_field(d) != 0) return std::nullopt;
    const std::int64_t seconds =
        days_from_civil(d.year, d.month, d.day) * 86400 + d.hour * 3600 + d.minute * 60 + d.second;
    return static_cast<std::uint64_t>(seconds) * kMicrosecondsPerSecond + d.microsecond;
}

DateTime from_tick(std::uint64_t tick) noexcept {
    const std::uint64_t days = tick / kMicrosecondsPerDay;
    const std::uint64_t rest = tick % kMicrosecondsPerDay;
    DateTime d;
    // Skipping whole cycles first leaves fewer than 400 years for the loop below, however large
    // the tick is.
    d.year = static_cast<std::int32_t>(days / kCycleDays * 400 + 1);
    std::uint64_t n = days % kCycleDays;
    while (n >= static_cast<std::uint64_t>(days_in_year(d.year))) {
        n -= static_cast<std::uint64_t>(days_in_year(d.year));
        ++d.year;
    }
    d.month = 1;
    // n is less than the length of the year here, so the loop stops by December and never asks for
    // month 13.
    while (n >= static_cast<std::uint64_t>(days_in_month(d.year, d.month))) {
        n -= static_cast<std::uint64_t>(days_in_month(d.year, d.month));
        ++d.month;
    }
    d.day = static_cast<std::int32_t>(n + 1);
    d.microsecond = static_cast<std::uint32_t>(rest % kMicrosecondsPerSecond);
    d.second = static_cast<std::int32_t>(rest / kMicrosecondsPerSecond % 60);
    d.minute = static_cast<std::int32_t>(rest / kMicrosecondsPerMinute % 60);
    d.hour = static_cast<std::int32_t>(rest / kMicrosecondsPerHour);
    return d;
}

}  // namespace varnel::rtc
