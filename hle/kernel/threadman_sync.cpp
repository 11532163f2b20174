// Thread-manager functions for semaphores, event flags, mutexes, lightweight mutexes and
// mailboxes. The records, waiter queues and release rules are the kernel's; these functions
// check the guest's arguments, change counts, patterns, owners and messages, and queue the
// caller when it has to wait.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <variant>

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/threadman_groups.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;
using quorvex::GuestMemory;
using quorvex::hex32;

using threadman::kKernelLibrary;
using threadman::kThreads;

// Longest name read_name takes from the guest. With a closing zero it fills the 32-byte name field
// of a status record exactly.
constexpr std::uint32_t kNameLength = 31;
// The name follows the size word at offset 0 and takes bytes 4 to 35, so the first field after it
// starts at 36.
constexpr std::uint32_t kStatusNameOffset = 4;
constexpr std::uint32_t kStatusNameField = 32;

namespace error {
// These codes reach the guest as the call's result. The top bit is set in each, so they read as
// negative numbers when taken as signed, while success is 0 or a uid.
constexpr std::uint32_t no_name = 0x80020001;
constexpr std::uint32_t illegal_attributes = 0x80020191;
constexpr std::uint32_t illegal_mode = 0x80020195;
constexpr std::uint32_t unknown_semaphore = 0x80020199;
constexpr std::uint32_t unknown_event_flag = 0x8002019A;
constexpr std::uint32_t unknown_mailbox = 0x8002019B;
// Means that a poll could not be served at once. The count need not be 0: it may be smaller than
// the request, or other threads may already be waiting.
constexpr std::uint32_t semaphore_zero = 0x800201AD;
constexpr std::uint32_t semaphore_overflow = 0x800201AE;
constexpr std::uint32_t event_flag_poll_failed = 0x800201AF;
constexpr std::uint32_t event_flag_no_multiple_waiters = 0x800201B0;
constexpr std::uint32_t event_flag_illegal_pattern = 0x800201B1;
constexpr std::uint32_t mailbox_no_message = 0x800201B2;
// Given to the waiters of an object that is being deleted, as the result of their wait. The
// deleting call itself returns 0.
constexpr std::uint32_t deleted = 0x800201B5;
// Shared by semaphores, mutexes and lightweight mutexes for a count that is out of range.
constexpr std::uint32_t illegal_count = 0x800201BD;
constexpr std::uint32_t unknown_mutex = 0x800201C3;
constexpr std::uint32_t unknown_lightweight_mutex = 0x800201CA;
// The answer of sceKernelTryLockMutex where sceKernelLockMutex would have waited.
constexpr std::uint32_t mutex_lock_failed = 0x800201C4;
constexpr std::uint32_t mutex_not_owner = 0x800201C5;
constexpr std::uint32_t mutex_unlock_overflow = 0x800201C7;
constexpr std::uint32_t mutex_recursive_not_allowed = 0x800201C8;
}  // namespace error

// The same bit as kRecursive. Attribute bits have a meaning only together with the kind of object,
// so test each constant against its own kind of record.
constexpr std::uint32_t kMultipleWaiters = 0x200;  // event flags
constexpr std::uint32_t kRecursive = 0x200;        // mutexes
constexpr std::uint32_t kPriorityOrder = 0x400;    // mailboxes: messages by priority
// Read by queue_caller for each kind of object. Event flags refuse this bit at creation, so their
// callers join the end of the line.
constexpr std::uint32_t kPriorityWaiters = 0x100;
// The last field sits at offset 48 and is 4 bytes long, which gives 52.
constexpr std::uint32_t kEventFlagRecordSize = 52;
// Event flags take neither 0x100 (their waiters are never in priority order) nor 0x1000 and up.
constexpr std::uint32_t kEventFlagAttributes = 0xEFF;

using Word = GuestPtr<std::uint32_t>;

// An output word the guest left out, or one outside guest memory, is not written.
void store_if(Word word, std::uint32_t value) {
    if (word && word.mapped()) word.store(value);
}

// Looks a record up without creating one, which operator[] would do for an unknown uid. The
// pointer leads into the map itself, so it must not be used once the record has been erased.
template <typename Map>
typename Map::mapped_type* find(Map& records, std::int32_t uid) {
    const auto it = records.find(uid);
    return it != records.end() ? &it->second : nullptr;
}

// Puts the caller in the object's line: behind every waiter, or with attribute 0x100 behind
// those of its own priority and more urgent ones. A caller that cannot wait (an interrupt
// handler) is not queued.
void queue_caller(Kernel& k, std::deque<std::int32_t>& waiters, std::uint32_t attributes) {
    // Leaving the line untouched matters because the block that follows is refused for such a
    // caller. An entry for it would stay in the line with no wait behind it.
    if (k.current_thread() == nullptr || k.in_interrupt()) return;
    const std::int32_t caller = k.current_uid();
    if ((attributes & kPriorityWaiters) == 0) return waiters.push_back(caller);
    // A smaller number is more urgent. With waiters of priority 16, 32 and 48, a caller of
    // priority 32 stops at the 48 and goes in before it, behind the 32 that came first.
    const std::uint32_t priority = k.current_thread()->priority;
    const auto behind = std::find_if(waiters.begin(), waiters.end(), [&k, priority](auto uid) {
        // A uid whose thread can't be found is passed over, so it never decides the place.
        const Thread* thread = k.find_thread(uid);
        return thread != nullptr && thread->priority > priority;
    });
    // When no waiter is less urgent, the search ends at end() and the insert appends.
    waiters.insert(behind, caller);
}

