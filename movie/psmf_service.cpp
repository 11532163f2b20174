/*
 * Parses a movie header out of guest memory into a host-side record and answers the guest's
 * questions from that record. An object has to be set before another call on it succeeds, and a
 * stream has to be selected before its type, size or sound can be asked for. The functions on a
 * record are written without the lookup; RecordCall finds the record for them, and
 * kRecordFunctions lists them for registration. Errors travel back as the call's result, details
 * through guest pointers.
 */
#include "movie/psmf_service.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "movie/psmf_header.h"
#include "platform/log_once.h"
#include "profile/env.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"

namespace varnel {
namespace {

using movie::PsmfHeader;
using movie::PsmfStream;

constexpr std::string_view kModule = "scePsmf";
constexpr std::uint32_t kHeaderBufferSize = 2048;

constexpr std::uint32_t kErrorNotSet = 0x80615001;
constexpr std::uint32_t kErrorNoStream = 0x80615025;
constexpr std::uint32_t kErrorWrongStreamType = 0x80615100;
constexpr std::uint32_t kErrorBadHeader = 0x80615501;

// The guest sees these numbers too: it passes them to the calls that take a type and reads them
// back from scePsmfGetCurrentStreamType, so they cannot be renumbered.
constexpr int kTypeAvc = 0;
constexpr int kTypeAtrac = 1;
constexpr int kTypePcm = 2;
constexpr std::uint32_t kFrequency44100Code = 2;

struct PsmfRecord {
    PsmfHeader header;
    // Index into header.streams over all types, or -1 while no stream is selected.
    std::int32_t current_stream = -1;

    // The pointer leads into this record's own stream table, so it must not be kept once the
    // record is replaced.
    const PsmfStream* current() const {
        if (current_stream < 0 || static_cast<std::size_t>(current_stream) >= header.streams.size())
            return nullptr;
        return &header.streams[static_cast<std::size_t>(current_stream)];
    }
};

// The PSMF service's part: the record of each guest PSMF object, keyed by its guest address.
struct PsmfState : RunPart {
    // Adding another object leaves the existing records where they are in a std::map, so a pointer
    // from find() outlives it.
    std::map<std::uint32_t, PsmfRecord> records;

