// The "sceRtc" functions, the guest wall clock and the guest date record.

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/system/rtc.h"
#include "hle/system/system_groups.h"
#include "platform/log_once.h"
#include "runtime/memory/memory.h"

namespace varnel {
namespace {

using quorvex::GuestMemory;
using rtc::DateTime;

// Answers the guest's calls about dates and ticks. Handlers that take records check the pointers
// first, then load the guest's data, run the calendar arithmetic on it and store the result.
// Current-time answers rest on wall_clock_us, which reads the host's clock once, keeps that base
// with the kernel's run parts and moves on with the kernel's virtual clock. The register functions
// at the end bind the handlers to their guest names, with the tick-adding ones built from a table.
constexpr const char* kRtc = "sceRtc";
// This is -1 to a guest that reads the result as signed. It marks a date that has no answer, and
// in sceRtcCompareTick it means that the first tick is the earlier one.
constexpr std::uint32_t kInvalid = 0xFFFFFFFF;
constexpr std::uint32_t kIllegalAddress = 0x800200D3;
constexpr std::uint32_t kDateSize = 16;
constexpr std::uint32_t kTickSize = 8;

// The guest date record, as read_date and write_date lay it out.
struct DateRecord {
    // Six 16-bit fields fill 12 bytes, so the 32-bit microsecond follows at offset 12 without
    // padding.
    std::uint16_t fields[6];
    std::uint32_t microsecond;
};
static_assert(sizeof(DateRecord) == kDateSize);

using DatePtr = GuestPtr<DateRecord>;
using TickPtr = GuestPtr<std::uint64_t>;
static_assert(sizeof(std::uint64_t) == kTickSize);

// A date or tick record must lie in guest memory (NULL does not); the call is refused before
// anything is read or written. An output the guest may leave out with NULL is usable().
template <typename T>
bool outside(const GuestPtr<T>& record) {
    return !record.mapped();
}

DateTime date_at(const DatePtr& record) { return read_date(record.memory(), record.address()); }
void put_date(const DatePtr& record, const DateTime& date) {
    write_date(record.memory(), record.address(), date);
}
std::uint64_t tick_at(const TickPtr& tick) { return load_tick(tick.memory(), tick.address()); }
void put_tick(const TickPtr& tick, std::uint64_t value) {
    store64(tick.memory(), tick.address(), value);
}

// The wall clock counts from 1970 and ticks count from year 1, so the epoch's tick is added.
std::uint64_t now_tick(Kernel& k) { return rtc::wall_clock_us(k) + rtc::kUnixEpochTick; }

std::uint32_t sceRtcGetCurrentClockLocalTime(Kernel& k, DatePtr record) {
    if (outside(record)) return kIllegalAddress;
    const std::uint64_t now = rtc::wall_clock_us(k);
    const std::time_t seconds = static_cast<std::time_t>(now / rtc::kMicrosecondsPerSecond);
    std::tm local{};
    // The conversion uses the host's time zone, unlike sceRtcGetCurrentClock, where the guest
    // passes the offset in minutes.
    localtime_r(&seconds, &local);
    DateTime date;
    // std::tm counts years from 1900 and months from 0, while the guest record holds the full year
    // and months from 1.
    date.year = local.tm_year + 1900;
    date.month = local.tm_mon + 1;
    date.day = local.tm_mday;
    date.hour = local.tm_hour;
    date.minute = local.tm_min;
    date.second = local.tm_sec;
    // std::tm has no field for fractions of a second, so the microseconds come from the same
    // reading of the clock, which keeps them in step with the seconds.
    date.microsecond = static_cast<std::uint32_t>(now % rtc::kMicrosecondsPerSecond);
    put_date(record, date);
    return 0;
}

std::uint32_t sceRtcGetCurrentTick(Kernel& k, TickPtr tick) {
    if (!tick.usable()) return kIllegalAddress;
    // With NULL the call still succeeds and stores nothing; usable() above has let NULL through.
    if (tick) put_tick(tick, now_tick(k));
    return 0;
}

std::uint32_t sceRtcGetTick(DatePtr record, TickPtr tick) {
    rtc_unverified("sceRtcGetTick");
    if (outside(record) || !tick.usable()) return kIllegalAddress;
    // The date is converted before the output is looked at, so an invalid date is refused even
    // when the output is NULL, and a given output then keeps its old value.
    const std::optional<std::uint64_t> value = rtc::to_tick(date_at(record));
    if (!value) return kInvalid;
    if (tick) put_tick(tick, *value);
    return 0;
}

std::uint32_t sceRtcSetTick(DatePtr record, TickPtr tick) {
    rtc_unverified("sceRtcSetTick");
    if (outside(record) || outside(tick)) return kIllegalAddress;
    put_date(record, rtc::from_tick(tick_at(tick)));
    return 0;
}

std::uint32_t sceRtcCompareTick(TickPtr first, TickPtr second) {
    rtc_unverified("sceRtcCompareTick");
    if (outside(first) || outside(second)) return kIllegalAddress;
    const std::uint64_t a = tick_at(first);
    const std::uint64_t b = tick_at(second);
    // The ticks are compared and not subtracted, because a 64-bit unsigned difference would lose
    // its sign and might not fit the 32-bit result.
    return a > b ? 1 : a < b ? kInvalid : 0;
}

std::uint32_t sceRtcGetCurrentClock(Kernel& k, DatePtr record, std::int32_t minutes) {
    rtc_unverified("sceRtcGetCurrentClock");
    if (outside(record)) return kIllegalAddress;
    // The product is formed in 64 signed bits, where no 32-bit count of minutes can overflow it. A
    // negative offset becomes a large unsigned number, and the wrapping addition below then
    // subtracts: -60 minutes takes 3600000000 microseconds off the tick.
    const std::uint64_t offset =
        static_cast<std::uint64_t>(std::int64_t{minutes} * std::int64_t{60000000});
    put_date(record, rtc::from_tick(now_tick(k) + offset));
    return 0;
}

std::uint32_t sceRtcGetDayOfWeek(std::int32_t year, std::int32_t month, std::int32_t day) {
    rtc_unverified("sceRtcGetDayOfWeek");
    return static_cast<std::uint32_t>(rtc::day_of_week(year, month, day));
}

std::uint32_t sceRtcGetDaysInMonth(std::int32_t year, std::int32_t month) {
    rtc_unverified("sceRtcGetDaysInMonth");
    return static_cast<std::uint32_t>(rtc::days_in_month(year, month));
}

std::uint32_t sceRtcIsLeapYear(std::int32_t year) {
    rtc_unverified("sceRtcIsLeapYear");
    return rtc::is_leap_year(year) ? 1 : 0;
}

std::uint32_t sceRtcCheckValid(DatePtr record) {
    rtc_unverified("sceRtcCheckValid");
    if (outside(record)) return kIllegalAddress;
    // The negative field codes reach the guest as unsigned words; a bad day, -3, arrives as
    // 0xFFFFFFFD.
    return static_cast<std::uint32_t>(rtc::invalid_field(date_at(record)));
}

std::uint32_t sceRtcGetTime64_t(DatePtr record, GuestPtr<std::uint64_t> out) {
    if (outside(record) || !out.usable()) return kIllegalAddress;
    const std::optional<std::uint64_t> tick = rtc::to_tick(date_at(record));
    // A date before 1970 has to be refused here, as the unsigned subtraction below would wrap to a
    // huge number.
    if (!tick || *tick < rtc::kUnixEpochTick) return kInvalid;
    // The division drops the fraction of a second: 1970-01-02 00:00:01.5 gives 86401.
    if (out) put_tick(out, (*tick - rtc::kUnixEpochTick) / rtc::kMicrosecondsPerSecond);
    return 0;
}

std::uint32_t sceRtcGetTickResolution() {
    rtc_unverified("sceRtcGetTickResolution");
    return static_cast<std::uint32_t>(rtc::kMicrosecondsPerSecond);
}

// This is the kernel's virtual clock alone, without the host's time that wall_clock_us adds.
std::uint64_t sceRtcGetAccumulativeTime(Kernel& k) { return k.now_us(); }

// The tick-adding family: one handler per unit, with a 64-bit amount in a2:a3 or a signed
// 32-bit one in a2.
struct TickAdder {
    // Serves both as the name the handler is registered under and as the name it logs.
    const char* name;
    // Microseconds in one step of the amount.
    std::uint64_t unit;
    // True takes the amount from both registers; false takes the low one, sign-extended, and
    // ignores the high one.
    bool wide;
};

constexpr TickAdder kTickAdders[] = {
    {"sceRtcTickAddTicks", 1, true},
    {"sceRtcTickAddMicroseconds", 1, true},
    {"sceRtcTickAddSeconds", rtc::kMicrosecondsPerSecond, true},
    {"sceRtcTickAddMinutes", rtc::kMicrosecondsPerMinute, true},
    {"sceRtcTickAddHours", rtc::kMicrosecondsPerHour, false},
    {"sceRtcTickAddDays", rtc::kMicrosecondsPerDay, false},
    {"sceRtcTickAddWeeks", rtc::kMicrosecondsPerWeek, false},
};

// The lambda copies the table row, so the handler doesn't depend on the reference passed in here;
// the copied name still points at a string literal, which lives as long as the program.
quorvex::HleFunction bind_tick_adder(const HleRegistrar& r, const TickAdder& adder) {
    const auto add = [adder](TickPtr result, TickPtr source, std::uint32_t low,
                             std::uint32_t high) -> std::uint32_t {
        rtc_unverified(adder.name);
        if (outside(result) || outside(source)) return kIllegalAddress;
        // Negative amounts work through wrapping. For sceRtcTickAddHours, a low word of 0xFFFFFFFF
        // is -1 and widens to 2^64 - 1; multiplied by the unit and added, it moves the tick back
        // by 3600000000.
        const std::uint64_t amount =
            adder.wide ? (std::uint64_t{high} << 32 | low)
                       : static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(low)});
        // Ticks wrap modulo 2^64, as unsigned arithmetic does.
        put_tick(result, tick_at(source) + amount * adder.unit);
        return 0;
    };
    return r.bind_callable(add);
}

}  // namespace