// Queues the caller in the object's line and blocks it; the kernel refuses the block of a caller
// that cannot wait and leaves its code in v0.
void wait_in_line(Kernel& k, AllegrexContext& context, std::deque<std::int32_t>& waiters,
                  std::uint32_t attributes, WaitState wait) {
    // Must come before the block, since queue_caller reads the current thread to learn who is
    // waiting. sceKernelLockLwMutex makes the same two steps itself because it has to update the
    // work area between them.
    queue_caller(k, waiters, attributes);
    k.block(context, std::move(wait), 0);
}

// Fills in what the kinds of wait have in common. The meaning of count depends on the kind: units
// for a semaphore, lock count for a mutex, wanted bits for an event flag, and 0 for a mailbox.
// Event flag and mailbox callers add result_address themselves, and event flags add the mode as
// well.
WaitState wait_for(WaitKind kind, std::int32_t uid, std::uint32_t count,
                   std::uint32_t timeout_address) {
    WaitState wait;
    wait.kind = kind;
    wait.object = uid;
    wait.count = count;
    wait.timeout_address = timeout_address;
    return wait;
}

// --- semaphores --------------------------------------------------------------------------------

std::uint32_t sceKernelCreateSema(Kernel& k, GuestPtr<char> name, std::uint32_t attributes,
                                  std::int32_t initial, std::int32_t maximum) {
    // Checked before the name, so a call with both wrong reports the count. Initial 0 with maximum
    // 1 is accepted, initial 3 with maximum 2 is not.
    if (maximum < 1 || initial < 0 || initial > maximum) return error::illegal_count;
    // A null name is no failure here: read_name turns it into an empty string. Only a name that
    // can't be read refuses the call.
    std::optional<std::string> text = threadman::read_name(name);
    if (!text) return threadman::kIllegalAddress;
    // Taken after the checks, so a refused call uses up no uid.
    const std::int32_t uid = k.allocate_uid();
    k.semaphores()[uid] = Semaphore{std::move(*text), attributes, initial, maximum, {}};
    return static_cast<std::uint32_t>(uid);
}

std::uint32_t sceKernelDeleteSema(Kernel& k, std::int32_t uid) {
    Semaphore* sema = find(k.semaphores(), uid);
    if (sema == nullptr) return error::unknown_semaphore;
    // The line lives inside the record, so the waiters have to be released with their code before
    // the record is erased.
    k.cancel_waiters(sema->waiters, error::deleted);
    k.semaphores().erase(uid);
    return 0;
}

std::uint32_t sceKernelSignalSema(Kernel& k, std::int32_t uid, std::int32_t signal) {
    Semaphore* sema = find(k.semaphores(), uid);
    if (sema == nullptr) return error::unknown_semaphore;
    // Worked in 64 bits: a large signal must not wrap round into an accepted, negative count.
    const std::int64_t after = std::int64_t{sema->count} + signal;
    // Each waiter counts as one unit that will be used up, whatever number it asked for. With
    // count 0, maximum 1 and two waiters, a signal of 3 gives 3 - 2 = 1 and is accepted, while 4
    // gives 2 and is refused. The cast keeps the subtraction signed: a signal of 1 with two
    // waiters gives -1, which in unsigned arithmetic would be a huge number and look like an
    // overflow.
    if (after - static_cast<std::int64_t>(sema->waiters.size()) > sema->maximum)
        return error::semaphore_overflow;
    // Stored before the release, which needs to find the new units. For that moment the count may
    // stand above the maximum, as with the 3 units and maximum 1 of the example.
    sema->count = static_cast<std::int32_t>(after);
    k.release_semaphore_waiters(uid);
    return 0;
}

void wait_sema(Kernel& k, AllegrexContext& context, std::int32_t uid, std::int32_t wanted,
               Word timeout) {
    // Comes before the lookup, so a bad time-out address is reported even when the uid is unknown
    // too.
    if (!timeout.usable()) return k.finish(context, threadman::kIllegalAddress);
    Semaphore* sema = find(k.semaphores(), uid);
    if (sema == nullptr) return k.finish(context, error::unknown_semaphore);
    // A request above the maximum is refused at once. Queued, it would ask for more units than the
    // semaphore is meant to hold.
    if (wanted < 1 || wanted > sema->maximum) return k.finish(context, error::illegal_count);
    // A newcomer never takes units past threads already waiting.
    if (sema->waiters.empty() && sema->count >= wanted) {
        // Reached only when nobody is waiting. With 2 units free and a waiter that wants 3, a
        // newcomer that wants 1 joins the line although its unit is there.
        sema->count -= wanted;
        return k.finish(context, 0);
    }
    // Nothing is taken from the count yet. The number wanted travels in the wait state, where the
    // release triggered by a later signal can find it.
    wait_in_line(
        k, context, sema->waiters, sema->attributes,
        wait_for(WaitKind::sema, uid, static_cast<std::uint32_t>(wanted), timeout.address()));
}

void sceKernelWaitSema(Kernel& k, AllegrexContext& context, std::int32_t uid, std::int32_t wanted,
                       CheckedPtr<std::uint32_t> timeout) {
    wait_sema(k, context, uid, wanted, timeout);
}

