#include "movie/psmf_service.h"

#include <array>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "profile/env.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "movie/psmf_header.h"
#include "movie/traced_call.h"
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

constexpr int kTypeAvc = 0;
constexpr int kTypeAtrac = 1;
constexpr int kTypePcm = 2;
constexpr std::uint32_t kFrequency44100Code = 2;

struct PsmfRecord {
    PsmfHeader header;
    std::int32_t current_stream = -1;

    const PsmfStream* current() const {
        if (current_stream < 0 || static_cast<std::size_t>(current_stream) >= header.streams.size())
            return nullptr;
        return &header.streams[static_cast<std::size_t>(current_stream)];
    }
};

// The PSMF service's part: the record of each guest PSMF object, keyed by its guest address,
// and the untraced functions already noted.
struct PsmfState : RunPart {
    std::map<std::uint32_t, PsmfRecord> records;
    std::set<std::string, std::less<>> noted_names;

    // The record of the object, or nothing (the call then answers kErrorNotSet).
    PsmfRecord* find(std::uint32_t object) {
        const auto found = records.find(object);
        return found != records.end() ? &found->second : nullptr;
    }
};

void note_untraced(PsmfState& psmf, std::string_view name) {
    if (psmf.noted_names.contains(name)) return;
    psmf.noted_names.emplace(name);
    std::cerr << "[psmf] " << name << " (UNVERIFIED: no game traced yet)\n";
}

bool trace_psmf() {
    static const bool on = env_set("TRACE_MPEG");
    return on;
}

// The trace line shows the first three argument words, and no detail.
void finish_psmf_traced(quorvex::AllegrexContext& context, std::string_view name,
                        const movie::CallWords& words, std::uint32_t result) {
    movie::finish_traced(context, trace_psmf(), "[psmf]", name, words, 3, result, {});
}

using Word = GuestPtr<std::uint32_t>;

// A video stream's size as "scePsmfGetVideoInfo" reports it.
struct GuestVideoInfo {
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
        if (number-- == 0) return static_cast<std::int32_t>(i);
    }
    return -1;
}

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

std::uint32_t get_number_of_specific_streams(PsmfRecord& record, std::int32_t type) {
    std::uint32_t count = 0;
    for (const PsmfStream& stream : record.header.streams)
        if (stream.type() == type) ++count;
    return count;
}

std::uint32_t specify_stream(PsmfRecord& record, std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= record.header.streams.size())
        return kErrorNoStream;
    return select_stream(record, index);
}

std::uint32_t specify_stream_with_type(PsmfRecord& record, std::int32_t type,
                                       std::int32_t channel) {
    return select_stream(record,
                         find_stream(record.header, type, 0, [channel](const PsmfStream& stream) {
                             return stream.channel() == channel;
                         }));
}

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

std::uint32_t get_video_info(PsmfRecord& record, GuestPtr<GuestVideoInfo> info) {
    const PsmfStream* stream = record.current();
    if (stream == nullptr) return kErrorNoStream;
    if (stream->type() != kTypeAvc) return kErrorWrongStreamType;
    if (info) info.store({std::uint32_t{stream->info0} * 16, std::uint32_t{stream->info1} * 16});
    return 0;
}

std::uint32_t get_audio_info(PsmfRecord& record, GuestPtr<GuestAudioInfo> info) {
    const PsmfStream* stream = record.current();
    if (stream == nullptr) return kErrorNoStream;
    if (stream->type() != kTypeAtrac && stream->type() != kTypePcm) return kErrorWrongStreamType;
    if (info) info.store({stream->info0, stream->info1 == kFrequency44100Code ? 44100u : 0u});
    return 0;
}

template <std::uint32_t (*Field)(const PsmfHeader&)>
std::uint32_t get_header_field(PsmfRecord& record, Word value) {
    if (value) value.store(Field(record.header));
    return 0;
}

std::uint32_t header_size(const PsmfHeader& header) { return header.stream_offset; }
std::uint32_t stream_size(const PsmfHeader& header) { return header.stream_size; }
// The guest's word holds only the low 32 bits of the 48-bit times.
std::uint32_t start_time(const PsmfHeader& header) {
    return static_cast<std::uint32_t>(header.start_time);
}
std::uint32_t end_time(const PsmfHeader& header) {
    return static_cast<std::uint32_t>(header.end_time);
}

// The HLE function of a function on a record: the record of the object at a0, or kErrorNotSet;
// an untraced function is noted once.
template <auto Handler>
struct RecordCall;