    // The record of the object, or nothing (the call then answers kErrorNotSet).
    PsmfRecord* find(std::uint32_t object) {
        // A lookup with operator[] would insert an empty record and make an object that was not
        // set look set.
        const auto found = records.find(object);
        return found != records.end() ? &found->second : nullptr;
    }
};

// Said once per process, as every note of an untraced call.
void note_untraced(std::string_view name) {
    const std::string function(name);
    // The function's name is part of the key, so each function gets its own note instead of
    // sharing a single one.
    log_once("psmf-untraced-" + function,
             "[psmf] " + function + " (UNVERIFIED: no game traced yet)");
}

bool trace_psmf() {
    // The environment is read on the first call; a later change to the variable has no effect.
    static const bool on = env_set("TRACE_MPEG");
    return on;
}

// The trace line shows the first three argument words, and no detail.
inline constexpr char kPsmfTag[] = "[psmf]";
constexpr unsigned kPsmfShown = 3;

using Word = CheckedPtr<std::uint32_t>;

// A video stream's size as "scePsmfGetVideoInfo" reports it.
struct GuestVideoInfo {
    // The struct is stored whole at the guest's pointer, so the order and width of the fields are
    // the guest's layout: width at offset 0, height at offset 4.
    std::uint32_t width;
    std::uint32_t height;
};

// An audio stream's channels and frequency as "scePsmfGetAudioInfo" reports them.
struct GuestAudioInfo {
    std::uint32_t channels;
    std::uint32_t frequency;
};

// The header in the 2048 bytes at `address`; nothing when they are not all guest memory (the
// copy happens only once the whole range is known to be mapped) or hold no header.
std::optional<PsmfHeader> read_psmf_header(const quorvex::GuestMemory& memory,
                                           std::uint32_t address) {
    if (!memory.contains(address, kHeaderBufferSize)) return std::nullopt;
    std::array<std::uint8_t, kHeaderBufferSize> bytes;
    memory.copy_out(address, bytes);
    return movie::parse_psmf_header(bytes);
}

// Index of the `number`-th stream (from 0) of `type` for which `also` holds, or -1.
template <typename Also>
std::int32_t find_stream(const PsmfHeader& header, std::int32_t type, std::uint32_t number,
                         Also also) {
    for (std::size_t i = 0; i < header.streams.size(); ++i) {
        const PsmfStream& stream = header.streams[i];
        if (stream.type() != type || !also(stream)) continue;
        // Reached for matching streams alone, so `number` counts down over matches. With matches
        // at indices 1 and 3 and number 1, index 1 lowers it to 0 and index 3 is returned.
        if (number-- == 0) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// Tests for a negative index alone, so the caller must have checked the upper bound. On failure
// the earlier selection stays.
std::uint32_t select_stream(PsmfRecord& record, std::int32_t index) {
    if (index < 0) return kErrorNoStream;
    record.current_stream = index;
    return 0;
}

// The functions on the record of a0, called with it once it is found.
std::uint32_t get_psmf_version(PsmfRecord& record) { return record.header.version; }

std::uint32_t get_number_of_streams(PsmfRecord& record) {
    return static_cast<std::uint32_t>(record.header.streams.size());
}

// A type that no stream has gives 0, not an error.
std::uint32_t get_number_of_specific_streams(PsmfRecord& record, std::int32_t type) {
    std::uint32_t count = 0;
    for (const PsmfStream& stream : record.header.streams)
        if (stream.type() == type) ++count;
    return count;
}

std::uint32_t specify_stream(PsmfRecord& record, std::int32_t index) {
    // The upper bound is checked here because select_stream does not check it: with two streams,
    // index 2 answers kErrorNoStream.
    if (index < 0 || static_cast<std::size_t>(index) >= record.header.streams.size())
        return kErrorNoStream;
    return select_stream(record, index);
}

std::uint32_t specify_stream_with_type(PsmfRecord& record, std::int32_t type,
                                       std::int32_t channel) {
    // Number 0 takes the first match if several streams share the type and channel.
    return select_stream(record,
                         find_stream(record.header, type, 0, [channel](const PsmfStream& stream) {
                             return stream.channel() == channel;
                         }));
}

// `number` counts within the type, while the selection is kept as an index over all streams: for
// types 0, 1, 1, asking for type 1 number 1 selects index 2.
std::uint32_t specify_stream_with_type_number(PsmfRecord& record, std::int32_t type,
                                              std::uint32_t number) {
    return select_stream(
        record, find_stream(record.header, type, number, [](const PsmfStream&) { return true; }));
}

std::uint32_t get_current_stream_number(PsmfRecord& record) {
    if (record.current_stream < 0) return kErrorNoStream;
    return static_cast<std::uint32_t>(record.current_stream);
}

std::uint32_t get_current_stream_type(PsmfRecord& record, Word type, Word channel) {
    const PsmfStream* stream = record.current();
    if (stream == nullptr) return kErrorNoStream;
    if (type) type.store(static_cast<std::uint32_t>(stream->type()));
    if (channel) channel.store(static_cast<std::uint32_t>(stream->channel()));
    return 0;
}

std::uint32_t get_video_info(PsmfRecord& record, CheckedPtr<GuestVideoInfo> info) {
    const PsmfStream* stream = record.current();
    if (stream == nullptr) return kErrorNoStream;
    // The type is checked before the info fields are read, because they hold a size for video but
    // channels and a frequency code for audio.
    if (stream->type() != kTypeAvc) return kErrorWrongStreamType;
    // The size is kept in steps of 16 pixels: 30 and 17 give 480 by 272.
    if (info) info.store({std::uint32_t{stream->info0} * 16, std::uint32_t{stream->info1} * 16});
    return 0;
}

std::uint32_t get_audio_info(PsmfRecord& record, CheckedPtr<GuestAudioInfo> info) {
    const PsmfStream* stream = record.current();
    if (stream == nullptr) return kErrorNoStream;
    if (stream->type() != kTypeAtrac && stream->type() != kTypePcm) return kErrorWrongStreamType;
    // A frequency code other than kFrequency44100Code is reported as 0, and the call still
    // succeeds.
    if (info) info.store({stream->info0, stream->info1 == kFrequency44100Code ? 44100u : 0u});
    return 0;
}

// The field is a template argument so that each one yields a distinct function with the signature
// RecordCall expects. No stream needs to be selected.
template <std::uint32_t (*Field)(const PsmfHeader&)>
std::uint32_t get_header_field(PsmfRecord& record, Word value) {
    if (value) value.store(Field(record.header));
    return 0;
}

std::uint32_t header_size(const PsmfHeader& header) { return header.stream_offset; }
std::uint32_t stream_size(const PsmfHeader& header) { return header.stream_size; }
// The guest's word holds only the low 32 bits of the 48-bit times.
std::uint32_t start_time(const PsmfHeader& header) {
    // For example, 0x100015F90 is reported as 0x00015F90.
    return static_cast<std::uint32_t>(header.start_time);
}
std::uint32_t end_time(const PsmfHeader& header) {
    return static_cast<std::uint32_t>(header.end_time);
}

// A function's name as a template argument.
template <std::size_t N>
struct FunctionName {
    // A string literal cannot be a template argument itself, so its characters are copied. The
    // array must stay public for the type to be allowed as one.
    char text[N];
    constexpr FunctionName(const char (&name)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
    }
    // N counts the terminating zero, which the view leaves out.
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// The typed function of a function on a record: the record of the object at a0, or
// kErrorNotSet; an untraced function is noted once.
template <auto Handler, FunctionName Name, bool Untraced>
struct RecordCall;

template <typename... Params, std::uint32_t (*Handler)(PsmfRecord&, Params...), FunctionName Name,
          bool Untraced>
struct RecordCall<Handler, Name, Untraced> {
    // Params are deduced from the handler's own signature, so its arguments after the record
    // follow the object's address in the guest's call.
    static std::uint32_t run(PsmfState& psmf, std::uint32_t object, Params... params) {
        PsmfRecord* record = psmf.find(object);
        // Answered before the note, so a call on an unknown object neither logs nor reaches the
        // handler.
        if (record == nullptr) return kErrorNotSet;
        if (Untraced) note_untraced(Name.view());
        return Handler(*record, params...);
    }
};

struct RecordFunction {
    std::string_view name;
    // Points to one instantiation of HleRegistrar::add, which lets handlers with different
    // parameter lists share one table.
    void (HleRegistrar::*add)(std::string_view module, std::string_view name);
};
template <auto Handler, FunctionName Name, bool Untraced = false>
constexpr RecordFunction record_function() {
    // The view stays valid because a template argument of class type has static storage.
    return {Name.view(), &HleRegistrar::add<&RecordCall<Handler, Name, Untraced>::run>};
}
constexpr bool kUntraced = true;  // no traced game has used it yet

// In the order of registration, after scePsmfSetPsmf and scePsmfVerifyPsmf.
constexpr RecordFunction kRecordFunctions[] = {
    record_function<&get_psmf_version, "scePsmfGetPsmfVersion">(),
    record_function<&get_number_of_streams, "scePsmfGetNumberOfStreams">(),
    record_function<&get_number_of_specific_streams, "scePsmfGetNumberOfSpecificStreams">(),
    record_function<&specify_stream, "scePsmfSpecifyStream">(),
    record_function<&specify_stream_with_type, "scePsmfSpecifyStreamWithStreamType", kUntraced>(),
    record_function<&specify_stream_with_type_number, "scePsmfSpecifyStreamWithStreamTypeNumber",
                    kUntraced>(),
    record_function<&get_current_stream_number, "scePsmfGetCurrentStreamNumber", kUntraced>(),
    record_function<&get_current_stream_type, "scePsmfGetCurrentStreamType">(),
    record_function<&get_video_info, "scePsmfGetVideoInfo">(),
    record_function<&get_audio_info, "scePsmfGetAudioInfo", kUntraced>(),
    record_function<&get_header_field<&header_size>, "scePsmfGetHeaderSize", kUntraced>(),
    record_function<&get_header_field<&stream_size>, "scePsmfGetStreamSize", kUntraced>(),
    record_function<&get_header_field<&start_time>, "scePsmfGetPresentationStartTime", kUntraced>(),
    record_function<&get_header_field<&end_time>, "scePsmfGetPresentationEndTime", kUntraced>(),
};

std::uint32_t psmf_set_psmf(quorvex::GuestMemory& memory, PsmfState& psmf, std::uint32_t object,
                            std::uint32_t header_buffer) {
    std::optional<PsmfHeader> header = read_psmf_header(memory, header_buffer);
    // Returns before the map is touched, so a bad header leaves the object's earlier record and
    // selection in place.
    if (!header) return kErrorBadHeader;
    // Setting an object again replaces everything, and the selection returns to -1 because an old
    // index could point past the new stream table.
    psmf.records[object] = PsmfRecord{std::move(*header), -1};
    return 0;
}

// Keeps no record, so a header that passes here still has to be set on an object.
std::uint32_t psmf_verify_psmf(quorvex::GuestMemory& memory, std::uint32_t header_buffer) {
    note_untraced("scePsmfVerifyPsmf");
    return read_psmf_header(memory, header_buffer) ? 0 : kErrorBadHeader;
}

}  // namespace

void register_psmf(HleRegistrar& registrar) {
    // Held so that the module's earlier hook can be put back after the last registration.
    const HleTraceHook before = registrar.trace_hook(kModule);
    registrar.trace(kModule, trace_psmf() ? kHleCallPrinters<kPsmfTag>[kPsmfShown] : nullptr);
    registrar.add<&psmf_set_psmf>(kModule, "scePsmfSetPsmf");
    registrar.add<&psmf_verify_psmf>(kModule, "scePsmfVerifyPsmf");
    for (const RecordFunction& function : kRecordFunctions)
        (registrar.*function.add)(kModule, function.name);
    registrar.trace(kModule, before);
}

}  // namespace varnel