// The callbacks are delivered before the time-out word is looked at.
void sceKernelWaitSemaCB(Kernel& k, AllegrexContext& context, std::int32_t uid, std::int32_t wanted,
                         Word timeout) {
    // Delivered before wait_sema looks the semaphore up, so no pointer into the records is held
    // while callbacks are handled.
    k.deliver_callbacks();
    wait_sema(k, context, uid, wanted, timeout);
}

// The count is refused before the id is looked at.
std::uint32_t sceKernelPollSema(Kernel& k, std::int32_t uid, std::int32_t wanted) {
    // Only the lower bound is checked. A poll for 5 units on a semaphore with maximum 2 and count
    // 2 gets semaphore_zero, where a wait would get illegal_count.
    if (wanted <= 0) return error::illegal_count;
    Semaphore* sema = find(k.semaphores(), uid);
    if (sema == nullptr) return error::unknown_semaphore;
    // Keeps the rule of wait_sema that units are not taken past threads in line, even when enough
    // of them are free.
    if (!sema->waiters.empty() || sema->count < wanted) return error::semaphore_zero;
    sema->count -= wanted;
    return 0;
}

// --- event flags -------------------------------------------------------------------------------

std::uint32_t sceKernelCreateEventFlag(Kernel& k, GuestPtr<char> name, std::uint32_t attributes,
                                       std::uint32_t pattern) {
    // Needs its own test because read_name would accept a null address as an empty name.
    if (name.null()) return error::no_name;
    // The mask 0xEFF lets 0x200 through, for several waiters, and stops 0x100 and 0x1000.
    if ((attributes & ~kEventFlagAttributes) != 0) return error::illegal_attributes;
    std::optional<std::string> text = threadman::read_name(name);
    if (!text) return threadman::kIllegalAddress;
    const std::int32_t uid = k.allocate_uid();
    EventFlag& flag = k.event_flags()[uid];
    // The pattern is stored twice: one copy changes with set, clear and take, the other stays as
    // the initial pattern for sceKernelReferEventFlagStatus. The text has been moved into the
    // record, so the log line below reads the name from there.
    flag = EventFlag{std::move(*text), attributes, pattern, {}, pattern};
    if (trace_sync()) log_sync(k, "CreateEventFlag " + std::to_string(uid) + " " + flag.name);
    return static_cast<std::uint32_t>(uid);
}

std::uint32_t sceKernelReferEventFlagStatus(Kernel& k, std::int32_t uid, Word status) {
    const EventFlag* flag = find(k.event_flags(), uid);
    if (flag == nullptr) return error::unknown_event_flag;
    // Size and name are set by the constructor and fill bytes 0 to 35. The four words put below
    // complete the 52 bytes.
    threadman::StatusRecord record(kEventFlagRecordSize, flag->name);
    record.put(36, flag->attributes);
    record.put(40, flag->initial_pattern);
    record.put(44, flag->pattern);
    record.put(48, static_cast<std::uint32_t>(flag->waiters.size()));
    // The answer is 0 even when nothing was written, which happens for a null address or a record
    // whose first word is 0.
    return record.write(status);
}

std::uint32_t sceKernelDeleteEventFlag(Kernel& k, GuestMemory& memory, std::int32_t uid) {
    EventFlag* flag = find(k.event_flags(), uid);
    if (flag == nullptr) return error::unknown_event_flag;
    // Each waiter's pattern address receives the pattern as it stands when the flag goes.
    for (const std::int32_t waiter : flag->waiters) {
        // Writes only for a thread that is really waiting on this flag, since the result address
        // belongs to whatever wait the thread is in. This pass has to come before cancel_waiters,
        // which ends the waits being read here.
        const Thread* thread = k.find_thread(waiter);
        if (thread == nullptr || thread->status != ThreadStatus::waiting ||
            thread->wait.kind != WaitKind::eventflag || thread->wait.object != uid)
            continue;
        // wait_event_flag stores 0 when the guest gave no pattern word or one that is not mapped,
        // so 0 means there is nowhere to write.
        if (thread->wait.result_address != 0)
            memory.store32(thread->wait.result_address, flag->pattern);
    }
    k.cancel_waiters(flag->waiters, error::deleted);
    k.event_flags().erase(uid);
    return 0;
}

std::uint32_t sceKernelSetEventFlag(Kernel& k, std::int32_t uid, std::uint32_t bits) {
    EventFlag* flag = find(k.event_flags(), uid);
    if (flag == nullptr) return error::unknown_event_flag;
    // Bits are only added: pattern 0x5 with bits 0x2 becomes 0x7. The release follows even when no
    // bit is new.
    flag->pattern |= bits;
    // Logged ahead of the release, so the line shows the pattern this call produced and not what
    // waiters leave of it.
    if (trace_sync()) {
        log_sync(k, "SetEventFlag " + std::to_string(uid) + " " + flag->name +
                        " bits=" + hex32(bits) + " -> " + hex32(flag->pattern));
    }
    k.release_event_flag_waiters(uid);
    return 0;
}

std::uint32_t sceKernelClearEventFlag(Kernel& k, std::int32_t uid, std::uint32_t keep) {
    EventFlag* flag = find(k.event_flags(), uid);
    if (flag == nullptr) return error::unknown_event_flag;
    // The argument names the bits that stay, not those to remove: pattern 0xB with keep 0x2 leaves
    // 0x2, and keep 0 empties the flag. No waiters are released here.
    flag->pattern &= keep;
    return 0;
}

