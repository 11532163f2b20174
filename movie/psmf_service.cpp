#include "movie/psmf_service.h"

#include <array>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "profile/env.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "movie/psmf_header.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"

namespace varnel {
namespace {

using movie::PsmfHeader;
using movie::PsmfStream;
using quorvex::hex32;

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

// Keyed by the guest address of the guest's PSMF object.
std::map<std::uint32_t, PsmfRecord>& psmf_table() {
    static std::map<std::uint32_t, PsmfRecord> psmf_records;
    return psmf_records;
}

void note_untraced(std::string_view name) {
    static std::set<std::string, std::less<>> noted_names;
    if (noted_names.contains(name)) return;
    noted_names.emplace(name);
    std::cerr << "[psmf] " << name << " (UNVERIFIED: no game traced yet)\n";
}

bool trace_psmf() {
    static const bool on = env_set("TRACE_MPEG");
    return on;
}

struct PsmfCall {
    std::uint32_t a0 = 0;
    std::uint32_t a1 = 0;
    std::uint32_t a2 = 0;
};

void finish_psmf_traced(quorvex::AllegrexContext& context, std::string_view name,
                        const PsmfCall& call, std::uint32_t result) {
    if (trace_psmf())
        std::cerr << "[psmf] " << name << '(' << hex32(call.a0) << ", " << hex32(call.a1) << ", "
                  << hex32(call.a2) << ") -> " << hex32(result) << '\n';
    kernel().finish(context, result);
}

// The record of the object at a0, or nothing (the call then answers kErrorNotSet).
PsmfRecord* find_psmf(std::uint32_t object) {
    const auto found = psmf_table().find(object);
    return found != psmf_table().end() ? &found->second : nullptr;
}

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

// A handler works on the record of a0; the dispatcher has found it already.
using RecordHandler = std::uint32_t (*)(quorvex::GuestMemory&, PsmfRecord&, const PsmfCall&);

std::uint32_t get_psmf_version(quorvex::GuestMemory&, PsmfRecord& record, const PsmfCall&) {
    return record.header.version;
}

std::uint32_t get_number_of_streams(quorvex::GuestMemory&, PsmfRecord& record, const PsmfCall&) {
    return static_cast<std::uint32_t>(record.header.streams.size());
}

std::uint32_t get_number_of_specific_streams(quorvex::GuestMemory&, PsmfRecord& record,
                                             const PsmfCall& call) {
    std::uint32_t count = 0;
    for (const PsmfStream& stream : record.header.streams)
        if (stream.type() == static_cast<std::int32_t>(call.a1)) ++count;
    return count;
}

std::uint32_t specify_stream(quorvex::GuestMemory&, PsmfRecord& record, const PsmfCall& call) {
    const auto index = static_cast<std::int32_t>(call.a1);
    if (index < 0 || static_cast<std::size_t>(index) >= record.header.streams.size())
        return kErrorNoStream;
    return select_stream(record, index);
}

std::uint32_t specify_stream_with_type(quorvex::GuestMemory&, PsmfRecord& record,
                                       const PsmfCall& call) {
    const auto channel = static_cast<std::int32_t>(call.a2);
    return select_stream(record, find_stream(record.header, static_cast<std::int32_t>(call.a1), 0,
                                             [channel](const PsmfStream& stream) {
                                                 return stream.channel() == channel;
                                             }));
}

std::uint32_t specify_stream_with_type_number(quorvex::GuestMemory&, PsmfRecord& record,
                                              const PsmfCall& call) {
    return select_stream(record, find_stream(record.header, static_cast<std::int32_t>(call.a1),
                                             call.a2, [](const PsmfStream&) { return true; }));
}

std::uint32_t get_current_stream_number(quorvex::GuestMemory&, PsmfRecord& record,
                                        const PsmfCall&) {
    if (record.current_stream < 0) return kErrorNoStream;
    return static_cast<std::uint32_t>(record.current_stream);
}

std::uint32_t get_current_stream_type(quorvex::GuestMemory& memory, PsmfRecord& record,
                                      const PsmfCall& call) {
    const PsmfStream* stream = record.current();
    if (stream == nullptr) return kErrorNoStream;
    if (call.a1 != 0) memory.store32(call.a1, static_cast<std::uint32_t>(stream->type()));
    if (call.a2 != 0) memory.store32(call.a2, static_cast<std::uint32_t>(stream->channel()));
    return 0;
}

std::uint32_t get_video_info(quorvex::GuestMemory& memory, PsmfRecord& record,
                             const PsmfCall& call) {
    const PsmfStream* stream = record.current();
    if (stream == nullptr) return kErrorNoStream;
    if (stream->type() != kTypeAvc) return kErrorWrongStreamType;
    if (call.a1 != 0) {
        memory.store32(call.a1, std::uint32_t{stream->info0} * 16);
        memory.store32(call.a1 + 4, std::uint32_t{stream->info1} * 16);
    }
    return 0;
}

std::uint32_t get_audio_info(quorvex::GuestMemory& memory, PsmfRecord& record,
                             const PsmfCall& call) {
    const PsmfStream* stream = record.current();
    if (stream == nullptr) return kErrorNoStream;
    if (stream->type() != kTypeAtrac && stream->type() != kTypePcm) return kErrorWrongStreamType;
    if (call.a1 != 0) {
        memory.store32(call.a1, stream->info0);
        memory.store32(call.a1 + 4, stream->info1 == kFrequency44100Code ? 44100 : 0);
    }
    return 0;
}

template <std::uint32_t (*Field)(const PsmfHeader&)>
std::uint32_t get_header_field(quorvex::GuestMemory& memory, PsmfRecord& record,
                               const PsmfCall& call) {
    if (call.a1 != 0) memory.store32(call.a1, Field(record.header));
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

struct RecordFunction {
    std::string_view name;
    RecordHandler handler;
    bool untraced;  // no traced game has used it yet
};

// In the order of registration, after scePsmfSetPsmf and scePsmfVerifyPsmf.
constexpr RecordFunction kRecordFunctions[] = {
    {"scePsmfGetPsmfVersion", &get_psmf_version, false},
    {"scePsmfGetNumberOfStreams", &get_number_of_streams, false},
    {"scePsmfGetNumberOfSpecificStreams", &get_number_of_specific_streams, false},
    {"scePsmfSpecifyStream", &specify_stream, false},
    {"scePsmfSpecifyStreamWithStreamType", &specify_stream_with_type, true},
    {"scePsmfSpecifyStreamWithStreamTypeNumber", &specify_stream_with_type_number, true},
    {"scePsmfGetCurrentStreamNumber", &get_current_stream_number, true},
    {"scePsmfGetCurrentStreamType", &get_current_stream_type, false},
    {"scePsmfGetVideoInfo", &get_video_info, false},
    {"scePsmfGetAudioInfo", &get_audio_info, true},
    {"scePsmfGetHeaderSize", &get_header_field<&header_size>, true},
    {"scePsmfGetStreamSize", &get_header_field<&stream_size>, true},
    {"scePsmfGetPresentationStartTime", &get_header_field<&start_time>, true},
    {"scePsmfGetPresentationEndTime", &get_header_field<&end_time>, true},
};

void psmf_set_psmf(quorvex::AllegrexContext& context, quorvex::GuestMemory& memory,
                   std::uint32_t a0, std::uint32_t a1, std::uint32_t a2) {
    std::uint32_t result = kErrorBadHeader;
    if (std::optional<PsmfHeader> header = read_psmf_header(memory, a1)) {
        psmf_table()[a0] = PsmfRecord{std::move(*header), -1};
        result = 0;
    }
    finish_psmf_traced(context, "scePsmfSetPsmf", {a0, a1, a2}, result);
}

void psmf_verify_psmf(quorvex::AllegrexContext& context, quorvex::GuestMemory& memory,
                      std::uint32_t a0, std::uint32_t a1, std::uint32_t a2) {
    note_untraced("scePsmfVerifyPsmf");
    const std::uint32_t result = read_psmf_header(memory, a0) ? 0 : kErrorBadHeader;
    finish_psmf_traced(context, "scePsmfVerifyPsmf", {a0, a1, a2}, result);
}

quorvex::HleFunction bind_record_function(const RecordFunction& function) {
    return bind_hle([function](quorvex::AllegrexContext& context, quorvex::GuestMemory& memory,
                               std::uint32_t a0, std::uint32_t a1, std::uint32_t a2) {
        const PsmfCall call{a0, a1, a2};
        PsmfRecord* record = find_psmf(a0);
        if (record == nullptr) {
            finish_psmf_traced(context, function.name, call, kErrorNotSet);
            return;
        }
        if (function.untraced) note_untraced(function.name);
        finish_psmf_traced(context, function.name, call, function.handler(memory, *record, call));
    });
}

}  // namespace

void register_psmf(HleRegistrar& registrar) {
    psmf_table().clear();
    registrar.add<&psmf_set_psmf>(kModule, "scePsmfSetPsmf");
    registrar.add<&psmf_verify_psmf>(kModule, "scePsmfVerifyPsmf");
    for (const RecordFunction& function : kRecordFunctions)
        registrar.add(kModule, function.name, bind_record_function(function));
}

}  // namespace varnel