template <typename... Params, std::uint32_t (*Handler)(PsmfRecord&, Params...)>
struct RecordCall<Handler> {
    static quorvex::HleFunction bind(std::string_view name, bool untraced) {
        return [name, untraced](quorvex::Runtime& runtime, quorvex::AllegrexContext& context) {
            const movie::CallWords words = movie::call_words(context);
            auto arguments =
                read_hle_arguments<PsmfState&, std::uint32_t, Params...>(runtime, context);
            PsmfState& psmf = std::get<0>(arguments);
            PsmfRecord* record = psmf.find(std::get<1>(arguments));
            if (record == nullptr) {
                finish_psmf_traced(context, name, words, kErrorNotSet);
                return;
            }
            if (untraced) note_untraced(psmf, name);
            const std::uint32_t result = [&]<std::size_t... I>(std::index_sequence<I...>) {
                return Handler(*record, std::get<I + 2>(arguments)...);
            }
            (std::index_sequence_for<Params...>{});
            finish_psmf_traced(context, name, words, result);
        };
    }
};

struct RecordFunction {
    std::string_view name;
    quorvex::HleFunction (*bind)(std::string_view name, bool untraced);
    bool untraced;  // no traced game has used it yet
};

// In the order of registration, after scePsmfSetPsmf and scePsmfVerifyPsmf.
constexpr RecordFunction kRecordFunctions[] = {
    {"scePsmfGetPsmfVersion", &RecordCall<&get_psmf_version>::bind, false},
    {"scePsmfGetNumberOfStreams", &RecordCall<&get_number_of_streams>::bind, false},
    {"scePsmfGetNumberOfSpecificStreams", &RecordCall<&get_number_of_specific_streams>::bind,
     false},
    {"scePsmfSpecifyStream", &RecordCall<&specify_stream>::bind, false},
    {"scePsmfSpecifyStreamWithStreamType", &RecordCall<&specify_stream_with_type>::bind, true},
    {"scePsmfSpecifyStreamWithStreamTypeNumber",
     &RecordCall<&specify_stream_with_type_number>::bind, true},
    {"scePsmfGetCurrentStreamNumber", &RecordCall<&get_current_stream_number>::bind, true},
    {"scePsmfGetCurrentStreamType", &RecordCall<&get_current_stream_type>::bind, false},
    {"scePsmfGetVideoInfo", &RecordCall<&get_video_info>::bind, false},
    {"scePsmfGetAudioInfo", &RecordCall<&get_audio_info>::bind, true},
    {"scePsmfGetHeaderSize", &RecordCall<&get_header_field<&header_size>>::bind, true},
    {"scePsmfGetStreamSize", &RecordCall<&get_header_field<&stream_size>>::bind, true},
    {"scePsmfGetPresentationStartTime", &RecordCall<&get_header_field<&start_time>>::bind, true},
    {"scePsmfGetPresentationEndTime", &RecordCall<&get_header_field<&end_time>>::bind, true},
};

void psmf_set_psmf(quorvex::AllegrexContext& context, quorvex::GuestMemory& memory, PsmfState& psmf,
                   std::uint32_t object, std::uint32_t header_buffer) {
    const movie::CallWords words = movie::call_words(context);
    std::uint32_t result = kErrorBadHeader;
    if (std::optional<PsmfHeader> header = read_psmf_header(memory, header_buffer)) {
        psmf.records[object] = PsmfRecord{std::move(*header), -1};
        result = 0;
    }
    finish_psmf_traced(context, "scePsmfSetPsmf", words, result);
}

void psmf_verify_psmf(quorvex::AllegrexContext& context, quorvex::GuestMemory& memory,
                      PsmfState& psmf, std::uint32_t header_buffer) {
    const movie::CallWords words = movie::call_words(context);
    note_untraced(psmf, "scePsmfVerifyPsmf");
    const std::uint32_t result = read_psmf_header(memory, header_buffer) ? 0 : kErrorBadHeader;
    finish_psmf_traced(context, "scePsmfVerifyPsmf", words, result);
}

}  // namespace

void register_psmf(HleRegistrar& registrar) {
    registrar.add<&psmf_set_psmf>(kModule, "scePsmfSetPsmf");
    registrar.add<&psmf_verify_psmf>(kModule, "scePsmfVerifyPsmf");
    for (const RecordFunction& function : kRecordFunctions)
        registrar.add(kModule, function.name, function.bind(function.name, function.untraced));
}

}  // namespace varnel