// Refuses unknown bits and the two clearing modes together, which lets take_event_flag choose
// between them with a plain else. Mode 0 is valid, and either clearing mode may be joined with
// any.
bool valid_mode(std::uint32_t mode) {
    constexpr std::uint32_t known =
        event_flag_mode::any | event_flag_mode::clear_all | event_flag_mode::clear_bits;
    constexpr std::uint32_t both = event_flag_mode::clear_all | event_flag_mode::clear_bits;
    return (mode & ~known) == 0 && (mode & both) != both;
}

// The checks shared by polling and waiting, in the console's order: the mode, a pattern of no
// bits (before the flag is looked up), the pattern and time-out words, the flag, and a second
// thread on a flag that takes one waiter at a time. The flag, or the answer that refuses the call.
std::variant<EventFlag*, std::uint32_t> check_event_flag(Kernel& k, std::int32_t uid,
                                                         std::uint32_t bits, std::uint32_t mode,
                                                         Word pattern, Word timeout) {
    if (!valid_mode(mode)) return error::illegal_mode;
    if (bits == 0) return error::event_flag_illegal_pattern;
    // Only kernel-space addresses refuse the call. Other addresses outside guest memory pass, and
    // the pattern is then simply not written.
    if (pattern.kernel_space() || timeout.kernel_space()) return threadman::kIllegalAddress;
    EventFlag* flag = find(k.event_flags(), uid);
    if (flag == nullptr) return error::unknown_event_flag;
    // Comes before the pattern is compared, so a second thread is refused even when the bits it
    // wants are already set. Polls are refused in the same way.
    if ((flag->attributes & kMultipleWaiters) == 0 && !flag->waiters.empty())
        return error::event_flag_no_multiple_waiters;
    return flag;
}

// Takes the bits when the flag's pattern meets them; whether it did.
bool take_event_flag(EventFlag& flag, std::uint32_t bits, std::uint32_t mode, Word pattern) {
    if (!Kernel::event_flag_matches(flag.pattern, bits, mode)) return false;
    // Stored before the clearing below, so the guest sees the pattern that met its request and not
    // what is left of it.
    store_if(pattern, flag.pattern);
    // With pattern 0x7 and bits 0x2, clear_all leaves 0 and clear_bits leaves 0x5. With neither
    // mode the pattern stays, and the next caller can match the same bits.
    if ((mode & event_flag_mode::clear_all) != 0)
        flag.pattern = 0;
    else if ((mode & event_flag_mode::clear_bits) != 0)
        flag.pattern &= ~bits;
    return true;
}

std::uint32_t sceKernelPollEventFlag(Kernel& k, std::int32_t uid, std::uint32_t bits,
                                     std::uint32_t mode, Word pattern) {
    // A poll has no time-out, so a word at address 0 stands in for it in the shared checks.
    const auto checked = check_event_flag(k, uid, bits, mode, pattern, Word(pattern.memory(), 0));
    if (const auto* refused = std::get_if<std::uint32_t>(&checked)) return *refused;
    EventFlag& flag = *std::get<EventFlag*>(checked);
    if (take_event_flag(flag, bits, mode, pattern)) return 0;
    // A poll that fails for want of bits still reports the current pattern. A poll refused by the
    // checks above writes nothing.
    store_if(pattern, flag.pattern);
    if (trace_sync()) {
        const std::string id = std::to_string(uid);
        // The key joins uid and bits, so a guest that polls in a loop does not fill the log with
        // the same line.
        log_once("poll-evf:" + id + ":" + hex32(bits),
                 "[sync] PollEventFlag " + id + " " + flag.name + " bits=" + hex32(bits) +
                     " pattern=" + hex32(flag.pattern) + " (not met)");
    }
    return error::event_flag_poll_failed;
}

void wait_event_flag(Kernel& k, AllegrexContext& context, std::int32_t uid, std::uint32_t bits,
                     std::uint32_t mode, Word pattern, Word timeout) {
    const auto checked = check_event_flag(k, uid, bits, mode, pattern, timeout);
    if (const auto* refused = std::get_if<std::uint32_t>(&checked))
        return k.finish(context, *refused);
    EventFlag& flag = *std::get<EventFlag*>(checked);
    // Other waiters are not considered: on a flag that allows several, a newcomer whose bits are
    // set goes through at once. Semaphores and mailboxes make newcomers join the line instead.
    if (take_event_flag(flag, bits, mode, pattern)) return k.finish(context, 0);
    if (trace_sync()) {
        log_sync(k, "WaitEventFlag " + std::to_string(uid) + " " + flag.name +
                        " bits=" + hex32(bits) + " pattern=" + hex32(flag.pattern));
    }
    WaitState wait = wait_for(WaitKind::eventflag, uid, bits, timeout.address());
    // The mode and the pattern address must outlive this call, because the match and the clearing
    // for a queued thread happen when the flag is set later.
    wait.mode = mode;
    // A pattern word outside guest memory, but not in kernel space, is never written.
    wait.result_address = pattern.mapped() ? pattern.address() : 0;
    wait_in_line(k, context, flag.waiters, flag.attributes, std::move(wait));
}

void sceKernelWaitEventFlag(Kernel& k, AllegrexContext& context, std::int32_t uid,
                            std::uint32_t bits, std::uint32_t mode, Word pattern, Word timeout) {
    wait_event_flag(k, context, uid, bits, mode, pattern, timeout);
}

void sceKernelWaitEventFlagCB(Kernel& k, AllegrexContext& context, std::int32_t uid,
                              std::uint32_t bits, std::uint32_t mode, Word pattern, Word timeout) {
    // Comes before the flag is looked up and checked, so the checks judge the flag as it stands
    // after the callbacks.
    k.deliver_callbacks();
    wait_event_flag(k, context, uid, bits, mode, pattern, timeout);
}