namespace rtc {

namespace {

// The host's time when the run first asked for the wall clock: the run's clock goes on from
// there at the pace of its virtual time.
struct WallClock : RunPart {
    // Empty until the first request, which keeps "not read yet" apart from every possible time.
    std::optional<std::uint64_t> base;
};

}  // namespace

std::uint64_t wall_clock_us(Kernel& k) {
    // A reference into the run's parts, so the assignment below is still there at the next call.
    std::optional<std::uint64_t>& base = k.parts().get<WallClock>().base;
    if (!base) {
        base = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    }
    // After the first call only the virtual clock moves the answer, so changes to the host's clock
    // during the run don't show, and two calls at the same virtual time agree.
    return *base + k.now_us();
}

}  // namespace rtc

// The 16-bit loads are unsigned, so no calendar field comes back negative. Nothing is checked
// here: a month of 13 or a day of 0 passes through, and to_tick or invalid_field must reject it.
DateTime read_date(const GuestMemory& memory, std::uint32_t address) {
    DateTime date;
    date.year = memory.load16(address);
    date.month = memory.load16(address + 2);
    date.day = memory.load16(address + 4);
    date.hour = memory.load16(address + 6);
    date.minute = memory.load16(address + 8);
    date.second = memory.load16(address + 10);
    date.microsecond = memory.load32(address + 12);
    return date;
}

