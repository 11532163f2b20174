#pragma once
// The real-time clock: calendar arithmetic between ticks (unsigned microseconds since
// 0001-01-01 00:00:00 of the proleptic Gregorian calendar) and broken-down dates, the guest
// wall clock that every current-time answer shares, the guest's 16-byte date record and the
// "sceRtc" functions.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvex {
class GuestMemory;
}

namespace varnel {

class HleRegistrar;
class Kernel;

namespace rtc {

struct DateTime {
    std::int32_t year = 1;
    std::int32_t month = 1;  // 1 to 12
    std::int32_t day = 1;    // 1 to 31
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::uint32_t microsecond = 0;

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

inline constexpr std::uint64_t kMicrosecondsPerSecond = 1000000;
inline constexpr std::uint64_t kMicrosecondsPerMinute = 60 * kMicrosecondsPerSecond;
inline constexpr std::uint64_t kMicrosecondsPerHour = 60 * kMicrosecondsPerMinute;
inline constexpr std::uint64_t kMicrosecondsPerDay = 24 * kMicrosecondsPerHour;
inline constexpr std::uint64_t kMicrosecondsPerWeek = 7 * kMicrosecondsPerDay;
// The tick of 1970-01-01 00:00:00.
inline constexpr std::uint64_t kUnixEpochTick = 62135596800ull * kMicrosecondsPerSecond;

bool is_leap_year(int year) noexcept;
// 0 for a month outside 1 to 12.
int days_in_month(int year, int month) noexcept;
// Days since 0001-01-01; the arguments are not checked.
std::int64_t days_from_civil(int year, int month, int day) noexcept;
// 0 is Sunday; 0001-01-01 was a Monday. The arguments are not checked: a month or day out of
// range still gives a weekday, the one the console's formula gives.
int day_of_week(int year, int month, int day) noexcept;
// 0 for a valid date; otherwise the first field out of range, in the order year (-1), month,
// day, hour, minute, second, microsecond (-7).
int invalid_field(const DateTime& date) noexcept;
// Nothing for a date outside 0001-01-01 to 9999-12-31 or a field out of range.
std::optional<std::uint64_t> to_tick(const DateTime& date) noexcept;
DateTime from_tick(std::uint64_t tick) noexcept;

// Microseconds since 1970-01-01 00:00:00 UTC as the guest of `kernel` sees them: the host's
// time, read on the run's first use, plus the kernel's virtual clock.
std::uint64_t wall_clock_us(Kernel& kernel);

}  // namespace rtc

// The guest date record: six u16 fields (year, month, day, hour, minute, second), then the
// microsecond as a u32.
rtc::DateTime read_date(const quorvex::GuestMemory& memory, std::uint32_t address);
void write_date(quorvex::GuestMemory& memory, std::uint32_t address, const rtc::DateTime& date);
std::uint64_t load_tick(const quorvex::GuestMemory& memory, std::uint32_t address);

// "[rtc] <name> (UNVERIFIED: no game traced yet)" once per name in the process.
void rtc_unverified(std::string_view name);

// The calendar functions of "sceRtc"; the current-time ones are registered with the platform
// services.
void register_rtc_calendar(HleRegistrar& registrar);

}  // namespace varnel