// --- mutexes -----------------------------------------------------------------------------------

std::int32_t owner_for(const Kernel& k, std::int32_t count) {
    // Keeps the rule that a mutex with lock count 0 has owner 0. Created with count 1 it belongs
    // to the creating thread at once, with count 0 it is free.
    return count > 0 ? k.current_uid() : 0;
}

std::uint32_t sceKernelCreateMutex(Kernel& k, GuestPtr<char> name, std::uint32_t attributes,
                                   std::int32_t count) {
    std::optional<std::string> text = threadman::read_name(name);
    if (!text) return threadman::kIllegalAddress;
    const std::int32_t uid = k.allocate_uid();
    // The final false marks an ordinary mutex. Lightweight ones go into the same map with true and
    // their work area address.
    k.mutexes()[uid] = Mutex{std::move(*text), attributes, owner_for(k, count), count, {}, false};
    return static_cast<std::uint32_t>(uid);
}

std::uint32_t sceKernelDeleteMutex(Kernel& k, std::int32_t uid) {
    Mutex* mutex = find(k.mutexes(), uid);
    if (mutex == nullptr) return error::unknown_mutex;
    // As with semaphores, the line is part of the record and must be dealt with before the erase.
    k.cancel_waiters(mutex->waiters, error::deleted);
    k.mutexes().erase(uid);
    return 0;
}

// Takes the mutex when that needs no wait: an answer, or nothing when another thread owns it.
std::optional<std::uint32_t> take_mutex(Kernel& k, Mutex& mutex, std::int32_t count) {
    // A lock count of 0 alone decides that the mutex is free. The first lock may take any positive
    // count, recursive or not: locking with 3 sets the count to 3.
    if (mutex.lock_count == 0) {
        mutex.owner = k.current_uid();
        mutex.lock_count = count;
        return 0;
    }
    // The empty answer is the only one that means the caller would have to wait. Codes returned
    // below are final.
    if (mutex.owner != k.current_uid()) return std::nullopt;
    if ((mutex.attributes & kRecursive) == 0) return error::mutex_recursive_not_allowed;
    // Locks add up: a lock of 1 followed by one of 2 gives 3, and the mutex is free again only
    // after unlocks that total 3.
    mutex.lock_count += count;
    return 0;
}

// An unlock of more than the mutex holds: an illegal count for a mutex that is not recursive, an
// overflow for a recursive one.
std::optional<std::uint32_t> refuse_unlock(const Mutex& mutex, std::int32_t count) {
    // With a lock count of 2, an unlock of 2 passes and one of 3 is refused. The check keeps the
    // count from going below 0, so both unlock functions call it before they subtract.
    if (count <= mutex.lock_count) return std::nullopt;
    return (mutex.attributes & kRecursive) != 0 ? error::mutex_unlock_overflow
                                                : error::illegal_count;
}

void sceKernelLockMutex(Kernel& k, AllegrexContext& context, std::int32_t uid, std::int32_t count,
                        CheckedPtr<std::uint32_t> timeout) {
    Mutex* mutex = find(k.mutexes(), uid);
    if (mutex == nullptr) return k.finish(context, error::unknown_mutex);
    if (count <= 0) return k.finish(context, error::illegal_count);
    // Any answer ends the call, including the refusal of a second lock by the owner. Queuing that
    // owner would leave it waiting for itself.
    if (const auto answer = take_mutex(k, *mutex, count)) return k.finish(context, *answer);
    wait_in_line(
        k, context, mutex->waiters, mutex->attributes,
        wait_for(WaitKind::mutex, uid, static_cast<std::uint32_t>(count), timeout.address()));
}

std::uint32_t sceKernelTryLockMutex(Kernel& k, std::int32_t uid, std::int32_t count) {
    Mutex* mutex = find(k.mutexes(), uid);
    if (mutex == nullptr) return error::unknown_mutex;
    if (count <= 0) return error::illegal_count;
    // Uses the same rules as the lock and turns only the case that would wait into
    // mutex_lock_failed. A second lock of a mutex that is not recursive keeps its own code.
    return take_mutex(k, *mutex, count).value_or(error::mutex_lock_failed);
}

std::uint32_t sceKernelUnlockMutex(Kernel& k, std::int32_t uid, std::int32_t count) {
    Mutex* mutex = find(k.mutexes(), uid);
    if (mutex == nullptr) return error::unknown_mutex;
    if (count <= 0) return error::illegal_count;
    // Unlocking a free mutex is answered here too, so refuse_unlock sees only mutexes that the
    // caller holds.
    if (mutex->lock_count == 0 || mutex->owner != k.current_uid()) return error::mutex_not_owner;
    if (const auto refused = refuse_unlock(*mutex, count)) return *refused;
    // A partial unlock, such as 1 of 3, leaves 2 with the same owner and wakes nobody.
    mutex->lock_count -= count;
    if (mutex->lock_count == 0) {
        // Cleared before the release, so the waiters are served from a mutex that is already free
        // with no stale owner.
        mutex->owner = 0;
        k.release_mutex_waiters(uid);
    }
    return 0;
}

// --- lightweight mutexes -----------------------------------------------------------------------