// The calendar fields keep only their low 16 bits, and the offsets must stay equal to those in
// read_date and DateRecord.
void write_date(GuestMemory& memory, std::uint32_t address, const DateTime& date) {
    memory.store16(address, static_cast<std::uint16_t>(date.year));
    memory.store16(address + 2, static_cast<std::uint16_t>(date.month));
    memory.store16(address + 4, static_cast<std::uint16_t>(date.day));
    memory.store16(address + 6, static_cast<std::uint16_t>(date.hour));
    memory.store16(address + 8, static_cast<std::uint16_t>(date.minute));
    memory.store16(address + 10, static_cast<std::uint16_t>(date.second));
    memory.store32(address + 12, date.microsecond);
}

std::uint64_t load_tick(const GuestMemory& memory, std::uint32_t address) {
    // The low word comes first in guest memory. It is widened to 64 bits before the shift, as
    // shifting a 32-bit value by 32 is undefined.
    return std::uint64_t{memory.load32(address + 4)} << 32 | memory.load32(address);
}

void rtc_unverified(std::string_view name) {
    const std::string function(name);
    // The key contains the function's name, so a handler called every frame logs one line and
    // doesn't silence the others.
    log_once("rtc-" + function, "[rtc] " + function + " (UNVERIFIED: no game traced yet)");
}

void register_rtc_calendar(HleRegistrar& r) {
    r.add<&sceRtcGetTick>(kRtc, "sceRtcGetTick");
    r.add<&sceRtcSetTick>(kRtc, "sceRtcSetTick");
    r.add<&sceRtcCompareTick>(kRtc, "sceRtcCompareTick");
    r.add<&sceRtcGetCurrentClock>(kRtc, "sceRtcGetCurrentClock");
    r.add<&sceRtcGetDayOfWeek>(kRtc, "sceRtcGetDayOfWeek");
    r.add<&sceRtcGetDaysInMonth>(kRtc, "sceRtcGetDaysInMonth");
    r.add<&sceRtcIsLeapYear>(kRtc, "sceRtcIsLeapYear");
    r.add<&sceRtcCheckValid>(kRtc, "sceRtcCheckValid");
    r.add<&sceRtcGetTime64_t>(kRtc, "sceRtcGetTime64_t");
    r.add<&sceRtcGetTickResolution>(kRtc, "sceRtcGetTickResolution");
    // These handlers carry a table row as data, so they are registered as bound callables under a
    // run-time name and not as function pointers in a template argument. A new row in the table is
    // enough to add a function.
    for (const TickAdder& adder : kTickAdders) r.add(kRtc, adder.name, bind_tick_adder(r, adder));
}

namespace system {

void register_rtc_current_time(HleRegistrar& r) {
    r.add<&sceRtcGetCurrentClockLocalTime>(kRtc, "sceRtcGetCurrentClockLocalTime");
    r.add<&sceRtcGetCurrentTick>(kRtc, "sceRtcGetCurrentTick");
}

void register_rtc_accumulative_time(HleRegistrar& r) {
    r.add<&sceRtcGetAccumulativeTime>(kRtc, "sceRtcGetAccumulativeTime");
}

}  // namespace system
}  // namespace varnel