// Guest work area -> the kernel mutex that serves it, for the run.
struct LightweightMutexes : RunPart {
    // Holds uids and not pointers, so each use goes through the kernel's mutex map and finds out
    // whether the record still exists.
    std::map<std::uint32_t, std::int32_t> by_area;
};

std::map<std::uint32_t, std::int32_t>& lightweight_mutexes(Kernel& k) {
    return k.parts().get<LightweightMutexes>().by_area;
}

// The guest's work area of a lightweight mutex; the kernel keeps it up to date word by word.
struct WorkArea {
    // These five words fix the guest's layout at offsets 0, 4, 8, 12 and 16. The host uses the
    // struct only for offsets and size. The words are copies for the guest: the functions here
    // decide from the Mutex record and don't read them back.
    std::uint32_t lock_count;
    std::uint32_t owner;
    std::uint32_t attributes;
    std::uint32_t waiting;
    // Written at creation for the guest. Lookups go by the address of the work area, not by this
    // word.
    std::uint32_t uid;
};
// Padding or an added field would shift the offsets that word_at uses and write to the wrong guest
// words.
static_assert(sizeof(WorkArea) == 20);

// The word at `offset` (offsetof a field) of a work area.
Word word_at(GuestPtr<WorkArea> area, std::size_t offset) {
    // The waiting word of an area at 0x1000, for example, is at 0x100C.
    return Word(area.memory(), area.address() + static_cast<std::uint32_t>(offset));
}

// The mutex serving a work area, with its uid; null when the area has none.
std::pair<Mutex*, std::int32_t> find_lightweight(Kernel& k, GuestPtr<WorkArea> area) {
    const auto it = lightweight_mutexes(k).find(area.address());
    if (it == lightweight_mutexes(k).end()) return {nullptr, 0};
    // The pointer can be null here as well, when the uid has no record. Callers therefore test the
    // pointer and not the uid.
    return {find(k.mutexes(), it->second), it->second};
}

// Copies the three words that change with locking and waiting. Attributes and uid are written
// once, at creation. It has to run after a change to the record, or the guest would read old
// values.
void write_back(GuestPtr<WorkArea> area, const Mutex& mutex) {
    word_at(area, offsetof(WorkArea, lock_count))
        .store(static_cast<std::uint32_t>(mutex.lock_count));
    word_at(area, offsetof(WorkArea, owner)).store(static_cast<std::uint32_t>(mutex.owner));
    word_at(area, offsetof(WorkArea, waiting))
        .store(static_cast<std::uint32_t>(mutex.waiters.size()));
}

// A work area of 0 is as illegal as one outside memory.
std::uint32_t sceKernelCreateLwMutex(Kernel& k, GuestPtr<WorkArea> area, GuestPtr<char> name,
                                     std::uint32_t attributes, std::int32_t count) {
    std::optional<std::string> text = threadman::read_name(name);
    // The area must be mapped because its five words are written below with no further check.
    if (!text || !area.mapped()) return threadman::kIllegalAddress;
    const std::int32_t uid = k.allocate_uid();
    k.mutexes()[uid] =
        Mutex{std::move(*text), attributes, owner_for(k, count), count, {}, true, area.address()};
    // This entry is what makes the area a lightweight mutex to the other calls. Without it they
    // would answer unknown_lightweight_mutex.
    lightweight_mutexes(k)[area.address()] = uid;
    word_at(area, offsetof(WorkArea, attributes)).store(attributes);
    word_at(area, offsetof(WorkArea, uid)).store(static_cast<std::uint32_t>(uid));
    word_at(area, offsetof(WorkArea, lock_count)).store(static_cast<std::uint32_t>(count));
    word_at(area, offsetof(WorkArea, owner)).store(static_cast<std::uint32_t>(owner_for(k, count)));
    word_at(area, offsetof(WorkArea, waiting)).store(0);
    // Returns 0 and not the uid, since the guest names the mutex by its work area from now on.
    return 0;
}

std::uint32_t sceKernelDeleteLwMutex(Kernel& k, GuestPtr<WorkArea> area) {
    // Only kernel-space addresses get the address error. Any other address without a mutex falls
    // through to unknown_lightweight_mutex.
    if (area.kernel_space()) return threadman::kIllegalAddress;
    // A work area that was deleted, copied or never made names no lightweight mutex.
    const auto [mutex, uid] = find_lightweight(k, area);
    if (mutex == nullptr) return error::unknown_lightweight_mutex;
    k.cancel_waiters(mutex->waiters, error::deleted);
    // Two entries have to go: the mutex record and, below, the link from the area. The waiters are
    // handled before either, while their line still exists.
    k.mutexes().erase(uid);
    lightweight_mutexes(k).erase(area.address());
    return 0;
}

void sceKernelLockLwMutex(Kernel& k, AllegrexContext& context, GuestPtr<WorkArea> area,
                          std::int32_t count, CheckedPtr<std::uint32_t> timeout) {
    if (area.kernel_space()) return k.finish(context, threadman::kIllegalAddress);
    const auto [mutex, uid] = find_lightweight(k, area);
    if (mutex == nullptr) return k.finish(context, error::unknown_lightweight_mutex);
    if (count <= 0) return k.finish(context, error::illegal_count);
    if (const auto answer = take_mutex(k, *mutex, count)) {
        // A refusal changes nothing in the record, so the work area needs an update only after
        // success.
        if (*answer == 0) write_back(area, *mutex);
        return k.finish(context, *answer);
    }
    // The work area counts the caller among the waiters before it blocks.
    queue_caller(k, mutex->waiters, mutex->attributes);
    write_back(area, *mutex);
    // Waits as an ordinary mutex does, under the uid of the record, so release_mutex_waiters
    // serves both kinds.
    k.block(context,
            wait_for(WaitKind::mutex, uid, static_cast<std::uint32_t>(count), timeout.address()),
            0);
}

std::uint32_t sceKernelUnlockLwMutex(Kernel& k, GuestPtr<WorkArea> area, std::int32_t count) {
    if (area.kernel_space()) return threadman::kIllegalAddress;
    const auto [mutex, uid] = find_lightweight(k, area);
    if (mutex == nullptr) return error::unknown_lightweight_mutex;
    if (count <= 0) return error::illegal_count;
    // Any thread may unlock a lightweight mutex.
    if (const auto refused = refuse_unlock(*mutex, count)) return *refused;
    // The count is what decides: from 3, an unlock of 1 leaves 2 and the owner stays. At 0 the
    // owner is cleared before the waiters are served, as in sceKernelUnlockMutex.
    mutex->lock_count -= count;
    if (mutex->lock_count == 0) {
        mutex->owner = 0;
        k.release_mutex_waiters(uid);
    }
    // Comes after the release, so the area shows the owner, count and line as they are once
    // waiters have been served. Written earlier, it could show a free mutex that has already been
    // handed on.
    write_back(area, *mutex);
    return 0;
}

// --- mailboxes ---------------------------------------------------------------------------------

std::uint32_t sceKernelCreateMbx(Kernel& k, GuestPtr<char> name, std::uint32_t attributes) {
    std::optional<std::string> name_text = threadman::read_name(name);
    if (!name_text) return threadman::kIllegalAddress;
    std::string text = std::move(*name_text);
    if ((attributes & kPriorityOrder) != 0) {
        log_once("mbx-priority", "[kernel] mailbox \"" + text +
                                     "\" asks for messages in priority order; they are "
                                     "delivered in the order they were sent");
    }
    const std::int32_t uid = k.allocate_uid();
    // A mailbox starts with two empty queues, one for messages and one for waiting receivers.
    k.mailboxes()[uid] = Mailbox{std::move(text), attributes, {}, {}};
    return static_cast<std::uint32_t>(uid);
}

std::uint32_t sceKernelDeleteMbx(Kernel& k, std::int32_t uid) {
    Mailbox* box = find(k.mailboxes(), uid);
    if (box == nullptr) return error::unknown_mailbox;
    // Receivers still in line get the deleted code. Messages still in the box go with the record,
    // and since they are only guest addresses there is nothing else to free.
    k.cancel_waiters(box->waiters, error::deleted);
    k.mailboxes().erase(uid);
    return 0;
}

// `message` is the guest's pointer to its message: it is handed on as it is, never followed.
void sceKernelSendMbx(Kernel& k, AllegrexContext& context, std::int32_t uid,
                      std::uint32_t message) {
    Mailbox* box = find(k.mailboxes(), uid);
    if (box == nullptr) return k.finish(context, error::unknown_mailbox);
    // The message joins the queue even when a receiver is waiting. The release then pairs waiting
    // receivers with queued messages, so there is one path for both cases.
    box->messages.push_back(message);
    // The receiver served is ready before the send ends, and runs first when more urgent.
    k.release_mailbox_waiters(uid);
    k.finish(context, 0);
}

std::uint32_t sceKernelPollMbx(Kernel& k, std::int32_t uid, CheckedPtr<std::uint32_t> result) {
    Mailbox* box = find(k.mailboxes(), uid);
    if (box == nullptr) return error::unknown_mailbox;
    // An empty box is an error for a poll, where sceKernelReceiveMbx would wait.
    if (box->messages.empty()) return error::mailbox_no_message;
    // Copied out first, because pop_front destroys the element.
    const std::uint32_t message = box->messages.front();
    box->messages.pop_front();
    store_if(result, message);
    return 0;
}

void sceKernelReceiveMbx(Kernel& k, AllegrexContext& context, std::int32_t uid,
                         CheckedPtr<std::uint32_t> result, CheckedPtr<std::uint32_t> timeout) {
    Mailbox* box = find(k.mailboxes(), uid);
    if (box == nullptr) return k.finish(context, error::unknown_mailbox);
    // A message is taken at once only when nobody is in line, so a newcomer cannot take one meant
    // for an earlier receiver.
    if (box->waiters.empty() && !box->messages.empty()) {
        const std::uint32_t message = box->messages.front();
        box->messages.pop_front();
        store_if(result, message);
        return k.finish(context, 0);
    }
    WaitState wait = wait_for(WaitKind::mailbox, uid, 0, timeout.address());
    // There is no message to store yet, so the address is kept for the later send that ends the
    // wait.
    wait.result_address = result.address();
    wait_in_line(k, context, box->waiters, box->attributes, std::move(wait));
}

}  // namespace

namespace threadman {

// The result tells two cases apart: an empty string for a null address or an empty name, and
// nothing for a name that runs into unreadable memory. A longer name is cut to its first 31
// characters without an error.
std::optional<std::string> read_name(const GuestMemory& memory, std::uint32_t address) {
    std::string name;
    if (address == 0) return name;
    for (std::uint32_t i = 0; i < kNameLength; ++i) {
        // Checked byte by byte, so a short name that ends just before the end of memory is
        // accepted. Checking 31 bytes at once would refuse it.
        if (!memory.contains(address + i, 1)) return std::nullopt;
        const char c = static_cast<char>(memory.load8(address + i));
        if (c == '\0') break;
        name += c;
    }
    return name;
}

std::optional<std::string> read_name(GuestPtr<char> name) {
    return read_name(name.memory(), name.address());
}

// The buffer starts as zeros, which pads the name and leaves fields that are never put at 0. The
// size must cover at least the 36 bytes of size word and name field.
StatusRecord::StatusRecord(std::uint32_t size, const std::string& name) : bytes(size, 0) {
    put(0, size);
    // At most 31 bytes are copied, up to offset 34, so the byte at 35 stays 0 and ends the name.
    std::memcpy(bytes.data() + kStatusNameOffset, name.data(),
                std::min<std::size_t>(name.size(), kStatusNameField - 1));
}

// The offset counts from the start of the record, and offset + 4 must not exceed its size, since
// nothing is checked here. Copying the bytes works for any alignment.
void StatusRecord::put(std::uint32_t offset, std::uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

std::uint32_t StatusRecord::write(GuestMemory& memory, std::uint32_t address) const {
    if (address == 0) return 0;
    // The whole record must fit before its first word is read, so a record that runs past the end
    // of memory is refused and never partly written.
    if (!memory.contains(address, bytes.size())) return kIllegalAddress;
    // The guest puts a size in the first word. A 0 there leaves the record untouched and still
    // counts as success.
    if (memory.load32(address) == 0) return 0;
    memory.copy_in(address, bytes);
    return 0;
}

std::uint32_t StatusRecord::write(GuestPtr<std::uint32_t> record) const {
    return write(record.memory(), record.address());
}

// Ties each guest function name to its handler. The name must match the guest's import and not
// just the C++ function, as the pairs that share one handler further down show.
void register_semaphores(HleRegistrar& r) {
    r.add<&sceKernelCreateSema>(kThreads, "sceKernelCreateSema");
    r.add<&sceKernelDeleteSema>(kThreads, "sceKernelDeleteSema");
    r.add<&sceKernelSignalSema>(kThreads, "sceKernelSignalSema");
    r.add<&sceKernelWaitSema>(kThreads, "sceKernelWaitSema");
    r.add<&sceKernelWaitSemaCB>(kThreads, "sceKernelWaitSemaCB");
    r.add<&sceKernelPollSema>(kThreads, "sceKernelPollSema");
}

void register_event_flags(HleRegistrar& r) {
    r.add<&sceKernelCreateEventFlag>(kThreads, "sceKernelCreateEventFlag");
    r.add<&sceKernelReferEventFlagStatus>(kThreads, "sceKernelReferEventFlagStatus");
    r.add<&sceKernelDeleteEventFlag>(kThreads, "sceKernelDeleteEventFlag");
    r.add<&sceKernelSetEventFlag>(kThreads, "sceKernelSetEventFlag");
    r.add<&sceKernelClearEventFlag>(kThreads, "sceKernelClearEventFlag");
    r.add<&sceKernelPollEventFlag>(kThreads, "sceKernelPollEventFlag");
    r.add<&sceKernelWaitEventFlag>(kThreads, "sceKernelWaitEventFlag");
    r.add<&sceKernelWaitEventFlagCB>(kThreads, "sceKernelWaitEventFlagCB");
}

void register_mutexes(HleRegistrar& r) {
    r.add<&sceKernelCreateMutex>(kThreads, "sceKernelCreateMutex");
    r.add<&sceKernelDeleteMutex>(kThreads, "sceKernelDeleteMutex");
    r.add<&sceKernelLockMutex>(kThreads, "sceKernelLockMutex");
    r.add<&sceKernelTryLockMutex>(kThreads, "sceKernelTryLockMutex");
    r.add<&sceKernelUnlockMutex>(kThreads, "sceKernelUnlockMutex");
}

void register_lightweight_mutexes(HleRegistrar& r) {
    r.add<&sceKernelCreateLwMutex>(kThreads, "sceKernelCreateLwMutex");
    r.add<&sceKernelDeleteLwMutex>(kThreads, "sceKernelDeleteLwMutex");
    // Locking and unlocking are registered under a different library from creating and deleting,
    // so a guest import is matched under kKernelLibrary for these.
    r.add<&sceKernelLockLwMutex>(kKernelLibrary, "sceKernelLockLwMutex");
    // Both names lead to the same handler, so a change to sceKernelLockLwMutex affects the two
    // guest calls alike.
    r.add<&sceKernelLockLwMutex>(kKernelLibrary, "sceKernelLockLwMutexCB");
    r.add<&sceKernelUnlockLwMutex>(kKernelLibrary, "sceKernelUnlockLwMutex");
}

void register_mailboxes(HleRegistrar& r) {
    r.add<&sceKernelCreateMbx>(kThreads, "sceKernelCreateMbx");
    r.add<&sceKernelDeleteMbx>(kThreads, "sceKernelDeleteMbx");
    r.add<&sceKernelSendMbx>(kThreads, "sceKernelSendMbx");
    r.add<&sceKernelPollMbx>(kThreads, "sceKernelPollMbx");
    r.try_add<&sceKernelReceiveMbx>(kThreads, "sceKernelReceiveMbx");
    // Shares its handler with sceKernelReceiveMbx, unlike the semaphore and event flag calls,
    // which have a separate CB function.
    r.add<&sceKernelReceiveMbx>(kThreads, "sceKernelReceiveMbxCB");
}

}  // namespace threadman
}  // namespace varnel
